/*
 * Parses a zip held in memory: finds the end record from the back, walks the central directory
 * into ZipMember records and unpacks single members from those. ReadJar drives that path, from
 * ReadZipDirectory through ReadZipMember to ManifestAttribute, and fills a JarFacts.
 * MembersOverlap is a separate test for a caller to run on the same member list. Offsets and
 * lengths found in the zip are compared with the bytes that remain before anything is read through
 * them, so later steps lean on the checks ahead of them.
 */
#include "zip_reader.h"

#include <zlib.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace veltrix::packer {

namespace {

// Little-endian, as zip stores its numbers: bytes 34 12 give 0x1234. Neither reader checks bounds,
// so the caller must already know that 2 or 4 bytes lie at `p`.
std::uint32_t U16(const std::uint8_t* p) { return static_cast<std::uint32_t>(p[0] | p[1] << 8); }
std::uint32_t U32(const std::uint8_t* p) {
    // The casts come before the shifts: a byte of 0x80 or more, shifted left by 24 as a signed
    // int, would not fit.
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

/// A manifest is small; a larger one is not read.
constexpr std::size_t kManifestLimit = 1 << 20;

}  // namespace

std::optional<std::string> ReadZipMember(const std::uint8_t* data, std::size_t size, const ZipMember& member,
                                         std::size_t limit) {
    const std::size_t local = member.local;
    // 30 bytes is the fixed part of a local header. `local > size` is tested first so that the
    // subtraction cannot wrap.
    if (local > size || size - local < 30 || U32(data + local) != 0x04034b50) return std::nullopt;
    // The name and extra lengths come from the local header itself, as its extra field may differ
    // in length from the directory's. With lengths 20 and 4 the data starts 54 bytes after
    // `local`.
    const std::size_t start = local + 30 + U16(data + local + 26) + U16(data + local + 28);
    if (start > size || member.packed > size - start || member.unpacked > limit) return std::nullopt;
    std::string text;
    if (member.method == 0) {
        if (member.packed != member.unpacked) return std::nullopt;
        text.assign(reinterpret_cast<const char*>(data + start), member.packed);
    } else if (member.method == 8) {
        // Grown as the bytes come, never past the size the directory gives:
        // a member that only claims to be large costs only what it holds.
        z_stream stream = {};
        // Negative window bits make zlib expect raw deflate data; a zip member carries no zlib
        // header or trailer.
        if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return std::nullopt;
        stream.next_in = const_cast<Bytef*>(data + start);
        stream.avail_in = member.packed;
        // A member without content skips the loop and counts as finished; its empty text must
        // still match the CRC.
        int result = member.unpacked == 0 ? Z_STREAM_END : Z_OK;
        std::vector<char> buffer(1u << 16);
        while (result == Z_OK) {
            stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
            stream.avail_out = static_cast<uInt>(buffer.size());
            result = inflate(&stream, Z_NO_FLUSH);
            const std::size_t got = buffer.size() - stream.avail_out;
            // `text` never grows past `unpacked`, so the subtraction cannot wrap. With 100 bytes
            // announced and 90 held, a round that yields 11 is refused before it is appended.
            if (got > member.unpacked - text.size()) result = Z_DATA_ERROR;
            if (result == Z_OK || result == Z_STREAM_END) text.append(buffer.data(), got);
        }
        inflateEnd(&stream);
        // Also catches input that runs out early (inflate then returns Z_BUF_ERROR, which ends the
        // loop) and a stream that ends with fewer bytes than announced.
        if (result != Z_STREAM_END || text.size() != member.unpacked) return std::nullopt;
    } else {
        return std::nullopt;
    }
    const uLong crc =
        crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size()));
    if (crc != member.crc) return std::nullopt;
    return text;
}

bool MembersOverlap(const std::uint8_t* data, std::size_t size, const std::vector<ZipMember>& members) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;  // [local header, end of its data)
    for (const ZipMember& member : members) {
        const std::uint64_t local = member.local;
        if (local > size || size - local < 30) return true;
        // Summed in 64 bits, since a 32-bit sum could wrap and hide an overlap.
        spans.emplace_back(local, local + 30 + U16(data + local + 26) + U16(data + local + 28) + member.packed);
    }
    // Once sorted by start, comparing neighbours is enough: if two spans overlap, some adjacent
    // pair does. 0-50 and 40-90 overlap; 0-50 and 50-90 only touch and pass. Two entries that name
    // one local header collide, as a span is at least 30 bytes long.
    std::sort(spans.begin(), spans.end());
    for (std::size_t i = 1; i < spans.size(); ++i)
        if (spans[i].first < spans[i - 1].second) return true;
    return false;
}

bool ReadZipDirectory(const std::uint8_t* data, std::size_t size, std::vector<ZipMember>* members) {
    members->clear();
    if (size < 22) return false;
    // The end record is in the last 64 KiB + 22 bytes (its comment is at most 64 KiB).
    std::size_t end = size - 22;
    const std::size_t lowest = size > 22 + 0xFFFF ? size - 22 - 0xFFFF : 0;
    for (;; --end) {
        // The comment length must lead exactly to the end of the data, so a signature that merely
        // occurs inside the comment does not normally match.
        if (U32(data + end) == 0x06054b50 && end + 22 + U16(data + end + 20) == size) break;
        if (end == lowest) return false;
    }
    const std::uint32_t count = U16(data + end + 10);
    const std::uint32_t directory_size = U32(data + end + 12), directory = U32(data + end + 16);
    if (count == 0xFFFF || directory == 0xFFFFFFFFu) return false;  // ZIP64
    // Establishes `at <= end` for the loop below, which keeps `end - at` from wrapping.
    if (directory > end || directory_size > end - directory) return false;
    std::size_t at = directory;
    for (std::uint32_t i = 0; i < count; ++i) {
        // On failure the members read so far stay in the list, so a caller must go by the result.
        if (end - at < 46 || U32(data + at) != 0x02014b50) return false;
        ZipMember member;
        member.method = U16(data + at + 10);
        member.crc = U32(data + at + 16);
        member.packed = U32(data + at + 20);
        member.unpacked = U32(data + at + 24);
        const std::size_t name_length = U16(data + at + 28), extra = U16(data + at + 30), comment = U16(data + at + 32);
        member.local = U32(data + at + 42);
        if (end - at - 46 < name_length + extra + comment) return false;
        member.name.assign(reinterpret_cast<const char*>(data + at + 46), name_length);
        members->push_back(std::move(member));
        at += 46 + name_length + extra + comment;
    }
    return true;
}

std::optional<std::string> ManifestMainClass(const std::string& manifest) {
    return ManifestAttribute(manifest, "Main-Class");
}

std::optional<std::string> ManifestAttribute(const std::string& manifest, const std::string& attribute) {
    // Lines of "Name: value"; a line starting with a space continues the one before.
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= manifest.size()) {
        std::size_t end = manifest.find('\n', start);
        if (end == std::string::npos) end = manifest.size();
        std::string line = manifest.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // "Main-Class: com.exa" followed by " mple.App" becomes "Main-Class: com.example.App":
        // only the one leading space is dropped.
        if (!line.empty() && line[0] == ' ' && !lines.empty())
            lines.back() += line.substr(1);
        else
            lines.push_back(line);
        if (end == manifest.size()) break;
        start = end + 1;
    }
    // The colon is part of the comparison, so "Main-Class" does not match a longer name that
    // starts with it. Both sides are lowered, ASCII letters only.
    std::string wanted = attribute + ":";
    for (char& c : wanted) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    for (const std::string& line : lines) {
        if (line.size() < wanted.size()) continue;
        std::string name = line.substr(0, wanted.size());
        for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        if (name != wanted) continue;
        std::string value = line.substr(wanted.size());
        const std::size_t first = value.find_first_not_of(' ');
        // The first line with the name decides; a blank value there ends the search.
        if (first == std::string::npos) return std::nullopt;
        value = value.substr(first);
        while (!value.empty() && value.back() == ' ') value.pop_back();
        if (value.empty()) return std::nullopt;
        return value;
    }
    return std::nullopt;
}

bool ReadJar(const std::uint8_t* data, std::size_t size, JarFacts* facts) {
    *facts = JarFacts{};
    std::vector<ZipMember> members;
    if (!ReadZipDirectory(data, size, &members)) return false;
    for (const ZipMember& member : members) {
        facts->names.insert(member.name);
        if (member.name == "META-INF/MANIFEST.MF") {
            // An unreadable or oversized manifest leaves the attributes unset, yet the jar still
            // counts as read because its names are known.
            if (const std::optional<std::string> manifest = ReadZipMember(data, size, member, kManifestLimit)) {
                facts->main_class = ManifestMainClass(*manifest);
                facts->splash_image = ManifestAttribute(*manifest, "SplashScreen-Image");
                facts->add_opens = ManifestAttribute(*manifest, "Add-Opens");
                facts->add_exports = ManifestAttribute(*manifest, "Add-Exports");
                facts->native_access = ManifestAttribute(*manifest, "Enable-Native-Access");
                facts->launcher_agent = ManifestAttribute(*manifest, "Launcher-Agent-Class");
            }
        }
    }
    return true;
}

}  // namespace veltrix::packer
