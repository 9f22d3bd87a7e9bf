// Texts of the service installation that need no system calls.
#pragma once

#include <string>
#include <vector>

#include "config/values.h"  // IsUsableServiceName

namespace veltrix {

/// The dependency list for CreateServiceA: the ';'-separated names with a NUL
/// in place of every ';', ended by two NULs (empty elements are kept, and end
/// the list as the service manager reads it). Empty for an empty value.
std::vector<char> BuildDependencyList(const char* dependencies);

/// "\"<exe>\" <switch>"; false when it would exceed `limit` characters.
bool BuildServiceBinaryPath(const char* executable, const char* mode_switch, std::size_t limit, std::string* out);

}  // namespace veltrix
