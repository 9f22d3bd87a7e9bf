/*
 * Checks how FormatMessageText builds a message from a format, one optional argument and a length
 * limit. A table of hand-picked formats pins the corner cases, then the message rows of the shared
 * key table are compared with what snprintf makes of the same text, and last an oversized argument
 * meets the limit.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "report/format.h"
#include "shared/keys.h"

namespace veltrix {
namespace {

TEST(FormatMessageTest, OnlyTheFirstPercentSIsFilled) {
    const struct {
        const char* format;
        // A null argument fills "%s" as empty text, and is harmless where the format has none.
        const char* argument;
        const char* expected;
    } cases[] = {
        {"Error accessing file/directory: %s", "C:\\100%dir\\%s%d",
         "Error accessing file/directory: C:\\100%dir\\%s%d"},
        {"An instance of this program is already running.", nullptr, "An instance of this program is already running."},
        {"%d %x %n %s %s", "arg", "%d %x %n arg %s"},
        {"100% sure: %s", "x", "100% sure: x"},
        {"%s", nullptr, ""},
        {"tail %", "x", "tail %"},
        // "%%" is a literal '%', also before the "%s" and in a URL; the
        // argument's own "%%" stays as it is.
        {"100%% done: %s", "x", "100% done: x"},
        {"See http://example.com/a%%20b for %s", "%%", "See http://example.com/a%20b for %%"},
        {"%%s then %s", "arg", "%s then arg"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatMessageText(c.format, c.argument, kReportLimit), c.expected) << c.format;
    // Every shipped message formats as printf would.
    for (const KeyRow& key : kKeys) {
        if (key.kind != KeyKind::Message) continue;
        char expected[512];
        // The expected text must fit in 511 characters, or snprintf cuts it and the comparison
        // fails.
        std::snprintf(expected, sizeof expected, key.shipped, "ARG");
        EXPECT_EQ(FormatMessageText(key.shipped, "ARG", kReportLimit), expected) << key.name;
    }
    EXPECT_EQ(FormatMessageText("%s", std::string(9000, 'x').c_str(), kReportLimit).size(), kReportLimit);
}

}  // namespace
}  // namespace veltrix
