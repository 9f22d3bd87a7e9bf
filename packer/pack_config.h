// The packer's config file: [Launcher] holds configuration keys by their
// names, [Package] the archives, splash, icon and version fields.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "version_info.h"

namespace veltrix::packer {

struct PackConfig {
    /// Configuration keys the file sets, by string id, as UTF-8 text.
    std::map<int, std::string> strings;
    std::vector<std::string> archives;  ///< paths, in file order
    std::optional<std::string> splash;  ///< path; empty or unset: no splash
    bool keep_stub_splash = false;      ///< "Splash = stub": keep the stub's own picture
    std::optional<std::string> icon;
    VersionFields version;
    /// [Package] Utf8: keep (true) or drop (false) the UTF-8 code page; unset keeps the stub's.
    std::optional<bool> utf8;
};

/// Reads and checks `path`. Relative paths become relative to the file's
/// folder. False with `error` ("<file>: <what>") on the first problem.
bool LoadPackConfig(const std::string& path, PackConfig* config, std::string* error);
/// The same for the file's `text`, already read.
bool ReadPackConfig(const std::string& path, const std::string& text, PackConfig* config, std::string* error);

/// Problems with a value of configuration key `name`, or empty when fine:
/// messages take at most one "%s" and no other '%' directive; MainClass
/// must fit the launcher's decoder; ServiceName must name one registry key.
std::string CheckConfigValue(const std::string& name, const std::string& value);
/// Problems with the config file's text as a whole, or empty: it must be
/// UTF-8 text with a [Launcher] section, and every line a section header,
/// Key = Value inside a section, a comment (';' or '#' first) or blank.
/// Problems with a line name its number.
std::string CheckConfigText(const std::string& text);
/// Problems with a [Package] Version text (up to four 16-bit numbers), or empty.
std::string CheckVersionText(const std::string& value);
/// --set Key=Value: a [Launcher] key or a version field, checked as in the
/// config file, replacing what the file set. False with `error`.
bool ApplySetting(const std::string& assignment, PackConfig* config, std::string* error);
/// A flag as people write it: 1/0, true/false, yes/no, on/off in any case.
std::optional<bool> ReadFlagWord(const std::string& value);
/// UTF-16 units a string-table entry holds (its length is a 16-bit count).
inline constexpr std::size_t kStringTableUnits = 65535;
/// The text the string table gets for a value CheckConfigValue accepted:
/// MinJavaVersion in the hex form the launcher reads, a flag as "1" or "0",
/// any other as written.
std::string StoredConfigText(const std::string& name, const std::string& value);

}  // namespace veltrix::packer
