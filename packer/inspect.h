// veltrix inspect: what a launcher carries, as text or JSON.
#pragma once

#include <string>

namespace veltrix::packer {

/// Prints the launcher's architecture, keys, runtime search, archives and
/// resources. 0, or 1 for a file that is no launcher or a malformed container.
int Inspect(const std::string& path, bool json);

}  // namespace veltrix::packer
