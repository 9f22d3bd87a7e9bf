/*
 * Tests log rolling without a disk or a clock: size texts and rolled file names are parsed from
 * tables, and RollingLog writes into MemoryFiles, which keeps each file as a string and lets a
 * test set the day or block a roll. Text goes in through Feed in pieces of any size, RollingLog
 * calls Append and Roll, and the tests then compare the strings and call counts. An unfinished
 * line may be held back, so tests that end on one call Flush before they look at the files.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "config/values.h"
#include "capture/rotation.h"

namespace veltrix {
namespace {

// K and M are powers of 1024 and may be lower case; blanks, signs, fractions and further letters
// are refused. 1048575M is the largest whole number of M accepted, as 1048576M would be 2 to the
// power of 40.
TEST(RotationTest, ByteSizes) {
    const struct {
        const char* text;
        bool valid;
        std::uint64_t bytes;
    } cases[] = {
        {"0", true, 0},
        {"4096", true, 4096},
        {"64K", true, 65536},
        {"10m", true, 10485760},
        {"1048575M", true, 1099510579200ull},
        {"1048576M", false, 0},
        {"", false, 0},
        {"K", false, 0},
        {"10 M", false, 0},
        {"10G", false, 0},
        {"-1", false, 0},
        {"1.5M", false, 0},
        {"10MB", false, 0},
        {"99999999999999", false, 0},
    };
    for (const auto& c : cases) {
        const Parsed<std::uint64_t> bytes = ParseByteSize(c.text);
        EXPECT_EQ(bytes.ok(), c.valid) << c.text;
        // On a refusal only ok() is checked; the value then has no meaning.
        if (c.valid) {
            EXPECT_EQ(bytes.value, c.bytes) << c.text;
        }
    }
}

TEST(RotationTest, RolledNames) {
    EXPECT_EQ(RolledName("app.log", 20261217, 3), "app.log.20261217.3");
    const struct {
        const char* name;
        bool rolled;
        std::uint32_t day, number;
    } cases[] = {
        {"app.log.20261217.1", true, 20261217, 1},
        {"APP.LOG.20261217.12", true, 20261217, 12},
        {"app.log", false, 0, 0},
        {"app.log.20261217", false, 0, 0},
        {"app.log.20261217.", false, 0, 0},
        {"app.log.2026121.1", false, 0, 0},
        {"app.log.2026121x.1", false, 0, 0},
        {"app.log.20261217.1a", false, 0, 0},
        {"app.logx20261217.1", false, 0, 0},
        {"other.log.20261217.1", false, 0, 0},
        {"app.log.00000000.1", false, 0, 0},
    };
    // A rolled name is the log's name in any case, a dot, eight digits of a day, a dot and a
    // number, with nothing after it. Day and number are only compared for names that match.
    for (const auto& c : cases) {
        std::uint32_t day = 0, number = 0;
        EXPECT_EQ(ParseRolledName("app.log", c.name, &day, &number), c.rolled) << c.name;
        if (c.rolled) {
            EXPECT_EQ(day, c.day) << c.name;
            EXPECT_EQ(number, c.number) << c.name;
        }
    }
    const std::vector<std::string> names = {
        "app.log",   "app.log.20261216.4", "app.log.20261217.1", "app.log.20261217.2", "app.log.20261215.9",
        "notes.txt", "app.log.20261217.10"};
    // The highest number of that day is 10, so the next is 11. Numbers are compared as numbers: as
    // text, "2" would come after "10" and the result would be a name already taken.
    EXPECT_EQ(NextRollNumber("app.log", names, 20261217), 11u);
    EXPECT_EQ(NextRollNumber("app.log", names, 20261218), 1u);
    // The flag tells whether a file counts as the log's own; the next test shows what happens to
    // names without it.
    std::vector<FoundLog> ours;
    for (const std::string& name : names) ours.push_back({name, true});
    // Newest first: the latest day, then the highest number (10 after 2).
    EXPECT_EQ(RolledNamesToRemove("app.log", ours, 2),
              (std::vector<std::string>{"app.log.20261217.1", "app.log.20261216.4", "app.log.20261215.9"}));
    // Keeping none lists the five rolled files, but neither app.log itself nor notes.txt.
    EXPECT_EQ(RolledNamesToRemove("app.log", ours, 0).size(), 5u);
    EXPECT_TRUE(RolledNamesToRemove("app.log", ours, 5).empty());
}

TEST(RotationTest, NamesPlantedByAnotherAccountNeitherCountNorGo) {
    // Someone who may create files in the log folder plants names dated far
    // in the future: the real logs stay, and so do the planted ones.
    std::vector<FoundLog> found = {
        {"service.log.20261215.1", true}, {"service.log.20261216.1", true}, {"service.log.20261217.1", true}};
    // Five names of a later day than any real one. If they counted, they would take both places to
    // keep and push out all three real logs.
    for (int i = 1; i <= 5; ++i) found.push_back({"service.log.99991231." + std::to_string(i), false});
    EXPECT_EQ(RolledNamesToRemove("service.log", found, 2), (std::vector<std::string>{"service.log.20261215.1"}));
    EXPECT_TRUE(RolledNamesToRemove("service.log", found, 3).empty());
}

/// The files a RollingLog writes, in memory.
struct MemoryFiles : RollingLog::Files {
    // The last string is the file being written; it starts out as one empty file, so back() is
    // valid from the first Append on.
    std::vector<std::string> files{""};
    // The day passed to each roll that succeeded, which is the day the finished file is named
    // after.
    std::vector<std::uint32_t> rolled_days;
    std::uint32_t today = 20261217;
    int appends = 0;
    /// Another program holds the file without sharing its deletion.
    bool blocked = false;
    // Counts blocked rolls as well, so it shows how often the log tried.
    int tries = 0;
    bool Append(const char* data, std::size_t length) override {
        files.back().append(data, length);
        ++appends;
        return true;
    }
    // A blocked roll gives a reason and changes nothing, so writing goes on in the same file.
    // Otherwise the current file is closed by putting a new empty one behind it.
    bool Roll(std::uint32_t day, std::string* why) override {
        ++tries;
        if (blocked) {
            *why = "used by another process";
            return false;
        }
        files.emplace_back();
        rolled_days.push_back(day);
        return true;
    }
    std::uint32_t Today() override { return today; }
};

// Numbered lines with 0 to 39 extra characters. The generator's raw output is used because the
// standard fixes it for a given seed, so a failing run can be repeated on any platform.
std::string Lines(int count, std::mt19937* random) {
    std::string text;
    for (int i = 0; i < count; ++i) text += "line " + std::to_string(i) + std::string((*random)() % 40, 'x') + "\n";
    return text;
}

/// Feeds `text` in pieces of random sizes, as a pipe delivers it.
void FeedInPieces(RollingLog* log, const std::string& text, std::mt19937* random) {
    for (std::size_t at = 0; at < text.size();) {
        // Between 1 and 97 bytes, and never more than is left, so line ends fall anywhere within a
        // piece.
        const std::size_t piece = std::min<std::size_t>(1 + (*random)() % 97, text.size() - at);
        log->Feed(text.data() + at, piece);
        at += piece;
    }
}

TEST(RotationTest, ThreeTimesTheLimitRollsWithEveryLineWholeOnce) {
    std::mt19937 random(7);
    const std::string text = Lines(40, &random);
    const std::uint64_t limit = text.size() / 3;
    MemoryFiles files;
    RollingLog log(&files, limit, false, 0, 20261217);
    FeedInPieces(&log, text, &random);
    log.Flush();
    std::string joined;
    for (const std::string& file : files.files) {
        EXPECT_LE(file.size(), limit);
        EXPECT_FALSE(file.empty());
        EXPECT_EQ(file.back(), '\n') << "a line split at a roll";
        joined += file;
    }
    EXPECT_EQ(joined, text);  // every line, once, in order
    // A third of the text fits in each file, so at least three are needed. Lines move to the next
    // file whole and leave some room unused, which accounts for the fourth.
    EXPECT_GE(files.files.size(), 3u);
    EXPECT_LE(files.files.size(), 4u);
}

TEST(RotationTest, TheWholeLinesOfOneReadGoInOneWritePerFile) {
    MemoryFiles files;
    RollingLog log(&files, 1000, false, 0, 20261217);
    std::string read;
    for (int i = 0; i < 30; ++i) read += "line " + std::to_string(i) + " of a pipe read\n";  // about 600 bytes
    log.Feed(read.data(), read.size());
    // Thirty lines, but one write: complete lines are gathered and handed over together by the end
    // of Feed, without a Flush.
    EXPECT_EQ(files.appends, 1);
    log.Feed(read.data(), read.size());  // 400 bytes fit, then a roll, then the rest
    // The second read is split once, at the last line that still fits into the first file, which
    // makes two more writes.
    EXPECT_EQ(files.appends, 3);
    ASSERT_EQ(files.files.size(), 2u);
    EXPECT_LE(files.files[0].size(), 1000u);
    EXPECT_EQ(files.files[0] + files.files[1], read + read);
    EXPECT_EQ(files.files[0].back(), '\n');
}

TEST(RotationTest, ALineLongerThanTheLimitIsCutAtItEachPartInAFileOfItsOwn) {
    std::mt19937 random(3);
    // Fed in pieces or at once, the files must be the same; where a read happens to end may not
    // show in the log.
    for (bool in_pieces : {true, false}) {
        MemoryFiles files;
        RollingLog log(&files, 100, false, 0, 20261217);
        const std::string before = "short line\n", longer = std::string(250, 'L') + "\n", after = "next\n";
        const std::string text = before + longer + after;
        if (in_pieces)
            FeedInPieces(&log, text, &random);
        else
            log.Feed(text.data(), text.size());
        // The long line does not fit behind the first, so a roll comes before it. Its 251 bytes
        // are cut into 100, 100 and 51, and "next" joins the last part, as 51 + 5 is still below
        // 100.
        EXPECT_EQ(files.files, (std::vector<std::string>{before, std::string(100, 'L'), std::string(100, 'L'),
                                                         std::string(50, 'L') + "\n" + after}))
            << in_pieces;
    }
}

TEST(RotationTest, ALineThatNeverEndsIsCutAtTheLimit) {
    MemoryFiles files;
    RollingLog log(&files, 64 << 10, false, 0, 20261217);
    const std::string chunk(1 << 20, 'x');
    // Without a line end there is no good place to roll, so the limit itself has to cut; waiting
    // for the end would hold all 50 MiB in memory.
    for (int i = 0; i < 50; ++i) log.Feed(chunk.data(), chunk.size());  // 50 MiB, no line end
    log.Flush();
    std::size_t total = 0;
    for (const std::string& file : files.files) {
        EXPECT_LE(file.size(), 64u << 10);
        total += file.size();
    }
    // Cutting may neither lose nor repeat a byte.
    EXPECT_EQ(total, 50u << 20);
}

TEST(RotationTest, ARollAnotherProgramBlocksIsTriedEverMoreRarelyAndTheFileStaysBounded) {
    MemoryFiles files;
    const std::uint64_t limit = 1 << 20;
    RollingLog log(&files, limit, false, 0, 20261217);
    files.blocked = true;
    std::string line = "a line of the application's output, one of very many\n";
    // 655000 lines of 53 bytes are about 33 times the limit, so nearly all of them arrive while a
    // roll is due.
    for (int i = 0; i < 655000; ++i) log.Feed(line.data(), line.size());
    EXPECT_EQ(files.files.size(), 1u);
    // While it cannot roll, the file may grow to twice the limit; after that, lines are dropped.
    EXPECT_LE(files.files[0].size(), 2 * limit);
    EXPECT_GE(files.files[0].size(), 2 * limit - line.size());  // written on up to the cap
    // Over 600000 lines come after the limit is reached. Trying a roll for each would mean as many
    // calls, so the waits between tries must grow.
    EXPECT_LT(files.tries, 1000);
    // Said once, in the file itself.
    const std::string note = "[veltrix] this log cannot be rolled (used by another process)";
    const std::size_t said = files.files[0].find(note);
    // Has to be fatal: npos + 1 wraps to 0, and the search below would start again from the
    // beginning.
    ASSERT_NE(said, std::string::npos);
    EXPECT_EQ(files.files[0].find(note, said + 1), std::string::npos);
    // Once the other program lets go, the next try rolls, and all is as before.
    files.blocked = false;
    // The next try may be some way off, so lines are fed until the roll happens, 2000 at most.
    for (int i = 0; i < 2000 && files.files.size() == 1; ++i) log.Feed(line.data(), line.size());
    ASSERT_EQ(files.files.size(), 2u);
    // Only the line that came with the successful try; those dropped before are not made up for.
    EXPECT_EQ(files.files[1], line);
}

TEST(RotationTest, ALineLongerThanAPieceStillStartsItsOwnFile) {
    MemoryFiles files;
    // The limit is above the piece size: the line is written in pieces, and
    // still may not push a file that holds something past the limit.
    const std::uint64_t limit = RollingLog::kPieceBytes + 100;
    RollingLog log(&files, limit, false, 0, 20261217);
    // The first line leaves 50 bytes free. The second is longer than a piece but below the limit,
    // so it fits whole into a new file, provided the roll comes before its first piece is written.
    const std::string first(limit - 50, 'a'), line = std::string(RollingLog::kPieceBytes + 10, 'b') + "\n";
    log.Feed((first.substr(0, first.size() - 1) + "\n").data(), first.size());
    log.Feed(line.data(), line.size());
    ASSERT_EQ(files.files.size(), 2u);
    EXPECT_EQ(files.files[1], line);
    for (const std::string& file : files.files) EXPECT_LE(file.size(), limit);
}

TEST(RotationTest, DailyRollsAtTheFirstLineOfANewDayNeverInsideOne) {
    MemoryFiles files;
    // A limit of 0 turns rolling by size off, so only the change of day can cause a roll here.
    RollingLog log(&files, 0, true, 5, 20261216);  // an older file of yesterday, appended to
    files.files.back() = "old\n";
    log.Feed("first hal", 9);
    files.today = 20261218;
    log.Feed("f\nsecond\n", 9);
    // The half line fed on the 17th waits for its end. It is finished on the 18th and goes with
    // "second" into the new file, so the two reads cause one roll, not two.
    EXPECT_EQ(files.files, (std::vector<std::string>{"old\n", "first half\nsecond\n"}));
    EXPECT_EQ(files.rolled_days, (std::vector<std::uint32_t>{20261216}));  // named by its lines' day
    log.Feed("third\n", 6);
    EXPECT_EQ(files.files.size(), 2u);  // the same day: no roll
}

TEST(RotationTest, WithoutALimitOrDaysNothingRollsAndTheLastLineIsFlushed) {
    MemoryFiles files;
    RollingLog log(&files, 0, false, 0, 20261217);
    const std::string big(3 * RollingLog::kPieceBytes, 'z');
    log.Feed(big.data(), big.size());
    // Checked before Flush: at least two of the three pieces must already be written, although no
    // line end has come.
    EXPECT_GE(files.files[0].size(), 2 * RollingLog::kPieceBytes);  // written in pieces, not held whole
    log.Feed("tail without end", 16);
    // Writes the unfinished last line, which no later line end would complete.
    log.Flush();
    EXPECT_EQ(files.files, (std::vector<std::string>{big + "tail without end"}));
}

}  // namespace
}  // namespace veltrix
