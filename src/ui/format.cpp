/*
 * Builds a message by putting one argument in place of the first %s, then cuts it to a size limit.
 */
#include "ui/format.h"

#include <cstring>

namespace veltrix {

std::string FormatMessageText(const char* format, const char* argument, std::size_t limit) {
    std::string text;
    if (format != nullptr) {
        const char* directive = std::strstr(format, "%s");
        if (directive == nullptr) {
            text = format;
        } else {
            text.assign(format, directive);
            text += argument != nullptr ? argument : "";
            // Steps over the two characters of %s.
            text += directive + 2;
        }
    }
    if (text.size() > limit) text.resize(limit);
    return text;
}

}  // namespace veltrix
