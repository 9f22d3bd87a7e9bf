/*
 * Writes containers in memory, reads them back, and checks what the reader and the naming helpers
 * accept. The Container helper runs the real writer, so the round trip starts from well-formed
 * bytes, and several malformed cases take such bytes and change one detail. The later tests go
 * from a container's entries to a digest, and from a digest to the names of the extraction folder
 * and the instance mutex.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "archive/container.h"
#include "shared/layout.h"

namespace veltrix {
namespace {

// Entries point at the bytes of the strings in files instead of copying them, so the loop binds by
// reference: copies made per round would be gone before WriteContainer reads them.
std::vector<unsigned char> Container(const std::vector<std::pair<std::string, std::string>>& files) {
    std::vector<ContainerEntry> entries;
    for (const auto& [name, data] : files) {
        ContainerEntry e;
        e.name = name;
        e.size = static_cast<std::uint32_t>(data.size());
        e.data = reinterpret_cast<const unsigned char*>(data.data());
        // The two halves differ, which lets the layout test tell the low word, 0x12345678, from
        // the high one, 0x01D90000.
        e.last_write_time = 0x01D9000012345678ull;
        entries.push_back(e);
    }
    return WriteContainer(entries);
}

TEST(ContainerTest, ReadsWhatWasWritten) {
    const std::string a = "PK-a", b;  // b is a zero-byte entry
    const auto bytes = Container({{"a.jar", a}, {"b.jar", b}});
    ContainerContents contents;
    std::string problem;
    ASSERT_EQ(ReadContainer(bytes.data(), bytes.size(), &contents, &problem), ContainerStatus::Valid) << problem;
    ASSERT_EQ(contents.count, 2);
    EXPECT_EQ(contents.entries[0].name, "a.jar");
    EXPECT_EQ(contents.entries[0].size, 4u);
    EXPECT_EQ(std::memcmp(contents.entries[0].data, "PK-a", 4), 0);
    EXPECT_EQ(contents.entries[0].last_write_time, 0x01D9000012345678ull);
    EXPECT_EQ(contents.entries[1].name, "b.jar");
    EXPECT_EQ(contents.entries[1].size, 0u);
    // The layout: count, then name NUL, time (low, high), size, data.
    EXPECT_EQ(bytes[0], 2);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[4])), "a.jar");
    // The count takes bytes 0 to 3 and the name with its NUL bytes 4 to 9. The time follows,
    // lowest byte first: 78 56 34 12 at 10 to 13, then 00 00 D9 01 at 14 to 17. The size starts at
    // 18.
    EXPECT_EQ(bytes[10], 0x78);
    EXPECT_EQ(bytes[14], 0x00);
    EXPECT_EQ(bytes[17], 0x01);
    EXPECT_EQ(bytes[18], 4);
}

// Nothing at all, or a single byte, counts as having no container. That differs from a damaged
// one: three bytes are already Malformed in the next test.
TEST(ContainerTest, AbsentWhenMissingOrTiny) {
    ContainerContents contents;
    std::string problem;
    const unsigned char one = 1;
    EXPECT_EQ(ReadContainer(nullptr, 0, &contents, &problem), ContainerStatus::Absent);
    EXPECT_EQ(ReadContainer(&one, 1, &contents, &problem), ContainerStatus::Absent);
    EXPECT_EQ(contents.count, 0);
}

TEST(ContainerTest, RefusesMalformedContainers) {
    const std::string data = "0123456789";
    auto good = Container({{"a.jar", data}});
    struct Case {
        std::string what;
        std::vector<unsigned char> bytes;
        std::string problem;
    };
    std::vector<Case> cases;
    cases.push_back({"three bytes", {1, 0, 0}, "too short"});
    cases.push_back({"zero count", {0, 0, 0, 0}, "entry count is 0"});
    cases.push_back({"negative count", {0xFF, 0xFF, 0xFF, 0xFF}, "entry count is -1"});
    auto more = good;
    // Raises the count alone. Entry 1 still reads well and the failure falls on entry 2, as the
    // messages count from 1.
    more[0] = 2;
    cases.push_back({"count beyond the entries", more, "entry 2 runs past the end"});
    auto cut = good;
    cut.resize(cut.size() - 1);
    cases.push_back({"data cut short", cut, "entry 1 runs past the end"});
    auto no_nul = std::vector<unsigned char>{1, 0, 0, 0, 'a', 'b'};
    cases.push_back({"name without end", no_nul, "entry 1 runs past the end"});
    auto huge = good;
    // Offset 21 is the top byte of the size: 4 for the count, 6 for the name, 8 for the time, then
    // 3 into the size. The size becomes 0x7F00000A, while 10 bytes are left.
    huge[4 + 6 + 8 + 3] = 0x7F;  // size field far beyond the resource
    cases.push_back({"size beyond the resource", huge, "entry 1 runs past the end"});
    // WriteContainer lets these names through, so it is the reader that has to refuse them.
    for (const char* name : {"", "..\\evil.jar", "dir/x.jar", "C:x.jar", "a..jar", "tab\t.jar", "sub\\x.jar"})
        cases.push_back({std::string("name ") + name, Container({{name, data}}), "entry 1: "});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ContainerContents contents;
        std::string problem;
        EXPECT_EQ(ReadContainer(c.bytes.data(), c.bytes.size(), &contents, &problem), ContainerStatus::Malformed);
        EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
        // A refused container leaves no entries, except that the one with too large a count may
        // still hold the entry read before the failure.
        EXPECT_TRUE(contents.entries.empty() || c.what.rfind("count beyond", 0) == 0);
    }
}

TEST(ContainerTest, PlainArchiveNames) {
    for (const char* name : {"app.jar", "prüfung_日本.jar", "a-b_c 1.2.jar", ".hidden.jar"})
        EXPECT_TRUE(IsPlainArchiveName(name, nullptr)) << name;
    // The whole reason is compared, so the table also fixes which check speaks first: C:a.jar is
    // refused for its drive colon, not for a character Windows forbids, and .. not for its closing
    // dot. com1.jar shows that device names are matched without regard to case or extension.
    const std::pair<const char*, const char*> refused[] = {
        {"", "empty name"},
        {"lib/a.jar", "name holds a path separator"},
        {"lib\\a.jar", "name holds a path separator"},
        {"C:a.jar", "name holds a drive colon"},
        {"..", "name holds \"..\""},
        {".", "name is \".\""},
        {"a;b.jar", "name holds ';', '%' or '\"', which the class path cannot carry"},
        {"%PATH%.jar", "name holds ';', '%' or '\"', which the class path cannot carry"},
        {"a\"b.jar", "name holds ';', '%' or '\"', which the class path cannot carry"},
        {"a\tb.jar", "name holds a control character"},
        // What Windows cannot create: the packer refuses these too.
        {"CON.jar", "name: CON is a device name"},
        {"com1.jar", "name: COM1 is a device name"},
        {"nul", "name: NUL is a device name"},
        {"app.jar.", "name: it ends with a dot or a space"},
        {"app.jar ", "name: it ends with a dot or a space"},
        {"a?b.jar", "name: it holds one of < > : \" | ? *"},
        {"a*b.jar", "name: it holds one of < > : \" | ? *"},
        {"a<b>.jar", "name: it holds one of < > : \" | ? *"},
        {"a|b.jar", "name: it holds one of < > : \" | ? *"},
    };
    for (const auto& [name, reason] : refused) {
        std::string why;
        EXPECT_FALSE(IsPlainArchiveName(name, &why)) << name;
        EXPECT_EQ(why, reason) << name;
    }
}

TEST(ContainerTest, DigestAndInstanceMutexName) {
    ContainerContents a;
    a.entries.resize(1);
    a.entries[0].name = "app.jar";
    a.entries[0].size = 10;
    a.entries[0].last_write_time = 1;
    ContainerContents b = a;
    EXPECT_EQ(ContainerDigest(a), ContainerDigest(b));
    b.entries[0].last_write_time = 2;  // another build of the same jar
    EXPECT_NE(ContainerDigest(a), ContainerDigest(b));
    b = a;
    b.entries[0].size = 11;
    EXPECT_NE(ContainerDigest(a), ContainerDigest(b));
    EXPECT_EQ(ContainerDigest(ContainerContents{}), 0u);

    // The stored content digest wins over names, sizes and times; a launcher
    // packed before there was one keeps its old folder.
    const unsigned char stored[kContentDigestBytes] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0xFF};
    // The first eight stored bytes form the number, lowest first: 01 ends up as the last pair of
    // digits, and the ninth byte, FF, plays no part.
    EXPECT_EQ(FolderDigest(a, stored, sizeof stored), 0x0807060504030201u);
    EXPECT_EQ(FolderDigest(a, nullptr, 0), ContainerDigest(a));
    EXPECT_EQ(FolderDigest(a, stored, 8), ContainerDigest(a));  // cut short: not a digest

    EXPECT_EQ(ExtractionFolderName("2000431452", 0xABCDEF), "2000431452.0000000000abcdef");
    EXPECT_EQ(InstanceMutexName("com/example/Main", 0x1234), "Local\\Veltrix.com/example/Main.0000000000001234");
    // A backslash in a Windows object name separates the namespace, here Local, so the one in the
    // class name becomes an underscore.
    EXPECT_EQ(InstanceMutexName("a\\b", 0), "Local\\Veltrix.a_b.0000000000000000");
    // Unshortened, this name would have 14 + 255 + 1 + 16 = 286 characters.
    EXPECT_LE(InstanceMutexName(std::string(255, 'x').c_str(), 1).size(), 240u);
}

// A match needs the same stem, a dot, and exactly 16 lowercase hex digits that differ from the
// folder's own.
TEST(ContainerTest, OtherBuildFolderHasTheSameStemAndAnotherDigest) {
    const std::string name = ExtractionFolderName("app.Main", 0xABCDEF);  // app.Main.0000000000abcdef
    const struct {
        const char* other;
        bool expected;
    } cases[] = {
        {"app.Main.00000000001234ff", true},      {"app.Main.0000000000abcdef", false},  // the same build
        {"app.Main.0000000000ABCDEF", false},                                            // not a digest we write
        {"app.Main.000000000012345g", false},                                            // not hex
        {"app.Mainx0000000000001234", false},                                            // no dot before the digest
        {"app.Other.000000000001234", false},                                            // another application
        {"app.Main.00000000000012345", false},                                           // a digest too long
        {"app.Main.000000000001234", false},                                             // too short
        {"app.Main.0000000000001234.old", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsOtherBuildFolderName(name, c.other), c.expected) << c.other;
    EXPECT_FALSE(IsOtherBuildFolderName("abcdef0123456789", "abcdef0123456788"));  // no stem at all
}

}  // namespace
}  // namespace veltrix
