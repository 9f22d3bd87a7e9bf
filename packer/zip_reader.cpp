#include "zip_reader.h"

#include <zlib.h>

#include <vector>

namespace veltrix::packer {

namespace {

std::uint32_t U16(const std::uint8_t* p) { return static_cast<std::uint32_t>(p[0] | p[1] << 8); }
std::uint32_t U32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

/// A manifest is small; a larger one is not read.
constexpr std::size_t kManifestLimit = 1 << 20;

/// The manifest's bytes, stored or deflated; nothing when they cannot be read.
std::optional<std::string> ReadEntry(const std::uint8_t* data, std::size_t size, std::uint32_t local,
                                     std::uint32_t method, std::uint32_t packed, std::uint32_t unpacked) {
    if (local > size || size - local < 30 || U32(data + local) != 0x04034b50) return std::nullopt;
    const std::size_t start = local + 30 + U16(data + local + 26) + U16(data + local + 28);
    if (start > size || packed > size - start || unpacked > kManifestLimit) return std::nullopt;
    if (method == 0) return std::string(reinterpret_cast<const char*>(data + start), packed);
    if (method != 8) return std::nullopt;
    std::string text(unpacked, '\0');
    z_stream stream = {};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return std::nullopt;
    stream.next_in = const_cast<Bytef*>(data + start);
    stream.avail_in = packed;
    stream.next_out = reinterpret_cast<Bytef*>(&text[0]);
    stream.avail_out = unpacked;
    const int result = unpacked == 0 ? Z_STREAM_END : inflate(&stream, Z_FINISH);
    inflateEnd(&stream);
    if (result != Z_STREAM_END || stream.total_out != unpacked) return std::nullopt;
    return text;
}

}  // namespace

std::optional<std::string> ManifestMainClass(const std::string& manifest) {
    // Lines of "Name: value"; a line starting with a space continues the one before.
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= manifest.size()) {
        std::size_t end = manifest.find('\n', start);
        if (end == std::string::npos) end = manifest.size();
        std::string line = manifest.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line[0] == ' ' && !lines.empty())
            lines.back() += line.substr(1);
        else
            lines.push_back(line);
        if (end == manifest.size()) break;
        start = end + 1;
    }
    for (const std::string& line : lines) {
        if (line.size() < 11) continue;
        std::string name = line.substr(0, 11);
        for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        if (name != "main-class:") continue;
        std::string value = line.substr(11);
        const std::size_t first = value.find_first_not_of(' ');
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
    if (size < 22) return false;
    // The end record is in the last 64 KiB + 22 bytes (its comment is at most 64 KiB).
    std::size_t end = size - 22;
    const std::size_t lowest = size > 22 + 0xFFFF ? size - 22 - 0xFFFF : 0;
    for (;; --end) {
        if (U32(data + end) == 0x06054b50 && end + 22 + U16(data + end + 20) == size) break;
        if (end == lowest) return false;
    }
    const std::uint32_t count = U16(data + end + 10);
    const std::uint32_t directory_size = U32(data + end + 12), directory = U32(data + end + 16);
    if (count == 0xFFFF || directory == 0xFFFFFFFFu) return false;  // ZIP64
    if (directory > end || directory_size > end - directory) return false;
    std::size_t at = directory;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (end - at < 46 || U32(data + at) != 0x02014b50) return false;
        const std::uint32_t method = U16(data + at + 10), packed = U32(data + at + 20), unpacked = U32(data + at + 24);
        const std::size_t name_length = U16(data + at + 28), extra = U16(data + at + 30), comment = U16(data + at + 32);
        const std::uint32_t local = U32(data + at + 42);
        if (end - at - 46 < name_length + extra + comment) return false;
        const std::string name(reinterpret_cast<const char*>(data + at + 46), name_length);
        facts->names.insert(name);
        if (name == "META-INF/MANIFEST.MF") {
            if (const std::optional<std::string> manifest = ReadEntry(data, size, local, method, packed, unpacked))
                facts->main_class = ManifestMainClass(*manifest);
        }
        at += 46 + name_length + extra + comment;
    }
    return true;
}

}  // namespace veltrix::packer
