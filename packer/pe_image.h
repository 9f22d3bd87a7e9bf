// Reading a PE image and writing it back with a new resource section, for
// any host OS: headers, section table, data directories, image size and
// checksum are kept consistent.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "bytes.h"

namespace veltrix::packer {

struct ResourceSection;

struct Section {
    std::string name;
    std::uint32_t virtual_size = 0;
    std::uint32_t virtual_address = 0;
    std::uint32_t raw_size = 0;
    std::uint32_t raw_pointer = 0;
    std::uint32_t characteristics = 0;
};

/// A rewritten image in three pieces: `head` (headers and the sections
/// before the resources), the resources with zero padding, and `tail`.
struct PeOutput {
    Bytes head;
    const ResourceSection* resources = nullptr;
    std::size_t padding = 0;
    Bytes tail;

    std::size_t size() const;
    /// The PE checksum of the whole image (the field at `checksum_offset`
    /// counts as zero).
    std::uint32_t Checksum(std::size_t checksum_offset) const;
    bool Write(std::ostream& stream) const;
};

class PeImage {
public:
    /// Parses `bytes`; false with `error` set when they are not a PE image
    /// this tool can edit.
    bool Load(Bytes bytes, std::string* error);
    /// The same for bytes held elsewhere (a mapped file), kept alive by `keep`.
    bool Load(ByteView bytes, std::shared_ptr<const void> keep, std::string* error);

    bool is_pe32_plus() const { return pe32_plus_; }
    std::uint16_t machine() const;
    std::uint16_t subsystem() const;
    const std::vector<Section>& sections() const { return sections_; }

    /// The resource section's bytes and the RVA they start at; empty when
    /// the image has no resources.
    ByteView ResourceBytes(std::uint32_t* rva) const;
    std::uint32_t ResourceRva() const;
    /// The Authenticode certificate table (the security directory, which
    /// holds a file offset, not an RVA); empty when there is none or it
    /// lies outside the file.
    ByteView CertificateTable() const;

    /// Gives the image with `resources` (laid out for ResourceRva()) as its
    /// resource section, every section on a page boundary in the file.
    /// Sections after it (only .reloc is allowed there) move up; an
    /// Authenticode signature and anything after the last section are
    /// dropped; SizeOfImage and the checksum are recomputed. `out` refers to
    /// `resources`, which must outlive it.
    bool WithResources(const ResourceSection& resources, PeOutput* out, std::string* error) const;

    /// The PE checksum of `image` as the loader computes it.
    static std::uint32_t Checksum(const Bytes& image, std::size_t checksum_offset);

private:
    /// Writes the new section table into `head`, and moves the relocation
    /// directory with its section when it lies after section `moved_from`.
    void WriteSectionTable(Bytes* head, const std::vector<Section>& layout, std::size_t moved_from) const;

    std::uint32_t DataDirectoryOffset(int index) const;
    std::uint32_t Read32(std::size_t offset) const;

    bool Parse(std::string* error);

    Bytes owned_;
    std::shared_ptr<const void> keep_;
    ByteView bytes_;
    bool pe32_plus_ = false;
    std::size_t coff_ = 0;      ///< offset of the COFF file header
    std::size_t optional_ = 0;  ///< offset of the optional header
    std::size_t section_table_ = 0;
    std::uint32_t directory_count_ = 0;
    std::vector<Section> sections_;
};

void PadTo(Bytes* b, std::size_t alignment);

}  // namespace veltrix::packer
