/*
 * Tests the shared text helpers one by one, mostly with tables of input and expected output. Two
 * splitters stand side by side: SplitArguments uses simple quoting without escapes, while
 * SplitCommandLine follows the backslash rules of java.exe, so their results must not be mixed up.
 * Several helpers work on plain C memory: NextToken cuts the caller's buffer, ExpandVariables
 * returns a block to be freed, and GrowString is released by its own function.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "shared/text.h"

namespace veltrix {
namespace {

// One row for SplitArguments. With reserve set, slot 0 is left absent for the caller and the words
// start at 1, even if the input is empty or absent.
struct SplitCase {
    const char* input;  // nullptr: absent text
    bool reserve;
    std::vector<const char*> expected;  // nullptr: an absent slot
};

// Leading spaces are skipped, but after a word each further space ends another, empty word: "a  b"
// gives three. A word that begins with a quote loses its first and last characters, so "abc"def
// becomes abc"de. A quote later in a word only protects spaces and is kept, as in -Dp="a b".
TEST(SplitArgumentsTest, Table) {
    const SplitCase cases[] = {
        {"a b", false, {"a", "b"}},
        {"   a", false, {"a"}},
        {"a  b", false, {"a", "", "b"}},
        {"a ", false, {"a"}},
        {"a  ", false, {"a", ""}},
        {"   ", false, {""}},
        {"", false, {}},
        {nullptr, false, {}},
        {"\"C:\\Program Files\\x.jar\" -v", false, {"C:\\Program Files\\x.jar", "-v"}},
        {"\"\"", false, {""}},
        {"-Dp=\"a b\"", false, {"-Dp=\"a b\""}},
        {"\"abc\"def", false, {"abc\"de"}},
        {"\"a b", false, {"a "}},
        {"\"a b ", false, {}},
        {"-x 12", true, {nullptr, "-x", "12"}},
        {"", true, {nullptr}},
        {nullptr, true, {nullptr}},
        {"a\tb", false, {"a\tb"}},
        {"a \"", false, {"a", ""}},  // a final lone quote gives an empty word
        {"\"", false, {""}},
        {"C:\\dir\\ \"x\"", false, {"C:\\dir\\", "x"}},  // no escape character
        // UTF-8: multi-byte characters are bytes of 0x80 and above, never a
        // space, quote or backslash, so they pass through whole.
        {"日本語 Ωmega café \xF0\x9F\x98\x80", false, {"日本語", "Ωmega", "café", "\xF0\x9F\x98\x80"}},
        {"\"C:\\Präsentation 日本\\x.jar\" -Dt=\"Ω b\"", false, {"C:\\Präsentation 日本\\x.jar", "-Dt=\"Ω b\""}},
        {"\"日本 語\"", false, {"日本 語"}},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.input ? c.input : "(absent)");
        ArgumentList list = SplitArguments(c.input, c.reserve);
        // This has to stop the test on a mismatch, since the loop below indexes the expected words
        // by the list's count.
        ASSERT_EQ(list.count(), static_cast<int>(c.expected.size()));
        if (c.expected.empty()) {
            EXPECT_EQ(list.items(), nullptr);
        }
        for (int i = 0; i < list.count(); ++i) {
            if (c.expected[static_cast<std::size_t>(i)] == nullptr)
                EXPECT_EQ(list[i], nullptr);
            else
                EXPECT_STREQ(list[i], c.expected[static_cast<std::size_t>(i)]);
        }
    }
    const ArgumentList quoted = SplitArguments("-Dp=\"a b\"", false);
    // The 9 bytes include both quotes.
    EXPECT_EQ(std::string(quoted[0]).size(), 9u);
}

// The cursor holds the position between calls: null means start at the text, anything else means
// go on from there. The same text can thus be passed each time.
TEST(NextTokenTest, CutsInPlaceAndSkipsEmptyEntries) {
    char text[] = ";;a;;b;";
    char* cursor = nullptr;
    EXPECT_STREQ(NextToken(text, ";", &cursor), "a");
    EXPECT_STREQ(NextToken(text, ";", &cursor), "b");
    EXPECT_EQ(NextToken(text, ";", &cursor), nullptr);
    EXPECT_EQ(cursor, nullptr);
    // The separator after "a" was overwritten with a terminator, so the buffer now reads as ending
    // there.
    EXPECT_STREQ(text, ";;a");

    char only[] = ";;;";
    cursor = nullptr;
    EXPECT_EQ(NextToken(only, ";", &cursor), nullptr);
    cursor = nullptr;
    EXPECT_EQ(NextToken(nullptr, ";", &cursor), nullptr);

    char single[] = "x.dll";
    // A new buffer needs a null cursor, or the search would go on from the old position.
    cursor = nullptr;
    EXPECT_STREQ(NextToken(single, ";", &cursor), "x.dll");
    // The last word has no separator after it; the cursor must still be set then, or "x.dll" would
    // be returned again.
    EXPECT_EQ(NextToken(single, ";", &cursor), nullptr);
}

// %JAVA_HOME% in capitals takes the argument, while other spellings and names go to the lookup.
// Unset names vanish, and so does a percent sign without a partner. Quotes at the edges of an
// inserted value are dropped, and a result with no characters left is reported as null.
TEST(ExpandVariablesTest, Table) {
    const std::map<std::string, std::string> environment = {
        {"VAR", "\"C:\\a b\""}, {"java_home", "D:\\other"}, {"P", "x%y"}, {"Q", "\""}, {"H", "\"half"}};
    const EnvironmentLookup lookup = [&](const char* name, std::string* value) {
        const auto found = environment.find(name);
        // Returning false marks the name as unset and leaves the value untouched.
        if (found == environment.end()) return false;
        *value = found->second;
        return true;
    };
    struct Case {
        const char* input;
        const char* java_home;
        const char* expected;  // nullptr: absent result
    };
    const Case cases[] = {
        {"%JAVA_HOME%\\bin", "C:\\jdk", "C:\\jdk\\bin"},
        {"%JAVA_HOME%\\bin", "", "\\bin"},
        {"%java_home%", "C:\\jdk", "D:\\other"},
        {"-Dx=%UNSET%y", "", "-Dx=y"},
        {"%VAR%", "", "C:\\a b"},
        {"50%off", "", "50off"},
        {"100%%", "", "100"},
        {"%UNSET%", "", nullptr},
        {"", "", nullptr},
        {nullptr, "", nullptr},
        {"%P%%P%", "", "x%yx%y"},  // inserted values are not scanned again
        {"%Q%", "", nullptr},
        {"%H%!", "", "half!"},
        {"%JAVA_HOME%\\日本", "C:\\Jävä 日本", "C:\\Jävä 日本\\日本"},
        {"-Dt=Ωmega%VAR%€", "", "-Dt=ΩmegaC:\\a b€"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input ? c.input : "(absent)");
        char* result = ExpandVariables(c.input, c.java_home, lookup);
        if (c.expected == nullptr)
            EXPECT_EQ(result, nullptr);
        else
            EXPECT_STREQ(result, c.expected);
        // The caller owns the result; freeing null is allowed, so absent results need no branch.
        std::free(result);
    }
}

TEST(GrowStringTest, GrowthSteps) {
    GrowString g;
    AppendToGrowString(&g, std::string(300, 'x').c_str());
    // The first block is four times the text when that is large, 4 * 300 = 1200; shorter starts,
    // as below, get 1024.
    EXPECT_EQ(g.capacity, 1200);
    EXPECT_EQ(g.length, 300);
    // Freeing also resets the length and capacity, so the same variable can be filled again.
    FreeGrowString(&g);

    for (int i = 0; i < 4; ++i) AppendToGrowString(&g, std::string(250, 'y').c_str());
    EXPECT_EQ(g.capacity, 1024);
    // 1000 characters fit into 1024, but 1030 don't, so the capacity doubles to 2048.
    AppendToGrowString(&g, std::string(30, 'z').c_str());
    EXPECT_EQ(g.capacity, 2048);
    EXPECT_EQ(g.length, 1030);
    // Cutting at 998 shows the seam: two old characters, then the new ones, so the move to a
    // larger block lost nothing.
    EXPECT_EQ(std::string(g.text).substr(998), "yy" + std::string(30, 'z'));
    // Empty and null text are both accepted and change nothing.
    AppendToGrowString(&g, "");
    AppendToGrowString(&g, nullptr);
    EXPECT_EQ(g.length, 1030);
    FreeGrowString(&g);
    EXPECT_EQ(g.text, nullptr);

    AppendToGrowString(&g, "ab");
    EXPECT_EQ(g.capacity, 1024);
    EXPECT_STREQ(g.text, "ab");
    FreeGrowString(&g);
}

// A quoted program name ends at its closing quote even if no space follows, and an unterminated
// one takes the whole line. Spaces and tabs after the name are skipped; the rest is returned as
// written, with its quotes.
TEST(SkipProgramNameTest, Table) {
    const std::pair<const char*, const char*> cases[] = {
        {"\"C:\\Präsentation 日本\\App.exe\" 日本語 Ωmega", "日本語 Ωmega"},
        {"C:\\app.exe  -x \"a b\"", "-x \"a b\""},
        {"\"C:\\a b\\app.exe\"", ""},
        {"app.exe", ""},
        {"\"unterminated", ""},
        {"\"C:\\x.exe\"arg", "arg"},
        {"C:\\x.exe\t\targ", "arg"},
    };
    for (const auto& [line, rest] : cases) EXPECT_STREQ(SkipProgramName(line), rest) << line;
}

// True needs both well-formed UTF-8 and at least one character beyond ASCII, so plain and empty
// text give false.
TEST(Utf8Test, WellFormedNonAsciiText) {
    struct Case {
        const char* text;
        bool expected;
    };
    // Some literals are split in two because a hex escape takes in all hex digits that follow:
    // without the split, "\xDF" would swallow the "e".
    const Case cases[] = {
        {"Grüße", true},
        {"日本語 \xF0\x9F\x98\x80", true},
        {"plain ASCII", false},
        {"", false},
        {"Gr\xFC\xDF"
         "e",
         false},                      // the same word in cp1252
        {"\xC0\xAF", false},          // overlong '/'
        {"\xC0\x80", false},          // overlong NUL
        {"\xE0\x80\xAF", false},      // overlong, three bytes
        {"\xED\xA0\x80", false},      // a surrogate
        {"\xF4\x90\x80\x80", false},  // above U+10FFFF
        {"ab\xC3", false},            // cut short
        {"\x80"
         "abc",
         false},                 // a continuation byte alone
        {"\xEF\xBF\xBF", true},  // U+FFFF is a character
    };
    for (const Case& c : cases) EXPECT_EQ(IsNonAsciiUtf8(c.text, std::strlen(c.text)), c.expected) << c.text;
}

TEST(HexTextTest, LowerHexIsWhatHexTextWrites) {
    // The second text is "ABCDEF", so it differs from valid input only in the case of its letters.
    const std::string lower = HexText(0xABCDEF0123456789ull, 16, false), upper = HexText(0xABCDEF, 6, true);
    EXPECT_TRUE(IsLowerHexText(lower.data(), lower.size()));
    EXPECT_FALSE(IsLowerHexText(upper.data(), upper.size()));
    EXPECT_TRUE(IsLowerHexText("abc!", 3));  // only the characters asked for
    const struct {
        const char* text;
        bool expected;
    } cases[] = {{"0", true}, {"09af", true}, {"", false}, {"0g", false}, {"a f", false}, {"x1", false}};
    // Empty text is no hex text, so a caller needn't test for it separately.
    for (const auto& c : cases) EXPECT_EQ(IsLowerHexText(c.text, std::strlen(c.text)), c.expected) << c.text;
}

}  // namespace
}  // namespace veltrix

// Backslashes count only before a quote: each pair gives one, and an odd one left over makes the
// quote literal. So \\\"x becomes \"x, while \\server keeps both. Inside quotes, a doubled quote
// stands for one, as in "a""b". Tabs separate words like spaces, runs of them give no empty words,
// and an unterminated quote runs to the end.
TEST(TextTest, CommandLineIsSplitAsJavaExeSplitsIt) {
    struct Row {
        const char* line;
        std::vector<std::string> words;
    };
    const Row rows[] = {
        {R"("a \"quoted\" word")", {R"(a "quoted" word)"}},
        {R"("c:\dir\\")", {R"(c:\dir\)"}},
        {R"(c:\dir\ \\server\share)", {R"(c:\dir\)", R"(\\server\share)"}},
        {R"("" x "")", {"", "x", ""}},
        {R"("a""b" "c""")", {R"(a"b)", R"(c")"}},
        {R"(a"b c"d)", {"ab cd"}},
        {"a\tb  c ", {"a", "b", "c"}},
        {R"(\\\"x)", {R"(\"x)"}},
        {"", {}},
        {R"("unterminated)", {"unterminated"}},
    };
    for (const Row& row : rows) {
        const veltrix::ArgumentList list = veltrix::SplitCommandLine(row.line);
        // One more than the words, because slot 0 is reserved and stays null even for an empty
        // line.
        ASSERT_EQ(list.count(), static_cast<std::int32_t>(row.words.size()) + 1) << row.line;
        EXPECT_EQ(list[0], nullptr) << row.line;
        // Words start at slot 1, hence the shift by one.
        for (std::size_t i = 0; i < row.words.size(); ++i) EXPECT_EQ(list[i + 1], row.words[i]) << row.line;
    }
}
