/*
 * Feeds the settings readers and the main-class scrambler small texts and compares what comes
 * back. The readers are plain functions: each takes a text and gives a fallback value where it
 * finds nothing to read. The scrambler tests work on the form with two hex digits per character
 * that ScrambleMainClass writes and UnscrambleMainClass turns back into a buffer supplied by the
 * caller.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "config/values.h"
#include "shared/layout.h"
#include "shared/scramble.h"

namespace veltrix {
namespace {

// The first character decides: '0' gives false, so 0ff is off, while a blank before the zero
// already makes the text true.
TEST(ConfigValuesTest, Flags) {
    const struct {
        const char* text;
        bool expected;
    } cases[] = {{"", true},  {nullptr, true}, {"0", false}, {"0x1", false}, {"0ff", false},
                 {"1", true}, {"yes", true},   {"no", true}, {" 0", true}};
    for (const auto& c : cases) EXPECT_EQ(ParseFlag(c.text), c.expected) << (c.text ? c.text : "(null)");
}

TEST(ConfigValuesTest, Integers) {
    const struct {
        const char* text;
        int expected;
    } cases[] = {{"", 0},  {"5s", 5}, {"abc", 0}, {"  -1", -1}, {"+7", 7},
                 {"3", 3}, {"6", 6},  {"- 4", 0}, {"12x3", 12}, {"\t 42", 42}};
    for (const auto& c : cases) EXPECT_EQ(ParseInteger(c.text), c.expected) << c.text;
    // Priority: an empty text selects the real-time class, 6 and -1 select none.
    EXPECT_LE(static_cast<unsigned>(ParseInteger("")), 5u);
    // The cast turns -1 into 4294967295, so one upper bound refuses negative numbers as well as 6.
    EXPECT_GT(static_cast<unsigned>(ParseInteger("-1")), 5u);
    EXPECT_GT(static_cast<unsigned>(ParseInteger("6")), 5u);
}

TEST(ConfigValuesTest, MinJavaVersion) {
    // The 0x prefix is optional and nothing is read as decimal: 10004 means 0x10004. A text
    // without a hex digit gives 0.
    const struct {
        const char* text;
        unsigned expected;
    } cases[] = {{"0x00010004", 0x10004}, {"10004", 0x10004}, {"", 0},   {"0X1f", 0x1F},
                 {"  ff", 0xFF},          {"zz", 0},          {"0x", 0}, {"0xg", 0}};
    for (const auto& c : cases) EXPECT_EQ(ParseHex(c.text), c.expected) << c.text;
}

TEST(ScrambleTest, FourDigitsXorTheFirstTwoKeyCharacters) {
    // Scrambling is an XOR with the key, so applying the key again to these digits must give back
    // ab.
    const unsigned char a = 'a' ^ static_cast<unsigned char>(kMainClassKey[0]);
    const unsigned char b = 'b' ^ static_cast<unsigned char>(kMainClassKey[1]);
    char digits[5];
    std::snprintf(digits, sizeof digits, "%02X%02X", a, b);
    char out[kUnscrambleBufferSize];
    UnscrambleMainClass(digits, out);
    EXPECT_STREQ(out, "ab");
}

TEST(ScrambleTest, SeventeenthByteIsUsedAsDecoded) {
    const std::string name = "com.example.app.Main.Inner.Class.Name.Longer";
    const std::string hex = ScrambleMainClass(name);
    ASSERT_EQ(hex.size(), 2 * name.size());
    // Byte 16 (and 33) is stored unchanged: its digits are the character's own.
    char expected[3];
    // Two digits stand for one character, so character 16, 'M', sits at digit 32 as 4D, and
    // character 33 at digit 66.
    std::snprintf(expected, sizeof expected, "%02X", static_cast<unsigned char>(name[16]));
    EXPECT_EQ(hex.substr(32, 2), expected);
    std::snprintf(expected, sizeof expected, "%02X", static_cast<unsigned char>(name[33]));
    EXPECT_EQ(hex.substr(66, 2), expected);
    char out[kUnscrambleBufferSize];
    UnscrambleMainClass(hex.c_str(), out);
    EXPECT_EQ(std::string(out), name);
}

TEST(ScrambleTest, MalformedTextsStayInsideTheBuffer) {
    // The 16 extra bytes keep their 'Q' unless a write runs past the size the function assumes.
    char out[kUnscrambleBufferSize + 16];
    std::memset(out, 'Q', sizeof out);
    const std::string long_text(600, 'A');  // more than 510 digits
    UnscrambleMainClass(long_text.c_str(), out);
    EXPECT_EQ(out[kUnscrambleBufferSize - 1], '\0');
    EXPECT_EQ(out[kUnscrambleBufferSize], 'Q');  // nothing written past the buffer
    EXPECT_EQ(std::strlen(out), static_cast<std::size_t>(kMaxMainClassLength));

    UnscrambleMainClass("ABC", out);  // odd length: the lone digit is ignored
    EXPECT_EQ(std::strlen(out), 1u);
    UnscrambleMainClass("zz!!", out);  // other characters decode to something harmless
    EXPECT_LE(std::strlen(out), 2u);
    UnscrambleMainClass(nullptr, out);
    EXPECT_STREQ(out, "");
}

}  // namespace
}  // namespace veltrix
