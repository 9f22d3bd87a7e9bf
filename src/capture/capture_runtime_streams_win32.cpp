// The runtime's own standard streams: made the capture's before it loads,
// its C library bound for the message hook, and the hook itself.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "capture/capture.h"
#include "capture/capture_state_win32.h"
#include "config/config.h"
#include "report/internal_errors.h"
#include "report/report.h"
#include "win32/late_bound.h"
#include "win32/process.h"

namespace veltrix {

namespace {

/// Two functions of the runtime's C library (ucrtbase), bound once by
/// BindRuntimeStreams before the JVM is created: the hook itself must not
/// look anything up, it runs on JVM threads, some of them inside the loader.
using FilenoFn = int(__cdecl*)(FILE*);
using OsHandleFn = intptr_t(__cdecl*)(int);
using FputsFn = int(__cdecl*)(const char*, FILE*);
using FflushFn = int(__cdecl*)(FILE*);
FilenoFn RuntimeFileno;
FflushFn RuntimeFflush;
OsHandleFn RuntimeOsHandle;
/// The runtime's own fputs: text handed back to the stream it came for goes
/// through that stream exactly as without the hook.
FputsFn RuntimeFputs;
/// Which of the runtime's descriptors 1 and 2 lead where Capture.own_standard says.
bool RuntimeStreamCaptured[3];

/// The file descriptor of one of the runtime's FILEs: 1 its stdout, 2 its
/// stderr, another number for a file it opened (a -Xlog:...:file= log); -1
/// when it cannot be told.
int RuntimeStreamNumber(FILE* stream) {
    return RuntimeFileno != nullptr && stream != nullptr ? RuntimeFileno(stream) : -1;
}

/// The system handle of a runtime file descriptor, or null.
HANDLE RuntimeFileHandle(int number) {
    if (RuntimeOsHandle == nullptr) return nullptr;
    const HANDLE handle = reinterpret_cast<HANDLE>(RuntimeOsHandle(number));
    return handle == INVALID_HANDLE_VALUE ? nullptr : handle;
}

}  // namespace

void BindRuntimeStreams() {
    // Both or neither: a descriptor without its handle helps nobody.
    const FilenoFn file_number = FunctionOfLoadedModule<FilenoFn>("ucrtbase.dll", "_fileno");
    const OsHandleFn os_handle = FunctionOfLoadedModule<OsHandleFn>("ucrtbase.dll", "_get_osfhandle");
    if (file_number == nullptr || os_handle == nullptr) return;
    RuntimeFileno = file_number;
    RuntimeOsHandle = os_handle;
    RuntimeFputs = FunctionOfLoadedModule<FputsFn>("ucrtbase.dll", "fputs");
    RuntimeFflush = FunctionOfLoadedModule<FflushFn>("ucrtbase.dll", "fflush");
    // Its C library took its standard handles when it was loaded; had
    // something loaded it before the runtime, its descriptors are set here.
    using OpenHandleFn = int(__cdecl*)(intptr_t, int);
    using Dup2Fn = int(__cdecl*)(int, int);
    const auto open_handle = FunctionOfLoadedModule<OpenHandleFn>("ucrtbase.dll", "_open_osfhandle");
    const auto dup2 = FunctionOfLoadedModule<Dup2Fn>("ucrtbase.dll", "_dup2");
    for (int number = 1; number <= 2; ++number) {
        const HANDLE own = Capture.own_standard[number];
        if (own == nullptr) continue;
        if (RuntimeFileHandle(number) == own) {
            RuntimeStreamCaptured[number] = true;
            continue;
        }
        HANDLE copy = nullptr;
        if (open_handle == nullptr || dup2 == nullptr ||
            !DuplicateHandle(GetCurrentProcess(), own, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
            continue;
        const int descriptor = open_handle(reinterpret_cast<intptr_t>(copy), 0x4000);  // _O_TEXT
        if (descriptor < 0) {
            CloseHandle(copy);
            continue;
        }
        RuntimeStreamCaptured[number] = dup2(descriptor, number) == 0;
    }
}

bool PrepareRuntimeStreams() {
    // The named pipes a rolling file needs exist from Windows NT on; the 9x
    // family writes the file as it is.
    if (Win9xPlatform) return true;
    if (!OpenRollingFiles()) return false;
    // The console stub passes its streams on to the terminal, where the
    // runtime's C library writes too.
    if (ConsoleSubsystem) return true;
    if (Config.StderrMode == 1 && Capture.own_standard[2] == nullptr) {
        // Made here, as Java would make it (replacing an older file), so that
        // the runtime's own messages reach it too.
        HANDLE file = CreateFileA(Config.StderrFile, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            ShowError(Config.MsgNewObject, "java/io/FileOutputStream");
            return false;
        }
        Capture.own_standard[2] = file;
        if (Config.StdoutMode == 1 && lstrcmpiA(Config.StdoutFile, Config.StderrFile) == 0)
            Capture.own_standard[1] = file;
    }
    const bool out = Config.StdoutMode == 2, err = Config.StderrMode == 2;
    if (out || err) {
        if (!OpenCapturePipe(&Capture.pipes[0], "")) return false;
        HANDLE client = CreateFileA(Capture.pipes[0].name, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (client == INVALID_HANDLE_VALUE) {
            ShowErrorWithReason(kInternalError14);
            return false;
        }
        Capture.client = client;
        if (!StartCaptureReader(&Capture.pipes[0])) return false;
        if (out) Capture.own_standard[1] = client;
        if (err) Capture.own_standard[2] = client;
    }
    // Before the runtime is loaded: its C library and then the JVM take
    // these as their standard handles.
    if (Capture.own_standard[1] != nullptr) SetStdHandle(STD_OUTPUT_HANDLE, Capture.own_standard[1]);
    if (Capture.own_standard[2] != nullptr) SetStdHandle(STD_ERROR_HANDLE, Capture.own_standard[2]);
    return true;
}

jint JNICALL JvmMessageSink(FILE* stream, const char* format, va_list arguments) {
    char text[4096] = {};
    const int result = _vsnprintf(text, 4095, format, arguments);
    if (Win9xPlatform) {
        std::fputs(text, stderr);
        return result;
    }
    // The runtime hands every message of its own to this hook, also those
    // for a log file it opened: those go to their file, untouched.
    const int number = RuntimeStreamNumber(stream);
    if (number > 2) {
        if (HANDLE file = RuntimeFileHandle(number)) {
            WriteAll(file, text, static_cast<DWORD>(std::strlen(text)));
            return result;
        }
    }
    if (ReportsOnTerminal()) {
        WaitForEchoes();
        // On a terminal the runtime's own words go where java.exe puts them.
        HANDLE target = GetStdHandle(number == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
        if (target != nullptr && target != INVALID_HANDLE_VALUE)
            WriteAll(target, text, static_cast<DWORD>(std::strlen(text)));
        return result;
    }
    // Where the runtime's own standard stream is the capture pipe, the text
    // goes back to that stream: the runtime ends a warning begun here with a
    // write of its own there, and the two arrive in order, as with java.exe.
    if (RuntimeFputs != nullptr && RuntimeFflush != nullptr && (number == 1 || number == 2) &&
        RuntimeStreamCaptured[number]) {
        // Out at once, whatever buffering the library gives a pipe: Java's
        // own streams write to the same pipe straight after.
        RuntimeFputs(text, stream);
        RuntimeFflush(stream);
        if (Capture.own_standard[number] == Capture.client) return result;  // the pipe brings it to the tail
    }
    char expanded[8192] = {};
    const std::int32_t length = ExpandLineBreaks(text, expanded, 8190);
    AppendToTail(expanded, length);
    return result;
}

}  // namespace veltrix
