/*
 * Feeds hand-made manifest text and byte buffers to the jar reader, checking which main class is
 * found and that malformed archives are refused.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "zip_reader.h"

namespace veltrix::packer {
namespace {

TEST(ZipReaderTest, ManifestMainClass) {
    EXPECT_EQ(ManifestMainClass("Manifest-Version: 1.0\r\nMain-Class: com.example.Main\r\n\r\n"),
              std::optional<std::string>("com.example.Main"));
    // Continuation lines (72-byte lines in real manifests) are joined.
    EXPECT_EQ(ManifestMainClass("Main-Class: com.example.very.long.packa\n ge.Main\n"),
              std::optional<std::string>("com.example.very.long.package.Main"));
    // Header names match in any letter case, and blanks around the value are dropped.
    EXPECT_EQ(ManifestMainClass("main-class:  a.B  \n"), std::optional<std::string>("a.B"));
    EXPECT_EQ(ManifestMainClass("Manifest-Version: 1.0\nX-Main-Class: a.B\n"), std::nullopt);
    // An empty value counts as no main class, not as an empty string.
    EXPECT_EQ(ManifestMainClass("Main-Class:\n"), std::nullopt);
}

TEST(ZipReaderTest, NotAZipSaysNothing) {
    JarFacts facts;
    const std::string junk(100, 'x');
    EXPECT_FALSE(ReadJar(reinterpret_cast<const std::uint8_t*>(junk.data()), junk.size(), &facts));
    // An end record whose directory lies outside the file.
    std::string fake(22, '\0');
    // Bytes 10 and 16 begin the little-endian entry count and directory offset: one entry at
    // offset 100, past the 22-byte end.
    fake[0] = 'P', fake[1] = 'K', fake[2] = 5, fake[3] = 6, fake[10] = 1, fake[16] = 100;
    EXPECT_FALSE(ReadJar(reinterpret_cast<const std::uint8_t*>(fake.data()), fake.size(), &facts));
}

}  // namespace
}  // namespace veltrix::packer
