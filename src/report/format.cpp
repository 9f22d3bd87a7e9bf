/*
 * Builds a message in one pass over the format, so text that came from the argument is never
 * scanned for directives again.
 */
#include "report/format.h"

#include <cstring>

namespace veltrix {

std::string FormatMessageText(const char* format, const char* argument, std::size_t limit) {
    std::string text;
    bool filled = false;
    for (const char* at = format; at != nullptr && *at != '\0'; ++at) {
        if (at[0] == '%' && at[1] == '%') {
            text += '%';  // "%%" is how a message writes a '%' of its own
            ++at;
        } else if (at[0] == '%' && at[1] == 's' && !filled) {
            text += argument != nullptr ? argument : "";
            filled = true;
            ++at;
        } else {
            text += *at;
        }
        // A whole argument is added at once: with limit 5, "ab%s" and "wxyz" reach 6 characters
        // and are cut to "abwxy".
        if (text.size() > limit) break;
    }
    if (text.size() > limit) text.resize(limit);
    return text;
}

}  // namespace veltrix
