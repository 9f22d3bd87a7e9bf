// The newest captured output, kept for the fatal report, and the line
// assembly of the pipe reader. Platform-free; the caller holds the lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace veltrix {

inline constexpr std::int32_t kTailCapacity = 8191;  ///< characters, without the NUL

struct TailText {
    char text[kTailCapacity + 1] = {};
    std::int32_t length = 0;
};

/// Appends `length` (at most kTailCapacity) characters. When they would not
/// fit, drops the held text up to and including its first "\n" at a position
/// p with length - 1 <= p < held length, or everything when there is none.
void AppendToTailText(TailText* tail, const char* text, std::int32_t length);

/// Copies `text` into `out` turning every "\n" into "\r\n", keeping at most
/// `limit` characters (whole pairs only) and a NUL; gives the count.
std::int32_t ExpandLineBreaks(const char* text, char* out, std::int32_t limit);

/// Collects pipe data into lines: every complete line (with its "\n") is
/// handed on at once, in order; 1024 characters without a "\n" are handed
/// on as one piece. Characters of an unfinished line wait for the rest.
class LineAssembler {
public:
    static constexpr std::int32_t kSize = 1024;
    using Sink = std::function<void(const char* text, std::int32_t length)>;

    /// Where the next read may put its data, and how much.
    char* free_space() { return buffer_ + fill_; }
    std::int32_t free_size() const { return kSize - fill_; }
    /// Accounts for `count` characters just read into free_space().
    void Commit(std::int32_t count, const Sink& sink);

private:
    char buffer_[kSize] = {};
    std::int32_t fill_ = 0;
};

/// Rows read back from a console screen buffer, joined for the details box:
/// trailing blanks cut, blank rows left out, kept rows joined by "\r\n".
class ConsoleTextCollector {
public:
    /// Rows per console read, so that one read moves less than 32 KiB.
    static int RowsPerRead(int width) { return (32767 / width) / 4; }
    void AddRow(const char* characters, int width);
    const char* text() const;
    ~ConsoleTextCollector();

private:
    char* text_ = nullptr;
    std::int32_t length_ = 0, capacity_ = 0;
};

}  // namespace veltrix
