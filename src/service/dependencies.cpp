/*
 * Builds the two strings a service installation passes on, using only their arguments.
 */
#include "service/dependencies.h"

#include <cstring>

namespace veltrix {

std::vector<char> BuildDependencyList(const char* dependencies) {
    std::vector<char> list;
    if (dependencies == nullptr || *dependencies == '\0') return list;
    const std::size_t length = std::strlen(dependencies);
    // The two extra bytes stay NUL and end the list: "A;B" has length 3 and becomes the 5 bytes A,
    // NUL, B, NUL, NUL.
    list.assign(length + 2, '\0');
    for (std::size_t i = 0; i < length; ++i) list[i] = dependencies[i] == ';' ? '\0' : dependencies[i];
    return list;
}

bool BuildServiceBinaryPath(const char* executable, const char* mode_switch, std::size_t limit, std::string* out) {
    *out = std::string("\"") + executable + "\" " + mode_switch;
    return out->size() <= limit;
}

}  // namespace veltrix
