#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "pe_image.h"
#include "resource_tree.h"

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
    SetU32(&output.head, 0x40, 0xDEADBEEF);  // the checksum field counts as zero
    output.resources = &section;
    output.padding = 0x3000 - section.size;
    output.tail = Bytes(0x1000, 0x33);
    Bytes flat = output.head;
    const Bytes resources = section.Flatten();
    ASSERT_EQ(resources.size(), section.size);
    EXPECT_EQ(Bytes(resources.begin() + 24, resources.begin() + 31), blob_a);
    EXPECT_EQ(resources[31], 0);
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
    EXPECT_EQ(PeImage::Checksum(carry, 4), 0x0002u + 8u);
}

}  // namespace
}  // namespace veltrix::packer
