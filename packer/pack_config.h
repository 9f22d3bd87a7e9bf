// The packer's config file: [Launcher] holds configuration keys by their
// names, [Package] the archives, splash, icon and version fields.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "key_checks.h"
#include "version_info.h"

namespace veltrix::packer {

struct PackConfig {
    /// Configuration keys the file sets, by string id, as UTF-8 text.
    std::map<int, std::string> strings;
    std::vector<std::string> archives;  ///< paths, in file order
    std::optional<std::string> splash;  ///< path; empty or unset: no splash
    bool keep_stub_splash = false;      ///< "Splash = stub": keep the stub's own picture
    std::optional<std::string> icon;
    std::optional<std::string> runtime;  ///< [Package] Runtime or --runtime: a folder or .zip
    VersionFields version;
    /// [Package] Utf8: keep (true) or drop (false) the UTF-8 code page; unset keeps the stub's.
    std::optional<bool> utf8;
    /// [Package] DpiAware: keep (true) or drop (false) the DPI awareness; unset keeps the stub's.
    std::optional<bool> dpi_aware;
};

/// Reads and checks `path`. Relative paths become relative to the file's
/// folder. False with `error` ("<file>: <what>") on the first problem.
bool LoadPackConfig(const std::string& path, PackConfig* config, std::string* error);
/// The same for the file's `text`, already read.
bool ReadPackConfig(const std::string& path, const std::string& text, PackConfig* config, std::string* error);

/// Problems with the config file's text as a whole, or empty: it must be
/// UTF-8 text with a [Launcher] section, and every line a section header,
/// Key = Value inside a section, a comment (';' or '#' first) or blank.
/// Problems with a line name its number.
std::string CheckConfigText(const std::string& text);
/// --set Key=Value: a [Launcher] key or a version field ([Package] text and
/// Version), checked as in the config file, replacing what the file set.
/// False with `error`.
bool ApplySetting(const std::string& assignment, PackConfig* config, std::string* error);
/// --defaults: what `defaults` sets fills what `config` leaves unset, key by
/// key; Archives count as one key (the config's list, when it has one, is
/// the whole list). A build tool passes its project's defaults so.
void FillDefaults(const PackConfig& defaults, PackConfig* config);
}  // namespace veltrix::packer
