// The capture's own parts and the state they share: the pipes and their
// readers with the tail (capture_pipes_win32.cpp), the mode-1 files that roll
// (capture_rolling_win32.cpp), Java's System streams
// (capture_java_streams_win32.cpp), the runtime's standard streams and its
// message hook (capture_runtime_streams_win32.cpp), and the 9x family's hidden
// console (capture_console_9x_win32.cpp). Only capture's own files include it.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "capture/capture.h"
#include "capture/rotation.h"
#include "capture/tail.h"
#include "win32/handles.h"

namespace veltrix {

/// A mode-1 file that rolls, as its pipe's reader writes it: appended to
/// (a restart keeps what the last run wrote), and renamed to
/// <file>.<yyyyMMdd>.<n> when it is full; the oldest rolled files beyond
/// LogKeep are removed.
class RollingFile final : public RollingLog::Files {
public:
    /// Opens `path` (relative to the current folder) to append. False when
    /// it cannot be opened; the last error says why.
    bool Open(const char* path, std::uint32_t keep);
    /// The size and the day of the last line of the file as opened.
    std::uint64_t size() const { return size_; }
    std::uint32_t day() const { return day_; }

    bool Append(const char* data, std::size_t length) override;
    bool Roll(std::uint32_t day, std::string* why) override;
    std::uint32_t Today() override;

private:
    bool Reopen();
    /// The files beside this one whose names begin with its name, and
    /// whether this account owns each: only those are ever pruned.
    std::vector<FoundLog> FilesBeside() const;

    std::string path_, folder_, base_;
    std::uint32_t keep_ = 0;
    FileCloser file_;
    std::uint64_t size_ = 0;
    std::uint32_t day_ = 0;
};

/// What a rolling file's reader needs: the file, what rolls it, and room for
/// one read of the pipe.
struct RollingCapture {
    static constexpr DWORD kReadBytes = 64 << 10;
    RollingFile file;
    RollingLog log{&file, 0, false, 0, 0};
    char buffer[kReadBytes];
};

/// One output pipe, its reader and, in the console stub, the handle the
/// captured bytes go on to (the stream's own standard handle); or, for a
/// mode-1 file that rolls, the file its reader writes.
struct PipeCapture {
    HANDLE pipe = INVALID_HANDLE_VALUE;
    HANDLE thread = nullptr;
    HANDLE echo = nullptr;
    RollingCapture* rolling = nullptr;
    char name[64] = {};
    /// With `echo`: held by the reader from its look at the pipe until what
    /// it read is passed on, and by WaitForEchoes for its own look, so that
    /// an empty pipe seen under it means everything written before has
    /// reached `echo`. Such a reader looks before it reads, and never
    /// blocks in a read.
    CRITICAL_SECTION echo_lock = {};
    /// Set when the capture closes: the reader drains what is there and ends.
    std::atomic<bool> closing{false};
};

/// Ends a read the thread is blocked in (Vista on); null on older systems,
/// whose readers poll instead.
using CancelIoFn = BOOL(WINAPI*)(HANDLE);

/// Everything the capture's parts share, in one place: set up on the main
/// thread before the JVM exists, then read by the pipe readers and the JVM's
/// message hook on threads of their own, and by every way out.
struct CaptureState {
    /// [0]: the one pipe of both streams (GUI stub), or System.out's
    /// (console stub); [1]: System.err's in the console stub; [2] and [3]:
    /// the rolling StdoutFile and StderrFile ([2] alone when both name one
    /// file).
    PipeCapture pipes[4];
    /// The GUI stub's capture pipe as the runtime writes to it: its C
    /// library's standard error (and output), Java's System.err (and
    /// System.out) and the diagnostics hook all write through this one
    /// handle, so a warning the runtime starts in the hook and ends through
    /// its C library arrives whole and in order. Null when nothing is
    /// captured that way.
    HANDLE client = nullptr;
    /// The handles this process made its standard output ([1]) and error
    /// ([2]) before the runtime was loaded (the capture pipe, the
    /// StderrFile); null where the standard handle is the one the process
    /// started with.
    HANDLE own_standard[3] = {};
    CancelIoFn cancel_blocked_read = nullptr;
    /// The newest captured lines (under TailLock), made at start-up: 8 KiB
    /// kept out of the executable's image, which would otherwise carry them
    /// as zeros.
    TailText& tail = *new TailText();
};
extern CaptureState Capture;
constexpr int kRollingCapture = 2;

/// The day of `time` as yyyyMMdd.
std::uint32_t DayNumber(const SYSTEMTIME& time);
/// Writes all of `length` bytes to `handle`; a failed write is dropped (the
/// terminal went away), the capture goes on.
void WriteAll(HANDLE handle, const char* data, DWORD length);
/// Creates the capture's pipe and names it in `capture->name`: owner-only,
/// first instance, local clients, under a name nobody can guess ahead.
/// False after a report.
bool OpenCapturePipe(PipeCapture* capture, const char* suffix);
/// Starts the reader of `capture`'s pipe. False after a report.
bool StartCaptureReader(PipeCapture* capture);
/// Waits (at most half a second) until what Java has written to the console
/// stub's captured streams has reached the terminal.
void WaitForEchoes();
/// Opens the mode-1 files that roll, each with its pipe and reader. False
/// after a report.
bool OpenRollingFiles();
/// 9x family: the hidden console's screen, rows joined, then blanked.
std::string TakeConsoleText();

}  // namespace veltrix
