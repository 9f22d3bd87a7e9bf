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
    std::optional<std::string> splash;  ///< path; empty: remove the stub's bitmap
    std::optional<std::string> icon;
    VersionFields version;
    /// [Package] Utf8: keep (true) or drop (false) the UTF-8 code page; unset keeps the stub's.
    std::optional<bool> utf8;
};

/// Reads and checks `path`. Relative paths become relative to the file's
/// folder. False with `error` ("<file>: <what>") on the first problem.
bool LoadPackConfig(const std::string& path, PackConfig* config, std::string* error);

/// Problems with a value of configuration key `name`, or empty when fine:
/// messages take at most one "%s" and no other '%' directive; MainClass
/// must fit the launcher's decoder; ServiceName must name one registry key.
std::string CheckConfigValue(const std::string& name, const std::string& value);
/// The text the string table gets for a value CheckConfigValue accepted:
/// MinJavaVersion in the hex form the launcher reads, any other as written.
std::string StoredConfigText(const std::string& name, const std::string& value);

}  // namespace veltrix::packer
