// The resource tree of a PE image (type, name, language, data), read from a
// resource section and laid out again for a given RVA.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>
#include <map>
#include <string>

#include "bytes.h"

namespace veltrix::packer {

/// A resource type or name: a 16-bit id or a UTF-16 string.
struct ResourceName {
    bool is_string = false;
    std::uint16_t id = 0;
    std::u16string text;

    static ResourceName Id(std::uint16_t id) { return {false, id, {}}; }
    static ResourceName String(const std::string& ascii);
    /// Named entries sort before ids; names by their upper-case text.
    bool operator<(const ResourceName& other) const;
    bool operator==(const ResourceName& other) const;
    std::string Describe() const;
};

struct ResourceData {
    /// The data, copied; empty when it is large and left in `view` instead.
    Bytes bytes;
    /// Large data read from an image stays where it is (see ResourceTree::Parse).
    ByteView view;
    std::uint32_t code_page = 0;
    /// Data made of several pieces in order (the archive container: each
    /// entry's header, then the archive where it lies); used when not empty.
    std::vector<ByteView> pieces;
    /// The data, wherever it is kept (not for data made of pieces).
    ByteView contents() const { return bytes.empty() && view.data() != nullptr ? view : ByteView(bytes); }
    /// Its size, however it is kept.
    std::size_t size() const;
};

using LanguageMap = std::map<std::uint16_t, ResourceData>;
using NameMap = std::map<ResourceName, LanguageMap>;
using TypeMap = std::map<ResourceName, NameMap>;

namespace rt {
constexpr std::uint16_t kIcon = 3, kBitmap = 2, kString = 6, kRcData = 10, kGroupIcon = 14, kVersion = 16, kDialog = 5,
                        kMessageTable = 11;
}

/// A laid-out resource section: the tables, and the data blobs referred to
/// where they are (each datum at an 8-aligned offset, zeros between; a datum
/// made of pieces is one blob per piece, back to back, so a piece may start
/// at an odd offset). Valid while the tree lives.
struct ResourceSection {
    struct Blob {
        std::size_t offset;
        ByteView bytes;
    };
    Bytes tables;
    std::vector<Blob> blobs;
    std::size_t size = 0;

    /// Visits the section's bytes in order, in pieces, gaps as zeros.
    void ForEachPiece(const std::function<void(const std::uint8_t*, std::size_t)>& visit) const;
    Bytes Flatten() const;
};

class ResourceTree {
public:
    /// Parses a resource section that starts at `rva`; false when it is
    /// malformed. Data of more than kCopyLimit bytes (an archive container, a
    /// large picture) is not copied: the tree then refers to `section`,
    /// which must outlive it.
    bool Parse(ByteView section, std::uint32_t rva, std::string* error);
    static constexpr std::size_t kCopyLimit = 1 << 20;
    /// Lays the tree out as a resource section starting at `rva`.
    ResourceSection Layout(std::uint32_t rva) const;
    /// The same, as one buffer.
    Bytes Build(std::uint32_t rva) const;

    TypeMap& types() { return types_; }
    const TypeMap& types() const { return types_; }
    /// The data of (type, name) in its first language, or null.
    const ResourceData* Find(const ResourceName& type, const ResourceName& name) const;

private:
    TypeMap types_;
};

}  // namespace veltrix::packer
