/*
 * Takes resources through a full circle in memory: trees are built into section bytes and parsed
 * back, texts go into string blocks and are read again, and hand-made bitmap, icon and version
 * data are converted and inspected at fixed offsets. Each accepted input is followed by damaged
 * variants of it that have to be refused. The steps of a test reuse one tree, so later counts
 * depend on what earlier calls stored.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "launcher_resources.h"
#include "resource_tree.h"
#include "shared/layout.h"
#include "version_info.h"

namespace veltrix::packer {
namespace {

TEST(ResourceTreeTest, BuildThenParseGivesTheSameTree) {
    ResourceTree tree;
    tree.types()[ResourceName::Id(rt::kRcData)][ResourceName::Id(16000)][1033].bytes = {1, 2, 3};
    tree.types()[ResourceName::Id(rt::kGroupIcon)][ResourceName::String("MAINICON")][1033].bytes = {4};
    tree.types()[ResourceName::String("CUSTOM")][ResourceName::Id(7)][0].bytes = Bytes(100, 9);
    SetString(&tree, id::MsgNoJre, u"No Java here");
    // Build writes image-relative addresses into the data entries, and Parse subtracts the same
    // base to find the bytes; with two different bases the data would not be found.
    const std::uint32_t rva = 0x3F000;
    const Bytes section = tree.Build(rva);
    ResourceTree parsed;
    std::string error;
    ASSERT_TRUE(parsed.Parse(section, rva, &error)) << error;
    EXPECT_EQ(parsed.types().size(), tree.types().size());
    for (const auto& [type, names] : tree.types())
        for (const auto& [name, languages] : names)
            for (const auto& [lang, data] : languages) {
                // Looked up by the original keys, so a numeric name that came back as text, or
                // under another language, would throw here.
                const auto& got = parsed.types().at(type).at(name).at(lang);
                EXPECT_EQ(got.bytes, data.bytes) << type.Describe() << "/" << name.Describe();
            }
    EXPECT_EQ(GetString(parsed, id::MsgNoJre).value(), "No Java here");
    // Named entries come first in a directory, as the loader's search expects.
    EXPECT_EQ(GetU16(section, 12), 1);  // one named type
    EXPECT_EQ(GetU16(section, 14), 3);  // three id types
    // The cut falls inside the first directory entry, 4 bytes after the 16-byte header.
    EXPECT_FALSE(parsed.Parse(Bytes(section.begin(), section.begin() + 20), rva, &error));
}

TEST(StringTableTest, KeysShareNoBlockAndEmptyTextsRemoveTheBlock) {
    ResourceTree tree;
    SetString(&tree, id::JvmPath, u"a");
    SetString(&tree, id::JvmOptions, u"b");
    // Two blocks for two texts show that the keys' ids lie in different groups of 16.
    EXPECT_EQ(tree.types()[ResourceName::Id(rt::kString)].size(), 2u);
    EXPECT_EQ(GetString(tree, id::JvmPath).value(), "a");
    SetString(&tree, id::JvmPath, u"");
    EXPECT_FALSE(GetString(tree, id::JvmPath).has_value());
    EXPECT_EQ(tree.types()[ResourceName::Id(rt::kString)].size(), 1u);
    std::u16string wide;
    ASSERT_TRUE(Utf8ToUtf16("Grüße €", &wide));
    SetString(&tree, id::SplashText, wide);
    EXPECT_EQ(GetString(tree, id::SplashText).value(), "Grüße €");
    // A lead byte without its second byte, then a byte that UTF-8 does not use at all.
    EXPECT_FALSE(Utf8ToUtf16("\xC3", &wide));
    EXPECT_FALSE(Utf8ToUtf16("\xFF", &wide));
}

TEST(ResourceFilesTest, SplashAndIconAreChecked) {
    ResourceTree tree;
    std::string error;
    Bytes bmp(14 + 40 + 4, 0);
    bmp[0] = 'B';
    bmp[1] = 'M';
    SetU32(&bmp, 10, 54);
    SetU32(&bmp, 14, 40);
    // Offsets 4, 8 and 14 of the info header are width, height and bits per pixel. A row of 3
    // bytes is padded to a multiple of 4, so the 4 bytes after the headers are just the pixels
    // this size needs.
    SetU32(&bmp, 14 + 4, 1);  // 1 x 1 pixel, 24 bits: one padded row of 4 bytes
    SetU32(&bmp, 14 + 8, 1);
    SetU16(&bmp, 14 + 14, 24);
    EXPECT_TRUE(SetSplash(&tree, bmp, &error)) << error;
    EXPECT_EQ(tree.Find(ResourceName::Id(rt::kBitmap), ResourceName::Id(kSplashBitmapId))->bytes.size(), 44u);
    SetU32(&bmp, 14 + 16, 1);  // RLE8
    EXPECT_FALSE(SetSplash(&tree, bmp, &error));
    EXPECT_NE(error.find("uncompressed"), std::string::npos);
    EXPECT_FALSE(SetSplash(&tree, Bytes{'P', 'K', 3, 4}, &error));

    Bytes ico = {0, 0, 1, 0, 1, 0};
    Bytes entry = {16, 16, 0, 0, 1, 0, 32, 0};
    ico.insert(ico.end(), entry.begin(), entry.end());
    // The size of the image, then its offset: the 6-byte header and the 16-byte entry come first,
    // so it starts at 22. It consists of nothing but the 8-byte PNG signature.
    PutU32(&ico, 8);
    PutU32(&ico, 22);
    ico.insert(ico.end(), {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'});  // a PNG image
    EXPECT_TRUE(SetIcon(&tree, ico, &error)) << error;
    const ResourceData* group = tree.Find(ResourceName::Id(rt::kGroupIcon), ResourceName::String("MAINICON"));
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->bytes.size(), 6u + 14u);
    // Each group entry names its image by resource id, in the last 2 of its 14 bytes: 6 + 12 = 18.
    const std::uint16_t image_id = GetU16(group->bytes, 18);
    EXPECT_EQ(tree.Find(ResourceName::Id(rt::kIcon), ResourceName::Id(image_id))->bytes.size(), 8u);
    // Setting it again replaces the images instead of piling them up.
    EXPECT_TRUE(SetIcon(&tree, ico, &error));
    EXPECT_EQ(tree.types()[ResourceName::Id(rt::kIcon)].size(), 1u);
    EXPECT_FALSE(SetIcon(&tree, Bytes{'B', 'M', 0, 0, 0, 0}, &error));
    // Overwrites the offset 22 set above. The file has 30 bytes, so the range 400 to 408 lies
    // outside it.
    SetU32(&ico, 18, 400);  // image beyond the file
    EXPECT_FALSE(SetIcon(&tree, ico, &error));
}

TEST(VersionInfoTest, StringsReadBack) {
    // The last field is left empty, yet six strings are still expected below.
    VersionFields f{"Demo App", "1.2.3.4", "Veltrix", "A demo", "(c) 2026", ""};
    const Bytes block = BuildVersionInfo(f);
    EXPECT_EQ(GetU16(block, 0), block.size());
    EXPECT_EQ(GetU32(block, 40), 0xFEEF04BDu);  // fixed info after the 6+32-byte key, padded
    // High word first: part one in the upper 16 bits, part two in the lower, and the same for
    // parts three and four in the next word.
    EXPECT_EQ(GetU32(block, 48), 0x00010002u);  // 1.2
    EXPECT_EQ(GetU32(block, 52), 0x00030004u);  // .3.4
    const auto strings = ReadVersionStrings(block);
    ASSERT_EQ(strings.size(), 6u);
    EXPECT_EQ(strings[0], std::make_pair(std::string("CompanyName"), std::string("Veltrix")));
    EXPECT_EQ(strings[4], std::make_pair(std::string("ProductName"), std::string("Demo App")));
    EXPECT_EQ(strings[5], std::make_pair(std::string("ProductVersion"), std::string("1.2.3.4")));
}

}  // namespace
}  // namespace veltrix::packer
