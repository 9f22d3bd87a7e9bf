/*
 * Builds runtime images in memory, reads them back and checks the values, the refusals and the
 * lookups that work on a read image. Image() joins a header from WriteRuntimeHeader with the raw
 * frame bytes, and the tests hand that buffer to ReadRuntimeImage, which fills a RuntimeImage or
 * explains itself in a problem text. The byte buffer outlives the image in these tests, since the
 * packed pointers are read after parsing. The last test needs no image: it follows the text record
 * that says which runtimes an application uses and which can be dropped.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/runtime_image.h"

namespace veltrix {
namespace {

/// An image of (path, frame bytes) files; the frames are opaque here.
std::vector<unsigned char> Image(const std::vector<std::pair<std::string, std::string>>& files,
                                 std::uint64_t size_each = 10) {
    RuntimeImage image;
    image.digest[0] = 0xAB;
    image.info = "JAVA_VERSION=\"21\"\n";
    for (const auto& [path, frame] : files) {
        // The packed pointer stays null because only the frame's size goes in here; the frame
        // bytes are appended after the header.
        image.files.push_back(RuntimeFile{path, size_each, frame.size(), nullptr});
        image.unpacked_size += size_each;
    }
    std::vector<unsigned char> bytes = WriteRuntimeHeader(image);
    // Frames follow in list order with no gap, so their place depends on the packed sizes given to
    // the header.
    for (const auto& file : files) bytes.insert(bytes.end(), file.second.begin(), file.second.end());
    return bytes;
}

TEST(RuntimeImageTest, ReadsWhatWasWritten) {
    const auto bytes = Image({{"bin\\server\\jvm.dll", "frame-1"}, {"release", "f2"}});
    RuntimeImage image;
    std::string problem;
    ASSERT_TRUE(ReadRuntimeImage(bytes.data(), bytes.size(), &image, &problem)) << problem;
    ASSERT_EQ(image.files.size(), 2u);
    EXPECT_EQ(image.files[0].path, "bin\\server\\jvm.dll");
    // A frame has no terminator, so its length of 2 is passed explicitly.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.files[1].packed), 2), "f2");
    EXPECT_EQ(image.unpacked_size, 20u);
    // The first byte 0xAB prints as "ab" and the second, never set, as "00".
    EXPECT_EQ(RuntimeDigestText(image.digest).substr(0, 4), "ab00");
    EXPECT_EQ(ReleaseValue(image.info, "JAVA_VERSION"), "21");
    // A parent comes before its child, so folders can be created in this order; "release" lies at
    // the top and adds none.
    EXPECT_EQ(RuntimeFolders(image), std::vector<std::string>({"bin", "bin\\server"}));
}

// The writer takes these lists as they are, so the refusal has to come from the reader. Names
// clash without regard to case ("Release" and "release"), a file may not double as another file's
// folder, and a frame of zero bytes counts as cut short.
TEST(RuntimeImageTest, RefusesWhatWouldLeaveTheFolderOrClash) {
    const struct {
        std::vector<std::pair<std::string, std::string>> files;
        const char* says;
    } cases[] = {
        {{{"..\\evil.dll", "x"}}, "\"..\""},
        {{{"bin\\..\\..\\evil.dll", "x"}}, "\"..\""},
        {{{"\\abs.dll", "x"}}, "an absolute path"},
        {{{"C:\\x.dll", "x"}}, "drive colon"},
        {{{"bin\\\\x.dll", "x"}}, "empty folder name"},
        {{{"bin\\nul.txt", "x"}}, "device name"},
        {{{"bin\\a.", "x"}}, "ends with a dot"},
        {{{"bin\\a\x01", "x"}}, "control character"},
        {{{"Release", "x"}, {"release", "y"}}, "listed twice"},
        {{{"lib", "x"}, {"lib\\modules", "y"}}, "also a folder"},
        {{{"a", ""}}, "cut short"},
    };
    for (const auto& c : cases) {
        const auto bytes = Image(c.files);
        RuntimeImage image;
        std::string problem;
        EXPECT_FALSE(ReadRuntimeImage(bytes.data(), bytes.size(), &image, &problem)) << c.says;
        EXPECT_NE(problem.find(c.says), std::string::npos) << problem;
    }
}

TEST(RuntimeImageTest, EveryCutIsCaught) {
    const auto bytes = Image({{"bin\\server\\jvm.dll", "frame-1"}, {"release", "f2"}});
    // The buffer stays whole and only the stated size shrinks, from 0 to one byte below the full
    // length, so cuts fall in the header as well as in the frames.
    for (std::size_t size = 0; size < bytes.size(); ++size) {
        RuntimeImage image;
        std::string problem;
        EXPECT_FALSE(ReadRuntimeImage(bytes.data(), size, &image, &problem)) << size;
    }
}

TEST(RuntimeImageTest, MissingFilesAreNamed) {
    const auto bytes = Image({{"bin\\java.dll", "a"}, {"lib\\modules", "b"}});
    RuntimeImage image;
    std::string problem;
    ASSERT_TRUE(ReadRuntimeImage(bytes.data(), bytes.size(), &image, &problem));
    // Names match regardless of case, and a file on disk that the image doesn't list is no
    // problem.
    EXPECT_EQ(MissingRuntimeFile(image, {{"BIN\\Java.dll", 10}, {"lib\\modules", 10}, {"extra.jsa", 5}}), "");
    EXPECT_EQ(MissingRuntimeFile(image, {{"bin\\java.dll", 10}}), "lib\\modules");
    // A file of the wrong size counts as missing: 9 bytes are found where the image says 10.
    EXPECT_EQ(MissingRuntimeFile(image, {{"bin\\java.dll", 10}, {"lib\\modules", 9}}), "lib\\modules");
}

TEST(RuntimeImageTest, RecordsKeepTheCurrentAndThePreviousRuntime) {
    const std::string a(32, 'a'), b(32, 'b'), c(32, 'c');
    RuntimeRecord record = ParseRuntimeRecord("");
    record = RecordUse(record, a);
    EXPECT_EQ(record.current, a);
    EXPECT_EQ(record.previous, "");
    record = RecordUse(record, a);  // the same runtime again changes nothing
    EXPECT_EQ(record.previous, "");
    // Each new runtime pushes the current one back a place: (a) becomes (b, a), then (c, b), and a
    // drops out of the record.
    record = RecordUse(RecordUse(record, b), c);
    EXPECT_EQ(record.current, c);
    EXPECT_EQ(record.previous, b);
    const RuntimeRecord read = ParseRuntimeRecord(RuntimeRecordText(record));
    EXPECT_EQ(read.current, c);
    EXPECT_EQ(read.previous, b);
    EXPECT_EQ(ParseRuntimeRecord("..\\..\\windows\r\n" + a + "\r\n").current, "");
    // Only a is reported: the record names b and c, while "notes" and the ".partial" name are not
    // plain runtime names and are left alone.
    EXPECT_EQ(UnkeptRuntimes({a, b, c, "notes", c + ".partial"}, {read}), std::vector<std::string>({a}));
    EXPECT_NE(RuntimeRecordName("App One", "C:\\A\\App.exe"), RuntimeRecordName("App Two", "C:\\A\\App.exe"));
    EXPECT_NE(RuntimeRecordName("App", "C:\\A\\App.exe"), RuntimeRecordName("App", "C:\\B\\App.exe"));
    // Case and slash direction must not matter, or one executable started in two ways would get
    // two records.
    EXPECT_EQ(RuntimeRecordName("App", "C:\\A\\App.exe"), RuntimeRecordName("App", "c:/a/APP.EXE"));
}

}  // namespace
}  // namespace veltrix
