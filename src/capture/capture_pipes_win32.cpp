// The capture's pipes, their readers and the tail of the newest lines.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "capture/capture.h"
#include "capture/capture_state_win32.h"
#include "shared/text.h"
#include "report/internal_errors.h"
#include "report/report.h"
#include "win32/late_bound.h"
#include "win32/process.h"
#include "win32/security.h"

namespace veltrix {

CRITICAL_SECTION TailLock;
CaptureState Capture;

void WriteAll(HANDLE handle, const char* data, DWORD length) {
    while (length > 0) {
        DWORD written = 0;
        if (!WriteFile(handle, data, length, &written, nullptr) || written == 0) return;
        data += written;
        length -= written;
    }
}

namespace {

/// What a reader still takes in once the capture is closing: a thread that
/// keeps writing cannot hold the report back.
constexpr std::uint32_t kDrainLimit = 1 << 20;

DWORD WINAPI PipeReader(LPVOID parameter) {
    PipeCapture* capture = static_cast<PipeCapture*>(parameter);
    HANDLE pipe = capture->pipe;
    LineAssembler lines;
    // A line the runtime's C library ends with a bare LF gets CR LF, as
    // every line of the details has.
    const LineAssembler::Sink sink = [](const char* text, std::int32_t length) {
        if (length == 0 || text[length - 1] != '\n' || (length >= 2 && text[length - 2] == '\r')) {
            AppendToTail(text, length);
            return;
        }
        AppendToTail(text, length - 1);
        AppendToTail("\r\n", 2);
    };
    // A reader that echoes looks before it reads (see echo_lock).
    const bool echoes = capture->echo != nullptr;
    const bool blocking = Capture.cancel_blocked_read != nullptr && !echoes;
    if (blocking && !ConnectNamedPipe(pipe, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) return 0;
    std::uint32_t drained = 0;
    for (bool idle = false;;) {
        if (idle) Sleep(10);  // outside the lock
        idle = false;
        // Once the capture closes, only what is already in the pipe is read,
        // and no more than kDrainLimit of it; a read is never begun on an
        // empty pipe then, so the reader ends by itself.
        const bool closing = capture->closing.load();
        if (echoes) EnterCriticalSection(&capture->echo_lock);
        const ScopeExit unlock([capture, echoes] {
            if (echoes) LeaveCriticalSection(&capture->echo_lock);
        });
        if (closing || !blocking) {
            DWORD available = 0;
            if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) {
                const DWORD error = GetLastError();
                if (error != ERROR_BROKEN_PIPE && !closing && Capture.tail.text[0] == '\0')
                    ShowErrorWithReason(kInternalError50);
                return 0;
            }
            if (available == 0) {
                if (closing) return 0;
                idle = true;
                continue;
            }
            if (closing && drained >= kDrainLimit) return 0;
        }
        DWORD read = 0;
        RollingCapture* rolling = capture->rolling;
        char* space = rolling != nullptr ? rolling->buffer : lines.free_space();
        const DWORD room = rolling != nullptr ? RollingCapture::kReadBytes : static_cast<DWORD>(lines.free_size());
        if (!ReadFile(pipe, space, room, &read, nullptr)) {
            const DWORD error = GetLastError();
            if (error != ERROR_BROKEN_PIPE && error != ERROR_OPERATION_ABORTED && !capture->closing.load() &&
                Capture.tail.text[0] == '\0')
                ShowErrorWithReason(kInternalError50);
            return 0;
        }
        if (read == 0) return 0;
        if (closing) drained += read;
        if (rolling != nullptr) {
            rolling->log.Feed(space, read);
            continue;
        }
        if (echoes) WriteAll(capture->echo, lines.free_space(), read);
        lines.Commit(static_cast<std::int32_t>(read), sink);
    }
}

/// 64 random bits from the system's generator (RtlGenRandom), or false.
bool RandomBits(unsigned long long* value) {
    using GenRandomFn = BOOLEAN(WINAPI*)(PVOID, ULONG);
    const GenRandomFn generate = LookUpFunction<GenRandomFn>("ADVAPI32.DLL", "SystemFunction036");
    return generate != nullptr && generate(value, sizeof *value);
}

/// Ends the reader of `capture` once it has read what is in the pipe, and
/// closes the pipe; a rolling file gets its last, unended line. A reader
/// blocked on an empty pipe is woken; one still busy gets at most two
/// seconds. One that is still running then keeps its pipe open: nothing
/// waits for it. Of two callers, the first closes and the other goes on.
void EndCapture(PipeCapture* capture) {
    if (capture->pipe == INVALID_HANDLE_VALUE || capture->closing.exchange(true)) return;
    if (capture->thread != nullptr) {
        bool ended = false;
        for (int attempt = 0; attempt < 40 && !ended; ++attempt) {
            if (Capture.cancel_blocked_read != nullptr) Capture.cancel_blocked_read(capture->thread);
            ended = WaitForSingleObject(capture->thread, 50) == WAIT_OBJECT_0;
        }
        CloseHandle(capture->thread);
        capture->thread = nullptr;
        if (!ended) return;
    }
    if (capture->rolling != nullptr) capture->rolling->log.Flush();
    CloseHandle(capture->pipe);
    capture->pipe = INVALID_HANDLE_VALUE;
}

}  // namespace

/// Waits (at most half a second) until what Java has written to the console
/// stub's captured streams has reached the terminal, so that a runtime
/// message written straight to it comes after the lines written before it,
/// as with java.exe. When nothing is pending this costs one look at each
/// pipe: the runtime may hand over thousands of pieces (-XX:+PrintFlagsFinal).
void WaitForEchoes() {
    for (PipeCapture& capture : Capture.pipes) {
        if (capture.pipe == INVALID_HANDLE_VALUE || capture.echo == nullptr || capture.closing.load()) continue;
        for (int waited = 0; waited < 500; ++waited) {
            // Under the reader's lock an empty pipe means its last read has
            // been passed on as well.
            DWORD available = 0;
            EnterCriticalSection(&capture.echo_lock);
            const bool quiet = !PeekNamedPipe(capture.pipe, nullptr, 0, nullptr, &available, nullptr) || available == 0;
            LeaveCriticalSection(&capture.echo_lock);
            if (quiet) break;
            Sleep(1);
        }
    }
}

/// Creates the capture's pipe and names it in `capture->name`: owner-only,
/// first instance, local clients, under a name nobody can guess ahead (the
/// process id and 64 random bits, tried again on a clash). Without the
/// owner-only security there is no pipe: the output would be open to others.
/// False after a report.
bool OpenCapturePipe(PipeCapture* capture, const char* suffix) {
    OwnerOnlySecurity security;
    if (!security.Init(OwnerOnlySecurity::Use::Pipe)) {
        ShowErrorWithReason(kInternalError14);
        return false;
    }
    for (int attempt = 0; attempt < 8; ++attempt) {
        unsigned long long random = 0;
        if (!RandomBits(&random))
            random = (static_cast<unsigned long long>(GetTickCount()) << 32) ^ GetCurrentThreadId();
        const std::string name =
            "\\\\.\\pipe\\vx" + std::to_string(GetCurrentProcessId()) + "-" + HexText(random, 16, false) + suffix;
        lstrcpynA(capture->name, name.c_str(), sizeof capture->name);
        // Room for 64 KiB: a writer goes on while the reader catches up,
        // rather than waiting for it at every write.
        capture->pipe = CreateNamedPipeA(capture->name, PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                         PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                                         1, 1 << 16, 1 << 16, 0, security.attributes());
        if (capture->pipe != INVALID_HANDLE_VALUE) return true;
        const DWORD error = GetLastError();
        if (error != ERROR_ACCESS_DENIED && error != ERROR_PIPE_BUSY) break;  // not a clash
    }
    ShowErrorWithReason(kInternalError14);
    return false;
}

bool StartCaptureReader(PipeCapture* capture) {
    Capture.cancel_blocked_read = LookUpFunction<CancelIoFn>("KERNEL32.DLL", "CancelSynchronousIo");
    capture->thread = CreateThread(nullptr, 0, PipeReader, capture, 0, nullptr);
    if (capture->thread == nullptr) {
        ShowErrorWithReason(kInternalError15);
        return false;
    }
    return true;
}

bool AppendToTail(const char* text, int length) {
    EnterCriticalSection(&TailLock);
    AppendToTailText(&Capture.tail, text, length);
    // A service's lines are echoed on its standard error, unless that is
    // the capture pipe itself, which would read them back without end.
    if (RunMode.load() == RunModeKind::Service &&
        (Capture.client == nullptr || GetStdHandle(STD_ERROR_HANDLE) != Capture.client)) {
        std::fwrite(text, 1, static_cast<std::size_t>(length), stderr);
        std::fflush(stderr);
    }
    LeaveCriticalSection(&TailLock);
    return true;
}

std::string TakeTailText() {
    EnterCriticalSection(&TailLock);
    std::string copy(Capture.tail.text, static_cast<std::size_t>(Capture.tail.length));
    Capture.tail.text[0] = '\0';
    Capture.tail.length = 0;
    LeaveCriticalSection(&TailLock);
    return copy;
}

std::string TakeCapturedText() {
    if (Win9xPlatform) return TakeConsoleText();
    ClosePipeCapture();
    return TakeTailText();
}

void ClosePipeCapture() {
    for (PipeCapture& capture : Capture.pipes) EndCapture(&capture);
}

void CloseRollingFiles() {
    for (int i = kRollingCapture; i < kRollingCapture + 2; ++i) EndCapture(&Capture.pipes[i]);
}

}  // namespace veltrix
