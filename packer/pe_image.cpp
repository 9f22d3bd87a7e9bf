/*
 * Parses a PE image and builds a copy of it with a new resource section. Loading checks the
 * headers and records their offsets and the section list; the other PeImage methods rely on those,
 * so a load has to succeed before they are called. Rewriting leaves the loaded image untouched and
 * fills a PeOutput: new headers with the earlier sections, a reference to the resources, a padding
 * count and the later sections. Its size, checksum and writing all go by these pieces.
 */
#include "pe_image.h"

#include "resource_tree.h"

#include <algorithm>
#include <cstring>

namespace veltrix::packer {

void PadTo(Bytes* b, std::size_t alignment) {
    while (b->size() % alignment != 0) b->push_back(0);
}

namespace {

// Indices into the table of data directories. Parse refuses an image with fewer than 6 entries, so
// the highest index here, 5, is present; a constant above it needs a higher limit there.
constexpr int kResourceDirectory = 2;
constexpr int kSecurityDirectory = 4;
constexpr int kBaseRelocationDirectory = 5;

// Alignment must not be zero, and value + alignment - 1 has to fit 32 bits. 0x1234 to 0x1000 gives
// 0x2233 / 0x1000 = 2, hence 0x2000; an exact multiple stays as it is.
std::uint32_t AlignUp(std::uint32_t value, std::uint32_t alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

}  // namespace

std::uint32_t PeImage::Read32(std::size_t offset) const { return GetU32(bytes_, offset); }

bool PeImage::Load(Bytes bytes, std::string* error) {
    owned_ = std::move(bytes);
    keep_.reset();
    bytes_ = ByteView(owned_);
    return Parse(error);
}

bool PeImage::Load(ByteView bytes, std::shared_ptr<const void> keep, std::string* error) {
    owned_.clear();
    // No copy is made here: keep has to own the memory behind bytes, and holding it keeps the view
    // valid.
    keep_ = std::move(keep);
    bytes_ = bytes;
    return Parse(error);
}

bool PeImage::Parse(std::string* error) {
    sections_.clear();
    auto fail = [error](const char* what) {
        *error = what;
        return false;
    };
    if (bytes_.size() < 0x40 || bytes_[0] != 'M' || bytes_[1] != 'Z') return fail("not a PE file (no MZ header)");
    const std::uint32_t pe = Read32(0x3C);
    // 24 is the 4-byte signature plus the 20-byte COFF header. Subtracting from the size, which is
    // at least 0x40, cannot wrap, whereas pe + 24 could for a huge pe.
    if (pe > bytes_.size() - 24 || std::memcmp(&bytes_[pe], "PE\0\0", 4) != 0)
        return fail("not a PE file (no PE signature)");
    coff_ = pe + 4;
    const std::uint16_t section_count = GetU16(bytes_, coff_ + 2);
    const std::uint16_t optional_size = GetU16(bytes_, coff_ + 16);
    optional_ = coff_ + 20;
    if (optional_ + optional_size > bytes_.size() || optional_size < 96) return fail("truncated PE optional header");
    const std::uint16_t magic = GetU16(bytes_, optional_);
    if (magic != 0x10B && magic != 0x20B) return fail("unknown PE optional header");
    pe32_plus_ = magic == 0x20B;
    const std::size_t count_offset = optional_ + (pe32_plus_ ? 108 : 92);
    if (count_offset + 4 > optional_ + optional_size) return fail("truncated PE optional header");
    directory_count_ = Read32(count_offset);
    if (directory_count_ < 6 || count_offset + 4 + directory_count_ * 8 > optional_ + optional_size)
        return fail("PE image without the data directories it needs");
    section_table_ = optional_ + optional_size;
    if (section_table_ + section_count * 40u > bytes_.size()) return fail("truncated PE section table");
    // Every header field the writer relies on is checked here, before use.
    const std::uint32_t section_alignment = Read32(optional_ + 32), file_alignment = Read32(optional_ + 36);
    auto power_of_two = [](std::uint32_t v) { return v != 0 && (v & (v - 1)) == 0; };
    if (!power_of_two(file_alignment) || file_alignment < 512 || file_alignment > 0x10000 ||
        !power_of_two(section_alignment) || section_alignment < file_alignment)
        return fail("PE header with an impossible section or file alignment");
    // WithResources copies this many header bytes and then patches the section table inside the
    // copy, so the size must lie within the file and reach past the last section entry.
    const std::uint32_t header_size = Read32(optional_ + 60);
    if (header_size > bytes_.size() || header_size < section_table_ + section_count * 40u)
        return fail("PE header size (SizeOfHeaders) does not fit the file");
    for (std::uint16_t i = 0; i < section_count; ++i) {
        const std::size_t at = section_table_ + i * 40u;
        Section s;
        s.name.assign(reinterpret_cast<const char*>(&bytes_[at]),
                      strnlen(reinterpret_cast<const char*>(&bytes_[at]), 8));
        s.virtual_size = Read32(at + 8);
        s.virtual_address = Read32(at + 12);
        s.raw_size = Read32(at + 16);
        s.raw_pointer = Read32(at + 20);
        s.characteristics = Read32(at + 36);
        // Comparing with the remaining size avoids the 32-bit sum raw_pointer + raw_size, which
        // could wrap. A section without file data is exempt.
        if (s.raw_size != 0 && (s.raw_pointer > bytes_.size() || s.raw_size > bytes_.size() - s.raw_pointer))
            return fail("PE section runs past the end of the file");
        sections_.push_back(s);
    }
    // ResourceBytes takes the first section at this address and WithResources the last, so with
    // two of them one section would be read and the other replaced.
    const std::uint32_t resources = ResourceRva();
    if (resources != 0 && std::count_if(sections_.begin(), sections_.end(),
                                        [resources](const Section& s) { return s.virtual_address == resources; }) > 1)
        return fail("two PE sections start at the resource address");
    return true;
}

std::uint16_t PeImage::machine() const { return GetU16(bytes_, coff_); }
std::uint16_t PeImage::subsystem() const { return GetU16(bytes_, optional_ + 68); }

std::uint32_t PeImage::DataDirectoryOffset(int index) const {
    return static_cast<std::uint32_t>(optional_ + (pe32_plus_ ? 112 : 96) + 8u * static_cast<unsigned>(index));
}

std::uint32_t PeImage::ResourceRva() const { return Read32(DataDirectoryOffset(kResourceDirectory)); }

ByteView PeImage::CertificateTable() const {
    // Unlike the other directories, this one holds a file offset instead of a virtual address, so
    // it can index the bytes directly.
    const std::uint32_t offset = Read32(DataDirectoryOffset(kSecurityDirectory));
    const std::uint32_t size = Read32(DataDirectoryOffset(kSecurityDirectory) + 4);
    if (offset == 0 || size == 0 || offset > bytes_.size() || size > bytes_.size() - offset) return ByteView();
    return ByteView(bytes_.data() + offset, size);
}

ByteView PeImage::ResourceBytes(std::uint32_t* rva) const {
    *rva = ResourceRva();
    for (const Section& s : sections_) {
        if (s.virtual_address == *rva && *rva != 0) {
            // The file size of a section is usually rounded up, so the smaller of the two sizes
            // leaves out padding: raw 0x600 with virtual 0x5A4 gives 0x5A4. With a virtual size of
            // 0 the raw size is used.
            const std::uint32_t size = s.raw_size < s.virtual_size || s.virtual_size == 0 ? s.raw_size : s.virtual_size;
            return ByteView(bytes_.data() + s.raw_pointer, size);
        }
    }
    return ByteView();
}

void PeImage::WriteSectionTable(Bytes* head, const std::vector<Section>& layout, std::size_t moved_from) const {
    for (std::size_t i = 0; i < layout.size(); ++i) {
        const std::size_t at = section_table_ + i * 40;
        SetU32(head, at + 8, layout[i].virtual_size);
        SetU32(head, at + 12, layout[i].virtual_address);
        SetU32(head, at + 16, layout[i].raw_size);
        SetU32(head, at + 20, layout[i].raw_pointer);
    }
    // Relocations moved with their section.
    const std::uint32_t relocations = Read32(DataDirectoryOffset(kBaseRelocationDirectory));
    for (std::size_t i = moved_from + 1; i < layout.size(); ++i) {
        const Section& old = sections_[i];
        // The directory keeps its distance from the start of its section: 0x9010 in a section
        // moved from 0x9000 to 0x18000 becomes 0x18010. The old values come from the loaded image,
        // not from head.
        if (relocations >= old.virtual_address && relocations < old.virtual_address + old.virtual_size)
            SetU32(head, DataDirectoryOffset(kBaseRelocationDirectory),
                   relocations - old.virtual_address + layout[i].virtual_address);
    }
}

bool PeImage::WithResources(const ResourceSection& resources, PeOutput* out, std::string* error) const {
    const std::uint32_t rva = ResourceRva();
    std::size_t index = sections_.size();
    for (std::size_t i = 0; i < sections_.size(); ++i)
        if (sections_[i].virtual_address == rva && rva != 0) index = i;
    if (index == sections_.size()) {
        *error = "the stub has no resource section of its own";
        return false;
    }
    // Growing resources shift the sections behind them to new virtual addresses. Relocation data
    // can move because it is found through its directory entry, which WriteSectionTable updates;
    // references into any other section would go stale.
    for (std::size_t i = index + 1; i < sections_.size(); ++i) {
        if (sections_[i].name != ".reloc") {
            *error = "the stub has a section after its resources that cannot be moved: " + sections_[i].name;
            return false;
        }
    }
    const std::uint32_t section_alignment = Read32(optional_ + 32);
    // Sections are laid out on page boundaries in the file, so the loader
    // can map the image (and a large archive container) page by page on
    // demand instead of reading every section in whole at each start.
    const std::uint32_t file_alignment = std::max(Read32(optional_ + 36), std::min(section_alignment, 0x1000u));
    const std::uint32_t headers = AlignUp(Read32(optional_ + 60), file_alignment);

    // The output is head (headers and the sections before the resources),
    // the resources themselves, zero padding, and tail (the sections after
    // them): a large container is never copied into one more buffer.
    std::vector<Section> layout = sections_;
    Bytes& head = out->head;
    Bytes& tail = out->tail;
    // Only the original header size is copied; past it the stub may already hold section data, and
    // the gap up to the new size must be zeros.
    head.assign(bytes_.begin(), bytes_.begin() + Read32(optional_ + 60));
    head.resize(headers, 0);
    tail.clear();
    std::uint32_t position = headers;
    std::uint32_t code_size = 0, data_size = 0;
    for (std::size_t i = 0; i < layout.size(); ++i) {
        Section& s = layout[i];
        const Section& old = sections_[i];
        if (i == index) s.virtual_size = static_cast<std::uint32_t>(resources.size);
        // Uses the entry before it as already updated, so the loop has to run in ascending order.
        // Resources of 0x12345 bytes at 0x5000 end at 0x17345, and with an alignment of 0x1000 the
        // next section goes to 0x18000.
        if (i > index)
            s.virtual_address = AlignUp(layout[i - 1].virtual_address + layout[i - 1].virtual_size, section_alignment);
        // A section without file data takes no room in the output, but it must have its new
        // virtual address first. The resource section goes on even if the stub's held no data.
        if (old.raw_size == 0 && i != index) continue;
        s.raw_pointer = position;
        if (i == index) {
            s.raw_size = AlignUp(static_cast<std::uint32_t>(resources.size), file_alignment);
            // Only the address is kept, so resources has to outlive out. For 0x12345 bytes at an
            // alignment of 0x1000, raw_size is 0x13000 and the padding 0xCBB.
            out->resources = &resources;
            out->padding = s.raw_size - resources.size;
        } else {
            Bytes& piece = i < index ? head : tail;
            piece.insert(piece.end(), bytes_.begin() + old.raw_pointer,
                         bytes_.begin() + old.raw_pointer + old.raw_size);
            s.raw_size = AlignUp(old.raw_size, file_alignment);
            piece.resize(piece.size() + (s.raw_size - old.raw_size), 0);
        }
        position += s.raw_size;
        if (s.characteristics & 0x20) code_size += s.raw_size;  // IMAGE_SCN_CNT_CODE
        if (s.characteristics & 0x40) data_size += s.raw_size;  // IMAGE_SCN_CNT_INITIALIZED_DATA
    }
    SetU32(&head, optional_ + 4, code_size);
    SetU32(&head, optional_ + 8, data_size);
    SetU32(&head, optional_ + 36, file_alignment);
    SetU32(&head, optional_ + 60, headers);
    WriteSectionTable(&head, layout, index);
    SetU32(&head, DataDirectoryOffset(kResourceDirectory) + 4, static_cast<std::uint32_t>(resources.size));
    // Editing invalidates any signature: drop it (users sign after packing).
    SetU32(&head, DataDirectoryOffset(kSecurityDirectory), 0);
    SetU32(&head, DataDirectoryOffset(kSecurityDirectory) + 4, 0);
    SetU32(&head, coff_ + 8, 0);  // no COFF symbol table survives the rewrite
    SetU32(&head, coff_ + 12, 0);
    const Section& last = layout.back();
    SetU32(&head, optional_ + 56, AlignUp(last.virtual_address + last.virtual_size, section_alignment));
    SetU32(&head, optional_ + 64, 0);
    // Has to be the last edit of head, as the sum covers the other header fields.
    SetU32(&head, optional_ + 64, out->Checksum(optional_ + 64));
    return true;
}

namespace {

/// Sum of the little-endian 16-bit words of `n` bytes (a last odd byte
/// counts as a word of its own). The sum is not folded: 64 bits hold it for
/// any size a PE image may have.
std::uint64_t WordSum(const std::uint8_t* p, std::size_t n) {
    std::uint64_t sum = 0;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, p + i, 8);
        sum += (w & 0xFFFF) + ((w >> 16) & 0xFFFF) + ((w >> 32) & 0xFFFF) + (w >> 48);
    }
    for (; i + 2 <= n; i += 2) sum += static_cast<std::uint32_t>(p[i] | p[i + 1] << 8);
    if (i < n) sum += p[i];
    return sum;
}

// Carries above 16 bits are added back until none remain, then the file length is added: 0x2FFFF
// gives 0x10001, then 2, and with a length of 0x400 the result is 0x402.
std::uint32_t FoldChecksum(std::uint64_t sum, std::size_t length) {
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint32_t>(sum + length);
}

}  // namespace

std::size_t PeOutput::size() const { return head.size() + resources->size + padding + tail.size(); }

std::uint32_t PeOutput::Checksum(std::size_t checksum_offset) const {
    // The head has an even length, and the resources with their padding
    // too, so the tail starts on a word boundary. A piece of the resources
    // may start at an odd offset (an archive after an odd-sized one): its
    // words then straddle the pieces, and its sum, folded to 16 bits, is
    // counted with its two bytes swapped (a ones' complement sum is the same
    // however its bytes are grouped, as long as each keeps its place).
    std::uint64_t sum = WordSum(head.data(), head.size()) - GetU16(head, checksum_offset) -
                        GetU16(head, checksum_offset + 2) + WordSum(tail.data(), tail.size());
    std::size_t position = head.size();
    resources->ForEachPiece([&](const std::uint8_t* p, std::size_t n) {
        std::uint64_t piece = WordSum(p, n);
        if (position % 2 != 0) {
            while (piece >> 16) piece = (piece & 0xFFFF) + (piece >> 16);
            // Folding comes first because the swap handles 16 bits: a piece sum of 0x1234 at an
            // odd position counts as 0x3412.
            piece = ((piece & 0xFF) << 8) | (piece >> 8);
        }
        sum += piece;
        position += n;
    });
    return FoldChecksum(sum, size());
}

bool PeOutput::Write(std::ostream& stream) const {
    static const char kZeros[4096] = {};
    stream.write(reinterpret_cast<const char*>(head.data()), static_cast<std::streamsize>(head.size()));
    resources->ForEachPiece([&](const std::uint8_t* p, std::size_t n) {
        stream.write(reinterpret_cast<const char*>(p), static_cast<std::streamsize>(n));
    });
    for (std::size_t left = padding; left > 0;) {
        const std::size_t n = std::min(left, sizeof kZeros);
        stream.write(kZeros, static_cast<std::streamsize>(n));
        left -= n;
    }
    stream.write(reinterpret_cast<const char*>(tail.data()), static_cast<std::streamsize>(tail.size()));
    // A failed write leaves the stream in an error state, so one test at the end covers all of
    // them. The stream is not flushed here, so a later flush or close can still fail.
    return static_cast<bool>(stream);
}

// For an image held in one buffer. Subtracting the field's own two words makes the result
// independent of what the field holds, so a stored checksum can be compared with it.
std::uint32_t PeImage::Checksum(const Bytes& image, std::size_t checksum_offset) {
    const std::uint64_t sum =
        WordSum(image.data(), image.size()) - GetU16(image, checksum_offset) - GetU16(image, checksum_offset + 2);
    return FoldChecksum(sum, image.size());
}

}  // namespace veltrix::packer
