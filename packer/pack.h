// veltrix pack: a configured launcher from a stub, the config file and the
// files it names.
#pragma once

#include <string>
#include <vector>

namespace veltrix::packer {

struct PackOptions {
    std::string config, out, arch = "x64", stub;
    std::string runtime;       ///< --runtime: over [Package] Runtime
    std::string splash, icon;  ///< --splash, --icon: over [Package] Splash and Icon
    std::string defaults;      ///< --defaults: an INI whose keys fill what --config leaves unset
    bool console = false;
    bool arch_given = false;
    std::vector<std::string> settings;  ///< --set Key=Value, in order
};

/// The stub word size an --arch value names ("x64" for x64, amd64 or
/// x86_64; "x86" for x86, i386 or i686), or empty for any other.
std::string ArchitectureOf(const std::string& arch);
/// The one line a usage error of --arch gets.
std::string ArchitectureProblem(const std::string& arch);

/// Packs in four steps: read the inputs, resolve the main class, build the
/// resources, write the launcher atomically. Each step that refuses prints
/// one line on standard error. The exit code: 0, 1 for a refusal, 2 for a
/// usage error (a bad --set or an --arch the stub contradicts).
int Pack(const PackOptions& options);

}  // namespace veltrix::packer
