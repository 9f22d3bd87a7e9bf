#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/scaled_image.h"

namespace veltrix {
namespace {

// The percent is dpi * 100 / 96 in whole numbers: 120 gives 125, and 100 gives 104 from 104.17. At
// 96 and below the list is empty. The @Nx form comes second and only at whole multiples, as at 192
// and 288.
TEST(ScaledImageTest, NamesTriedAtEachScale) {
    const struct {
        const char* name;
        int dpi;
        std::vector<std::string> names;
    } cases[] = {
        {"splash.png", 96, {}},
        {"splash.png", 72, {}},
        {"splash.png", 120, {"splash@125pct.png"}},
        {"splash.png", 144, {"splash@150pct.png"}},
        {"splash.png", 192, {"splash@200pct.png", "splash@2x.png"}},
        {"splash.png", 288, {"splash@300pct.png", "splash@3x.png"}},
        {"splash.png", 100, {"splash@104pct.png"}},  // the percent is cut, not rounded
        {"images/art.v2.gif", 192, {"images/art.v2@200pct.gif", "images/art.v2@2x.gif"}},
        {"splash", 192, {"splash@200pct", "splash@2x"}},
        {"my.app\\splash", 144, {"my.app\\splash@150pct"}},  // a dot in a folder is no extension
    };
    for (const auto& c : cases) EXPECT_EQ(ScaledImageNames(c.name, c.dpi), c.names) << c.name << " " << c.dpi;
}

// A variant needs digits, then exactly "x" or "pct", then the base picture's own extension. The
// case flag covers that suffix letter as well as the name.
TEST(ScaledImageTest, WhichNamesAreVariants) {
    const struct {
        const char* candidate;
        bool ignore_case;
        bool variant;
    } cases[] = {
        {"splash@2x.png", false, true},        {"splash@150pct.png", false, true}, {"splash@12x.png", false, true},
        {"SPLASH@2X.PNG", true, true},         {"SPLASH@2X.PNG", false, false},    {"splash@2X.png", false, false},
        {"splash.png", false, false},          {"splash@x.png", false, false},     {"splash@pct.png", false, false},
        {"splash@2.png", false, false},        {"splash@2xx.png", false, false},   {"splash@2x.jpg", false, false},
        {"splash@2pc.png", false, false},      {"splashy@2x.png", false, false},   {"splash@2x.png.bak", false, false},
        {"other/splash@2x.png", false, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsScaledImageName("splash.png", c.candidate, c.ignore_case), c.variant) << c.candidate;
    // The folder is part of the comparison, so the candidate must carry the same one.
    EXPECT_TRUE(IsScaledImageName("images/s.png", "images/s@200pct.png", false));
    EXPECT_TRUE(IsScaledImageName("splash", "splash@2x", false));
    EXPECT_FALSE(IsScaledImageName("splash", "splash@2x.png", false));
}

}  // namespace
}  // namespace veltrix
