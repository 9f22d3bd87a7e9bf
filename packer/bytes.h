// Owned bytes and views of bytes that live elsewhere: what every reader and
// writer of the packer passes around.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace veltrix::packer {

using Bytes = std::vector<std::uint8_t>;

/// Bytes that live elsewhere: a mapped file, a part of a buffer. Reading a
/// launcher through views keeps the memory a small multiple of what is
/// looked at, not of the file.
struct ByteView {
    const std::uint8_t* ptr = nullptr;
    std::size_t length = 0;
    ByteView() = default;
    ByteView(const std::uint8_t* p, std::size_t n) : ptr(p), length(n) {}
    ByteView(const Bytes& b) : ptr(b.data()), length(b.size()) {}  // NOLINT: a buffer is a view of itself
    std::size_t size() const { return length; }
    bool empty() const { return length == 0; }
    const std::uint8_t* data() const { return ptr; }
    const std::uint8_t* begin() const { return ptr; }
    const std::uint8_t* end() const { return ptr + length; }
    const std::uint8_t& operator[](std::size_t i) const { return ptr[i]; }
};

/// Little-endian helpers shared by the packer's readers and writers.
inline std::uint16_t GetU16(ByteView b, std::size_t at) { return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8); }
inline std::uint32_t GetU32(ByteView b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
           static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
inline void SetU16(Bytes* b, std::size_t at, std::uint16_t v) {
    (*b)[at] = static_cast<std::uint8_t>(v);
    (*b)[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
inline void SetU32(Bytes* b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) (*b)[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void PutU16(Bytes* b, std::uint16_t v) {
    b->push_back(static_cast<std::uint8_t>(v));
    b->push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void PutU32(Bytes* b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b->push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace veltrix::packer
