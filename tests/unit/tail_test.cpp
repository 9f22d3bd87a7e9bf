/*
 * Covers the text buffers for captured output: a tail of fixed size that keeps the newest text, an
 * assembler that cuts a byte stream into lines, and a collector for console rows. The tail makes
 * room by dropping old text up to a line break. The assembler is filled by writing to free_space()
 * and then calling Commit, which calls the sink for what is ready. Sizes in these tests are chosen
 * to land on or just past the limits.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "capture/tail.h"

namespace veltrix {
namespace {

// The length includes the line break, so Lines(80, 100) is exactly 8000 bytes. The letter changes
// from line to line, which shows which lines were dropped.
std::string Lines(int count, int length) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += std::string(static_cast<std::size_t>(length - 1), static_cast<char>('a' + i % 26)) + "\n";
    return text;
}

TEST(TailTest, DropsWholeLinesFromTheFront) {
    TailText tail;
    const std::string held = Lines(80, 100);
    AppendToTailText(&tail, held.c_str(), static_cast<std::int32_t>(held.size()));
    ASSERT_EQ(tail.length, 8000);
    const std::string added(300, 'z');
    // 8000 + 300 exceeds the capacity, so three lines of 100 go from the front: 7700 old bytes
    // stay and 300 new ones follow.
    AppendToTailText(&tail, added.c_str(), 300);
    EXPECT_EQ(tail.length, 8000);
    EXPECT_EQ(std::string(tail.text, 7700), held.substr(300));
    EXPECT_EQ(std::string(tail.text + 7700), added);
}

// The held text has no line break to cut at, so making room for 252 more bytes drops all 8000 and
// leaves only the new text.
TEST(TailTest, EmptiesWhenNoLineBreakIsFarEnough) {
    TailText tail;
    const std::string held(8000, 'x');
    AppendToTailText(&tail, held.c_str(), 8000);
    AppendToTailText(&tail,
                     "0123456789abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopqrstuvwxyz"
                     "0123456789abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopqrstuvwxyz"
                     "0123456789abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopqrstuvwxyz"
                     "0123456789abcdefghijklmnopqrstuvwxyz",
                     252);
    EXPECT_EQ(tail.length, 252);
    EXPECT_EQ(tail.text[252], '\0');
}

// 8000 + 191 fills the buffer to its last usable byte with nothing dropped. The terminator then
// sits at index kTailCapacity, so the array needs one byte beyond the capacity.
TEST(TailTest, FillsToCapacityExactly) {
    TailText tail;
    const std::string a(8000, 'a'), b(191, 'b');
    AppendToTailText(&tail, a.c_str(), 8000);
    AppendToTailText(&tail, b.c_str(), 191);
    EXPECT_EQ(tail.length, kTailCapacity);
    EXPECT_EQ(tail.text[kTailCapacity], '\0');
}

TEST(TailTest, LineBreakExpansion) {
    char out[64];
    // The limit of 63 leaves the last byte of the array for the terminator. The result is the
    // expanded length, without it.
    EXPECT_EQ(ExpandLineBreaks("a\nb", out, 63), 4);
    EXPECT_STREQ(out, "a\r\nb");
    // A "\r" already there is kept and not paired up, so "\r\n" turns into "\r\r\n".
    ExpandLineBreaks("x\r\ny\n", out, 63);
    EXPECT_STREQ(out, "x\r\r\ny\r\n");
    // The full result would need 5 characters, so the output stops at 3 although one more would
    // fit.
    EXPECT_EQ(ExpandLineBreaks("abc\n", out, 4), 3);  // a pair never gets split by the limit
    EXPECT_STREQ(out, "abc");
}

TEST(LineAssemblerTest, HandsOnCompleteLinesInOrder) {
    LineAssembler lines;
    std::vector<std::string> seen;
    const LineAssembler::Sink sink = [&](const char* t, std::int32_t n) {
        // The text is copied with its length, because the pointer is into memory that the
        // assembler may reuse.
        seen.emplace_back(t, static_cast<std::size_t>(n));
    };
    auto feed = [&](const std::string& data) {
        // The data is written first and announced by Commit afterwards; it must fit into
        // free_size().
        std::memcpy(lines.free_space(), data.data(), data.size());
        lines.Commit(static_cast<std::int32_t>(data.size()), sink);
    };
    feed("one\ntwo\nthr");
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], "one\n");
    EXPECT_EQ(seen[1], "two\n");
    // "thr" was held back by the first call and is completed here, so the sink sees one whole
    // line.
    feed("ee\n");
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[2], "three\n");
    // With no unfinished line left, the whole buffer is free again.
    EXPECT_EQ(lines.free_size(), LineAssembler::kSize);
}

// A long line can't be held until its end comes. The 1024 bytes are handed on at once, and the
// rest arrives as a separate piece, so a sink can't take each call for a full line.
TEST(LineAssemblerTest, LongLinesArriveInPieces) {
    LineAssembler lines;
    std::vector<std::string> seen;
    const LineAssembler::Sink sink = [&](const char* t, std::int32_t n) {
        seen.emplace_back(t, static_cast<std::size_t>(n));
    };
    const std::string first(1024, 'x');
    std::memcpy(lines.free_space(), first.data(), 1024);
    lines.Commit(1024, sink);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], first);
    std::memcpy(lines.free_space(), "yy\n", 3);
    lines.Commit(3, sink);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1], "yy\n");
}

TEST(ConsoleTextTest, RowsAreTrimmedJoinedAndBlankRowsDropped) {
    // 102 rows of 80 columns make 8160 characters.
    EXPECT_EQ(ConsoleTextCollector::RowsPerRead(80), 102);
    ConsoleTextCollector collected;
    collected.AddRow("word      ", 10);
    collected.AddRow("          ", 10);
    collected.AddRow(" x        ", 10);
    // Spaces are cut only at the end of a row, so the indent before "x" stays. The break goes
    // between kept rows, and the blank row leaves no trace.
    EXPECT_STREQ(collected.text(), "word\r\n x");
    ConsoleTextCollector empty;
    empty.AddRow("   ", 3);
    // With nothing collected the text is an empty string, not null.
    EXPECT_STREQ(empty.text(), "");
}

}  // namespace
}  // namespace veltrix
