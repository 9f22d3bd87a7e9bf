/*
 * Checks the packer's building blocks in memory: resource trees are built and parsed back, string,
 * bitmap, icon and version resources are made from small inputs, and configuration values run
 * through tables of accepted and refused texts. The output tests assemble head, resources, padding
 * and tail twice, once as pieces and once as one flat buffer, and compare the two; the last tests
 * feed manifest texts and broken archives to the jar reader. Tests share no state, but inside a
 * test the same tree or buffer is often changed and checked again, so the order of its steps
 * matters.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "launcher_resources.h"
#include "pack_config.h"
#include "resource_tree.h"
#include "shared/layout.h"
#include "version_info.h"
#include "zip_reader.h"

namespace veltrix::packer {
namespace {

TEST(ResourceTreeTest, BuildThenParseGivesTheSameTree) {
    ResourceTree tree;
    // The levels are type, name and language, as in the PE resource directory; 1033 is US English
    // and 0 is neutral. The entries mix numeric and text names on both upper levels, so each kind
    // of key has to survive the round trip.
    tree.types()[ResourceName::Id(rt::kRcData)][ResourceName::Id(16000)][1033].bytes = {1, 2, 3};
    tree.types()[ResourceName::Id(rt::kGroupIcon)][ResourceName::String("MAINICON")][1033].bytes = {4};
    tree.types()[ResourceName::String("CUSTOM")][ResourceName::Id(7)][0].bytes = Bytes(100, 9);
    SetString(&tree, id::MsgNoJre, u"No Java here");
    // Data entries in a resource section hold addresses relative to the image, not to the section,
    // so Parse must be given the same base that Build used.
    const std::uint32_t rva = 0x3F000;
    const Bytes section = tree.Build(rva);
    ResourceTree parsed;
    std::string error;
    ASSERT_TRUE(parsed.Parse(section, rva, &error)) << error;
    EXPECT_EQ(parsed.types().size(), tree.types().size());
    // at() throws when a type, name or language got lost, which gtest reports as a failure, so a
    // missing entry cannot pass unnoticed.
    for (const auto& [type, names] : tree.types())
        for (const auto& [name, languages] : names)
            for (const auto& [lang, data] : languages) {
                const auto& got = parsed.types().at(type).at(name).at(lang);
                EXPECT_EQ(got.bytes, data.bytes) << type.Describe() << "/" << name.Describe();
            }
    EXPECT_EQ(GetString(parsed, id::MsgNoJre).value(), "No Java here");
    // Named entries come first in a directory, as the loader's search expects.
    EXPECT_EQ(GetU16(section, 12), 1);  // one named type
    // RCDATA, the icon group and the string table that SetString made. Offsets 12 and 14 are the
    // two entry counts that end the 16-byte header of the root directory.
    EXPECT_EQ(GetU16(section, 14), 3);  // three id types
    // Twenty bytes hold the root header and half of its first 8-byte entry: a cut section must be
    // refused, not read past its end.
    EXPECT_FALSE(parsed.Parse(Bytes(section.begin(), section.begin() + 20), rva, &error));
}

// String resources are stored in blocks of 16, so a block can only be dropped once nothing in it
// is left. With each key in a block of its own, clearing one key removes exactly one block.
TEST(StringTableTest, KeysShareNoBlockAndEmptyTextsRemoveTheBlock) {
    ResourceTree tree;
    SetString(&tree, id::JvmPath, u"a");
    SetString(&tree, id::JvmOptions, u"b");
    EXPECT_EQ(tree.types()[ResourceName::Id(rt::kString)].size(), 2u);
    EXPECT_EQ(GetString(tree, id::JvmPath).value(), "a");
    // An empty text means no text: the lookup then gives no value rather than "", and the block
    // count falls from 2 to 1 while the one of JvmOptions stays.
    SetString(&tree, id::JvmPath, u"");
    EXPECT_FALSE(GetString(tree, id::JvmPath).has_value());
    EXPECT_EQ(tree.types()[ResourceName::Id(rt::kString)].size(), 1u);
    std::u16string wide;
    // The umlaut and the sharp s take two bytes each in UTF-8 and the euro sign three, so both
    // lengths are converted there and back.
    ASSERT_TRUE(Utf8ToUtf16("Grüße €", &wide));
    SetString(&tree, id::SplashText, wide);
    EXPECT_EQ(GetString(tree, id::SplashText).value(), "Grüße €");
    // 0xC3 opens a two-byte sequence that ends here too early, and 0xFF occurs nowhere in UTF-8.
    // Both must fail instead of giving a replacement character.
    EXPECT_FALSE(Utf8ToUtf16("\xC3", &wide));
    EXPECT_FALSE(Utf8ToUtf16("\xFF", &wide));
}

TEST(ResourceFilesTest, SplashAndIconAreChecked) {
    ResourceTree tree;
    std::string error;
    // A 14-byte file header, a 40-byte info header and 4 bytes of pixels. A bitmap resource has no
    // file header, which is why 44 of these 58 bytes are stored further down.
    Bytes bmp(14 + 40 + 4, 0);
    bmp[0] = 'B';
    bmp[1] = 'M';
    // Offset 10 holds where the pixels start, 14 + 40 = 54; offset 14 is the first field of the
    // info header, its own size.
    SetU32(&bmp, 10, 54);
    SetU32(&bmp, 14, 40);
    EXPECT_TRUE(SetSplash(&tree, bmp, &error)) << error;
    EXPECT_EQ(tree.Find(ResourceName::Id(rt::kBitmap), ResourceName::Id(kSplashBitmapId))->bytes.size(), 44u);
    SetU32(&bmp, 14 + 16, 1);  // RLE8
    EXPECT_FALSE(SetSplash(&tree, bmp, &error));
    EXPECT_NE(error.find("uncompressed"), std::string::npos);
    EXPECT_FALSE(SetSplash(&tree, Bytes{'P', 'K', 3, 4}, &error));

    // An icon file's header: reserved 0, type 1 for icons, one image. The entry after it gives 16
    // x 16 pixels, 1 plane and 32 bits, then the image's size 4 and its offset 22, which is 6 +
    // 16, right behind the entry.
    Bytes ico = {0, 0, 1, 0, 1, 0};
    Bytes entry = {16, 16, 0, 0, 1, 0, 32, 0};
    ico.insert(ico.end(), entry.begin(), entry.end());
    PutU32(&ico, 4);
    PutU32(&ico, 22);
    PutU32(&ico, 0xAABBCCDD);
    EXPECT_TRUE(SetIcon(&tree, ico, &error)) << error;
    const ResourceData* group = tree.Find(ResourceName::Id(rt::kGroupIcon), ResourceName::String("MAINICON"));
    ASSERT_NE(group, nullptr);
    // In the resource form an entry ends with the 2-byte id of an icon resource instead of the
    // 4-byte file offset, so it shrinks from 16 to 14 bytes.
    EXPECT_EQ(group->bytes.size(), 6u + 14u);
    // The id is the last field of the first entry, at 6 + 12 = 18. Following it to the icon
    // resource proves that group and image belong together.
    const std::uint16_t image_id = GetU16(group->bytes, 18);
    EXPECT_EQ(tree.Find(ResourceName::Id(rt::kIcon), ResourceName::Id(image_id))->bytes.size(), 4u);
    // Setting it again replaces the images instead of piling them up.
    EXPECT_TRUE(SetIcon(&tree, ico, &error));
    EXPECT_EQ(tree.types()[ResourceName::Id(rt::kIcon)].size(), 1u);
    EXPECT_FALSE(SetIcon(&tree, Bytes{'B', 'M', 0, 0, 0, 0}, &error));
    // In the file, too, the last field of the entry lies at 18. The file is only 26 bytes long, so
    // an image at 400 cannot be read.
    SetU32(&ico, 18, 400);  // image beyond the file
    EXPECT_FALSE(SetIcon(&tree, ico, &error));
}

TEST(VersionInfoTest, StringsReadBack) {
    VersionFields f{"Demo App", "1.2.3.4", "Veltrix", "A demo", "(c) 2026"};
    const Bytes block = BuildVersionInfo(f);
    // The first word of a version block is its length including all nested blocks, so it must
    // equal the size of the whole buffer.
    EXPECT_EQ(GetU16(block, 0), block.size());
    EXPECT_EQ(GetU32(block, 40), 0xFEEF04BDu);  // fixed info after the 6+32-byte key, padded
    // Each version part takes 16 bits, two to a 32-bit word with the earlier part on top: 1.2
    // becomes 1 << 16 | 2.
    EXPECT_EQ(GetU32(block, 48), 0x00010002u);  // 1.2
    EXPECT_EQ(GetU32(block, 52), 0x00030004u);  // .3.4
    const auto strings = ReadVersionStrings(block);
    ASSERT_EQ(strings.size(), 6u);
    EXPECT_EQ(strings[0], std::make_pair(std::string("CompanyName"), std::string("Veltrix")));
    EXPECT_EQ(strings[4], std::make_pair(std::string("ProductName"), std::string("Demo App")));
    EXPECT_EQ(strings[5], std::make_pair(std::string("ProductVersion"), std::string("1.2.3.4")));
}

// Limits are probed on both sides, such as 255 and 256 characters for a class name. The accepted
// JvmPath is 23 + 780 = 803 bytes long, so its limit of 780 applies to one entry between
// semicolons, not to the list. JvmOptions ends at 65535 units because a string resource stores its
// length in 16 bits. In messages %% stands for a percent sign and does not count as the one %s
// allowed.
TEST(PackConfigTest, ValueChecks) {
    const struct {
        const char* key;
        std::string value;
        const char* problem;  // a part of the refusal; nullptr: accepted
    } cases[] = {
        {"MsgFileAccess", "Cannot open %s", nullptr},
        {"MsgAlreadyRunning", "Already running.", nullptr},
        {"MsgFileAccess", "%d files", "other than %s"},
        {"MsgFileAccess", "%s and %s", "more than one %s"},
        {"MsgFileAccess", "100%", "write %% for a '%'"},
        {"MsgFileAccess", "50%% off, see http://x/a%%20b: %s", nullptr},
        {"MsgFileAccess", std::string(4096, 'm'), "4095 bytes"},
        {"MainClass", std::string(256, 'a'), "longer than 255"},
        {"MainClass", std::string(255, 'a'), nullptr},
        {"MainClass", "com.example.Main", nullptr},
        {"MainClass", "com.ex$ample._Main2", nullptr},
        {"MainClass", "Main.class", "without .class"},
        {"MainClass", "com/example/Main", "holds '/'"},
        {"MainClass", "com.example Main", "holds ' '"},
        {"MainClass", "\"Main\"", "holds '\"'"},
        {"MainClass", "com..Main", "empty part"},
        {"MainClass", "com.1st.Main", "starting with a digit"},
        {"MainClass", "Main.", "ends with a dot"},
        {"ServiceName", "..\\Tcpip", "path separator"},
        {"ServiceName", std::string(256, 's'), nullptr},
        {"ServiceName", std::string(257, 's'), "256 characters"},
        {"JvmPath", "jre\\bin\\server\\jvm.dll;" + std::string(780, 'p'), nullptr},
        {"JvmPath", "jre\\bin\\server\\jvm.dll;" + std::string(781, 'p'), "780 bytes"},
        {"JvmPathh", "x", "unknown key"},
        {"JvmOptions", "-Xmx1g %JAVA_HOME%", nullptr},
        {"JvmOptions", "-Da=b\tc", "control character (code 9)"},
        {"JvmOptions", std::string("-Da=b\x1b[2J"), "control character (code 27)"},
        {"JvmOptions", std::string(65535, 'x'), nullptr},
        {"JvmOptions", std::string(65536, 'x'), "65535 UTF-16 units"},
        {"JvmSearchOrder", "012345678", nullptr},
        {"JvmSearchOrder", "019", "holds '9'"},
        {"JvmSearchOrder", "0 1", "holds ' '"},
        {"MinJavaVersion", "17", nullptr},
        {"MinJavaVersion", "seventeen", "not a Java release"},
        {"RemoveTempFiles", "false", nullptr},
        {"RemoveTempFiles", "No", nullptr},
        {"RemoveTempFiles", "ON", nullptr},
        {"RemoveTempFiles", "", "a flag is 1, true"},
        {"RemoveTempFiles", "maybe", "a flag is 1, true"},
        {"PriorityClass", "0", nullptr},
        {"PriorityClass", "-1", nullptr},
        {"PriorityClass", "", "0 (real-time)"},
        {"PriorityClass", "6", "-1 (as started)"},
        {"PriorityClass", "high", "1 (high)"},
        {"StdoutMode", "2", nullptr},
        {"StdoutMode", "3", "2 (captured"},
        {"SplashSeconds", "86400", nullptr},
        {"SplashSeconds", "-5", "from 0 (none)"},
        {"SplashSeconds", "5s", "from 0 (none)"},
    };
    // An accepted value must give an empty problem. For a refused one only a part of the text is
    // compared, enough to tell that the right rule refused it. Values are cut to 40 characters in
    // the output, as some are 64 KiB long.
    for (const auto& c : cases) {
        const std::string problem = CheckConfigValue(c.key, c.value);
        if (c.problem == nullptr)
            EXPECT_EQ(problem, "") << c.key << " = " << c.value.substr(0, 40);
        else
            EXPECT_NE(problem.find(c.problem), std::string::npos)
                << c.key << " = " << c.value.substr(0, 40) << " gave: " << problem;
    }
}

TEST(PackConfigTest, VersionTexts) {
    // One to four parts are allowed, each at most 65535, because the version block has 16 bits for
    // each; 70000 in the list below breaks that.
    for (const char* good : {"1", "1.2", "1.2.3.4", "65535.0.0.65535"}) EXPECT_EQ(CheckVersionText(good), "") << good;
    // The last one held a number too large for a long (found by the fuzzer).
    for (const char* bad : {"", "1.", ".1", "1..2", "1.2.3.4.5", "70000.1.2.3", "abc", "1.2a",
                            "1888888888888888888888888888888888888"})
        EXPECT_NE(CheckVersionText(bad), "") << bad;
}

TEST(PackConfigTest, FlagsAreStoredAsTheLauncherReadsThem) {
    // The launcher takes any text not starting with '0' as true.
    for (const char* word : {"1", "true", "Yes", "on"}) EXPECT_EQ(StoredConfigText("AllowMultipleInstances", word), "1");
    // Stored as typed, "FALSE", "no" and "Off" would count as true, as none starts with '0'. They
    // have to be turned into "0" here.
    for (const char* word : {"0", "FALSE", "no", "Off"})
        EXPECT_EQ(StoredConfigText("AllowMultipleInstances", word), "0");
    // A Java version is packed like a file version, 1 in the high and 8 in the low 16 bits, and
    // stored as hexadecimal text.
    EXPECT_EQ(StoredConfigText("MinJavaVersion", "1.8"), "0x00010008");
    // The word is only translated for flag keys; here "true" is ordinary text and stays as it is.
    EXPECT_EQ(StoredConfigText("JvmOptions", "true"), "true");
}

}  // namespace
}  // namespace veltrix::packer

namespace veltrix::packer {
namespace {

TEST(PeOutputTest, PiecewiseChecksumEqualsTheWholeImagesChecksum) {
    // An odd-sized blob between 8-aligned offsets, zero gaps and padding:
    // the checksum over the pieces must be that of the flattened image.
    const Bytes blob_a = {1, 2, 3, 4, 5, 6, 7}, blob_b(9001, 0xAB);
    ResourceSection section;
    section.tables = Bytes(24, 0x11);
    section.blobs = {{24, blob_a}, {32, blob_b}};
    section.size = 32 + blob_b.size();
    PeOutput output;
    output.head = Bytes(0x1000, 0x22);
    // A value other than zero is needed here: with zeros the test would pass even if the field
    // were summed.
    SetU32(&output.head, 0x40, 0xDEADBEEF);  // the checksum field counts as zero
    output.resources = &section;
    // The section is 32 + 9001 = 9033 bytes, so 3255 bytes of padding bring it to 0x3000. The
    // padding starts at an odd offset, while the tail is back on an even one.
    output.padding = 0x3000 - section.size;
    output.tail = Bytes(0x1000, 0x33);
    Bytes flat = output.head;
    const Bytes resources = section.Flatten();
    // Fatal on a mismatch, because the lines below index into the buffer up to byte 31.
    ASSERT_EQ(resources.size(), section.size);
    EXPECT_EQ(Bytes(resources.begin() + 24, resources.begin() + 31), blob_a);
    // Blob a ends at 30 and blob b starts at 32; the byte between belongs to neither and must come
    // out as zero.
    EXPECT_EQ(resources[31], 0);
    // The reference image is put together in file order: head, resources, zero padding, tail.
    // Size, checksum and written bytes are all measured against it.
    flat.insert(flat.end(), resources.begin(), resources.end());
    flat.resize(flat.size() + output.padding, 0);
    flat.insert(flat.end(), output.tail.begin(), output.tail.end());
    EXPECT_EQ(output.size(), flat.size());
    EXPECT_EQ(output.Checksum(0x40), PeImage::Checksum(flat, 0x40));
    std::ostringstream written;
    ASSERT_TRUE(output.Write(written));
    EXPECT_EQ(written.str(), std::string(flat.begin(), flat.end()));
}

TEST(PeOutputTest, PiecesAtOddOffsetsGiveTheWholeImagesChecksum) {
    // A container's pieces lie back to back: after an odd-sized piece the
    // next starts at an odd offset, and its words straddle the two.
    const Bytes header = {1, 2, 3}, archive = {0xFE, 0xFF, 0x10, 0x20, 0x30}, next(1001, 0xC3);
    ResourceSection section;
    section.tables = Bytes(16, 0x44);
    // The pieces fill 16 to 18, 19 to 23 and 24 onwards without a gap. The word at 18 is made of
    // the header's 3 and the archive's 0xFE, giving 0xFE03; summing the archive by itself would
    // put 0xFE into the low byte instead.
    section.blobs = {{16, header}, {19, archive}, {24, next}};
    section.size = 24 + next.size();
    PeOutput output;
    output.head = Bytes(0x200, 0x55);
    output.resources = &section;
    output.padding = 0x600 - section.size;
    output.tail = Bytes(0x200, 0x66);
    Bytes flat = output.head;
    const Bytes resources = section.Flatten();
    flat.insert(flat.end(), resources.begin(), resources.end());
    flat.resize(flat.size() + output.padding, 0);
    flat.insert(flat.end(), output.tail.begin(), output.tail.end());
    EXPECT_EQ(output.Checksum(0x40), PeImage::Checksum(flat, 0x40));
}

TEST(PeOutputTest, ChecksumOfAKnownImage) {
    // Words 0x0201 + 0x0403 (the field at 4..7 is skipped) + length 8.
    const Bytes image = {1, 2, 3, 4, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(PeImage::Checksum(image, 4), 0x0201u + 0x0403u + 8u);
    // Carries fold back into the low 16 bits.
    const Bytes carry = {0xFF, 0xFF, 0x02, 0x00, 0, 0, 0, 0};
    // 0xFFFF + 0x0002 = 0x10001, and adding the carry to the low half gives 0x0002. The file
    // length comes on top of the folded sum.
    EXPECT_EQ(PeImage::Checksum(carry, 4), 0x0002u + 8u);
}

}  // namespace
}  // namespace veltrix::packer

namespace veltrix::packer {
namespace {

TEST(ZipReaderTest, ManifestMainClass) {
    EXPECT_EQ(ManifestMainClass("Manifest-Version: 1.0\r\nMain-Class: com.example.Main\r\n\r\n"),
              std::optional<std::string>("com.example.Main"));
    // Continuation lines (72-byte lines in real manifests) are joined.
    EXPECT_EQ(ManifestMainClass("Main-Class: com.example.very.long.packa\n ge.Main\n"),
              std::optional<std::string>("com.example.very.long.package.Main"));
    // The attribute name matches in any case, and blanks around the value are dropped.
    EXPECT_EQ(ManifestMainClass("main-class:  a.B  \n"), std::optional<std::string>("a.B"));
    // The name has to match from the start of the line; ending in Main-Class is not enough.
    EXPECT_EQ(ManifestMainClass("Manifest-Version: 1.0\nX-Main-Class: a.B\n"), std::nullopt);
    // An attribute without a value counts as absent, so callers get no empty class name.
    EXPECT_EQ(ManifestMainClass("Main-Class:\n"), std::nullopt);
}

TEST(ZipReaderTest, NotAZipSaysNothing) {
    JarFacts facts;
    const std::string junk(100, 'x');
    EXPECT_FALSE(ReadJar(reinterpret_cast<const std::uint8_t*>(junk.data()), junk.size(), &facts));
    // An end record whose directory lies outside the file.
    std::string fake(22, '\0');
    // A bare 22-byte end record: its signature, a total of one entry at offset 10 and the
    // directory's position at offset 16. The signature is right, so only checking position 100
    // against the 22 bytes can refuse it.
    fake[0] = 'P', fake[1] = 'K', fake[2] = 5, fake[3] = 6, fake[10] = 1, fake[16] = 100;
    EXPECT_FALSE(ReadJar(reinterpret_cast<const std::uint8_t*>(fake.data()), fake.size(), &facts));
}

}  // namespace
}  // namespace veltrix::packer
