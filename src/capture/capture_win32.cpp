#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "capture/capture.h"
#include "capture/rotation.h"
#include "capture/tail.h"
#include "shared/text.h"
#include "config/config.h"
#include "report/internal_errors.h"
#include "report/report.h"
#include "win32/jni_text.h"
#include "win32/process.h"
#include "win32/handles.h"
#include "win32/security.h"
#include "win32/late_bound.h"
#include "win32/paths.h"

namespace veltrix {

CRITICAL_SECTION TailLock;

namespace {

/// The newest captured lines, made at start-up: 8 KiB kept out of the
/// executable's image, which would otherwise carry them as zeros.
TailText& Tail = *new TailText();

/// The day of `time` as yyyyMMdd.
std::uint32_t DayNumber(const SYSTEMTIME& time) {
    return static_cast<std::uint32_t>(time.wYear) * 10000 + time.wMonth * 100u + time.wDay;
}

/// A mode-1 file that rolls, as its pipe's reader writes it: appended to
/// (a restart keeps what the last run wrote), and renamed to
/// <file>.<yyyyMMdd>.<n> when it is full; the oldest rolled files beyond
/// LogKeep are removed.
class RollingFile final : public RollingLog::Files {
public:
    /// Opens `path` (relative to the current folder) to append. False when
    /// it cannot be opened; the last error says why.
    bool Open(const char* path, std::uint32_t keep) {
        char full[kPathBytes];
        char* name = nullptr;
        const DWORD length = GetFullPathNameA(path, sizeof full, full, &name);
        if (length == 0 || length >= sizeof full || name == nullptr) return false;
        path_ = full;
        folder_.assign(full, static_cast<std::size_t>(name - full));
        base_ = name;
        keep_ = keep;
        return Reopen();
    }
    /// The size and the day of the last line of the file as opened.
    std::uint64_t size() const { return size_; }
    std::uint32_t day() const { return day_; }

    bool Append(const char* data, std::size_t length) override {
        while (length > 0) {
            DWORD written = 0;
            const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(length, 1u << 30));
            if (!WriteFile(file_.get(), data, piece, &written, nullptr) || written == 0) return false;
            data += written;
            length -= written;
        }
        return true;
    }
    bool Roll(std::uint32_t day, std::string* why) override {
        file_.reset();
        std::vector<FoundLog> found = FilesBeside();
        std::vector<std::string> names;
        for (const FoundLog& file : found) names.push_back(file.name);
        const std::string rolled = RolledName(base_, day, NextRollNumber(base_, names, day));
        // Never over another file: the number is past every one there.
        const bool moved = MoveFileExA(path_.c_str(), (folder_ + rolled).c_str(), 0) != 0;
        if (moved) {
            found.push_back({rolled, true});
            for (const std::string& old : RolledNamesToRemove(base_, found, keep_))
                DeleteFileA((folder_ + old).c_str());
        } else {
            *why = SystemErrorText(GetLastError());
        }
        // A file someone holds without sharing its deletion stays the one
        // written to until a later roll succeeds.
        Reopen();
        return moved;
    }
    std::uint32_t Today() override {
        SYSTEMTIME now;
        GetLocalTime(&now);
        return DayNumber(now);
    }

private:
    bool Reopen() {
        // Shared for deletion too: a reader of the log never stops a roll.
        file_.reset(CreateFileA(path_.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file_) return false;
        LARGE_INTEGER size = {};
        FILETIME written = {}, local = {};
        SYSTEMTIME time = {};
        size_ = GetFileSizeEx(file_.get(), &size) ? static_cast<std::uint64_t>(size.QuadPart) : 0;
        day_ = size_ != 0 && GetFileTime(file_.get(), nullptr, nullptr, &written) &&
                       FileTimeToLocalFileTime(&written, &local) && FileTimeToSystemTime(&local, &time)
                   ? DayNumber(time)
                   : Today();
        return true;
    }
    /// The files beside this one whose names begin with its name, and
    /// whether this account owns each: only those are ever pruned.
    std::vector<FoundLog> FilesBeside() const {
        std::vector<FoundLog> files;
        WIN32_FIND_DATAA found;
        const FindCloser find(FindFirstFileA((path_ + ".*").c_str(), &found));
        if (!find) return files;
        do
            files.push_back({found.cFileName, (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 &&
                                                  OwnedByThisAccount((folder_ + found.cFileName).c_str())});
        while (FindNextFileA(find.get(), &found));
        return files;
    }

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
    /// From a read's return until its bytes are passed on to `echo`.
    std::atomic<bool> echoing{false};
    /// Set when the capture closes: the reader drains what is there and ends.
    std::atomic<bool> closing{false};
};
/// [0]: the one pipe of both streams (GUI stub), or System.out's (console
/// stub); [1]: System.err's in the console stub; [2] and [3]: the rolling
/// StdoutFile and StderrFile ([2] alone when both name one file).
PipeCapture Captures[4];
constexpr int kRollingCapture = 2;
/// The GUI stub's capture pipe as the runtime writes to it: its C library's
/// standard error (and output), Java's System.err (and System.out) and the
/// diagnostics hook all write through this one handle, so a warning the
/// runtime starts in the hook and ends through its C library arrives whole
/// and in order. Null when nothing is captured that way.
HANDLE CaptureClient = nullptr;
/// The handles this process made its standard output ([1]) and error ([2])
/// before the runtime was loaded (the capture pipe, the StderrFile); null
/// where the standard handle is the one the process started with.
HANDLE OwnStandard[3];
/// Paths that stand for the runtime's standard output and error rather
/// than a file: what this process made them (OwnStandard).
constexpr const char* kStandardOutput = "\x01out";
constexpr const char* kStandardError = "\x01err";

/// Writes all of `length` bytes to `handle`; a failed write is dropped (the
/// terminal went away), the capture goes on.
void WriteAll(HANDLE handle, const char* data, DWORD length) {
    while (length > 0) {
        DWORD written = 0;
        if (!WriteFile(handle, data, length, &written, nullptr) || written == 0) return;
        data += written;
        length -= written;
    }
}

BOOL CALLBACK FindAndHideConsole(HWND window, LPARAM title) {
    char text[1024];
    if (GetWindowTextA(window, text, sizeof text) == 0) return TRUE;
    if (std::strcmp(text, reinterpret_cast<const char*>(title)) != 0) return TRUE;
    ShowWindow(window, SW_HIDE);
    return FALSE;
}

/// A PrintStream writing to the file at `path`, or for kStandardOutput and
/// kStandardError to the runtime's standard handle (FileDescriptor.out or
/// .err, which lead where OwnStandard says). `line_buffered`: each line (or
/// each print) goes out in one write instead of two or more, as a pipe to a
/// rolling file is best written; nothing waits past the end of a print.
jobject NewFilePrintStream(JNIEnv* env, const char* path, bool line_buffered) {
    jclass file_class = env->FindClass("java/io/FileOutputStream");
    if (CheckJniException(env) || file_class == nullptr) {
        ShowError(Config.MsgFindClass, "java/io/FileOutputStream");
        return nullptr;
    }
    jobject file = nullptr;
    if (path == kStandardOutput || path == kStandardError) {
        jclass descriptor_class = env->FindClass("java/io/FileDescriptor");
        jfieldID err = descriptor_class != nullptr
                           ? env->GetStaticFieldID(descriptor_class, path == kStandardOutput ? "out" : "err",
                                                   "Ljava/io/FileDescriptor;")
                           : nullptr;
        jmethodID init = env->GetMethodID(file_class, "<init>", "(Ljava/io/FileDescriptor;)V");
        if (CheckJniException(env) || err == nullptr || init == nullptr) {
            ShowError(Config.MsgFindMethod, "java/io/FileOutputStream(FileDescriptor)");
            return nullptr;
        }
        file = env->NewObject(file_class, init, env->GetStaticObjectField(descriptor_class, err));
    } else {
        jstring name = NewJavaString(env, path);
        if (CheckJniException(env) || name == nullptr) {
            ShowError(Config.MsgNewObject, "java/lang/String");
            return nullptr;
        }
        jmethodID file_init = env->GetMethodID(file_class, "<init>", "(Ljava/lang/String;Z)V");
        if (CheckJniException(env) || file_init == nullptr) {
            ShowError(Config.MsgFindMethod, "java/io/FileOutputStream(String, boolean)");
            return nullptr;
        }
        file = env->NewObject(file_class, file_init, name, JNI_FALSE);
    }
    if (CheckJniException(env) || file == nullptr) {
        ShowError(Config.MsgNewObject, "java/io/FileOutputStream");
        return nullptr;
    }
    jclass print_class = env->FindClass("java/io/PrintStream");
    if (CheckJniException(env) || print_class == nullptr) {
        ShowError(Config.MsgFindClass, "java/io/PrintStream");
        return nullptr;
    }
    if (line_buffered) {
        jclass buffered_class = env->FindClass("java/io/BufferedOutputStream");
        jmethodID buffered_init = buffered_class != nullptr
                                      ? env->GetMethodID(buffered_class, "<init>", "(Ljava/io/OutputStream;I)V")
                                      : nullptr;
        jobject buffered =
            buffered_init != nullptr ? env->NewObject(buffered_class, buffered_init, file, 8192) : nullptr;
        if (CheckJniException(env) || buffered == nullptr) {
            ShowError(Config.MsgNewObject, "java/io/BufferedOutputStream");
            return nullptr;
        }
        file = buffered;
    }
    // Flushed at every line and every print when buffered: autoflush.
    jmethodID print_init = env->GetMethodID(print_class, "<init>", "(Ljava/io/OutputStream;Z)V");
    if (CheckJniException(env) || print_init == nullptr) {
        ShowError(Config.MsgFindMethod, "java/io/PrintStream(java/io/OutputStream, boolean)");
        return nullptr;
    }
    jobject stream = env->NewObject(print_class, print_init, file, line_buffered ? JNI_TRUE : JNI_FALSE);
    if (CheckJniException(env) || stream == nullptr) {
        ShowError(Config.MsgNewObject, "java/io/PrintStream");
        return nullptr;
    }
    return stream;
}

bool CallSystemStreamSetter(JNIEnv* env, jclass system, jobject stream, const char* setter) {
    jmethodID method = env->GetStaticMethodID(system, setter, "(Ljava/io/PrintStream;)V");
    if (CheckJniException(env) || method == nullptr) {
        ShowError(Config.MsgFindMethod, setter);
        return false;
    }
    env->CallStaticVoidMethod(system, method, stream);
    if (CheckJniException(env)) {
        ShowError(Config.MsgInvoke, setter);
        return false;
    }
    return true;
}

bool SetJavaStreams(JNIEnv* env, const char* out_path, const char* out_setter, const char* err_path,
                    const char* err_setter, bool line_buffered = false) {
    if (out_setter == nullptr && err_setter == nullptr) return true;
    jclass system = env->FindClass("java/lang/System");
    if (CheckJniException(env) || system == nullptr) {
        ShowError(Config.MsgFindClass, "java/lang/System");
        return false;
    }
    jobject out_stream = nullptr;
    if (out_setter != nullptr) {
        out_stream = NewFilePrintStream(env, out_path, line_buffered);
        if (out_stream == nullptr || !CallSystemStreamSetter(env, system, out_stream, out_setter)) return false;
    }
    if (err_setter != nullptr) {
        jobject err_stream = out_stream;
        if (out_stream == nullptr || std::strcmp(err_path, out_path) != 0) {
            err_stream = NewFilePrintStream(env, err_path, line_buffered);
            if (err_stream == nullptr) return false;
        }
        if (!CallSystemStreamSetter(env, system, err_stream, err_setter)) return false;
    }
    return true;
}

/// Ends a read the thread is blocked in (Vista on); null on older systems,
/// whose readers poll instead.
using CancelIoFn = BOOL(WINAPI*)(HANDLE);
CancelIoFn CancelBlockedRead;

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
    const bool blocking = CancelBlockedRead != nullptr;
    if (blocking && !ConnectNamedPipe(pipe, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) return 0;
    std::uint32_t drained = 0;
    for (;;) {
        // Once the capture closes, only what is already in the pipe is read,
        // and no more than kDrainLimit of it; a read is never begun on an
        // empty pipe then, so the reader ends by itself.
        const bool closing = capture->closing.load();
        if (closing || !blocking) {
            DWORD available = 0;
            if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) {
                const DWORD error = GetLastError();
                if (error != ERROR_BROKEN_PIPE && !closing && Tail.text[0] == '\0')
                    ShowErrorWithReason(kInternalError50);
                return 0;
            }
            if (available == 0) {
                if (closing) return 0;
                Sleep(10);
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
                Tail.text[0] == '\0')
                ShowErrorWithReason(kInternalError50);
            return 0;
        }
        if (read == 0) return 0;
        if (closing) drained += read;
        if (rolling != nullptr) {
            rolling->log.Feed(space, read);
            continue;
        }
        if (capture->echo != nullptr) {
            capture->echoing.store(true);
            WriteAll(capture->echo, lines.free_space(), read);
            capture->echoing.store(false);
        }
        lines.Commit(static_cast<std::int32_t>(read), sink);
    }
}

/// Waits (at most half a second) until what Java has written to the console
/// stub's captured streams has reached the terminal, so that a runtime
/// message written straight to it comes after the lines written before it,
/// as with java.exe. When nothing is pending this costs one look at each
/// pipe: the runtime may hand over thousands of pieces (-XX:+PrintFlagsFinal).
void WaitForEchoes() {
    for (PipeCapture& capture : Captures) {
        if (capture.pipe == INVALID_HANDLE_VALUE || capture.echo == nullptr || capture.closing.load()) continue;
        for (int waited = 0; waited < 500; ++waited) {
            DWORD available = 0;
            if (!PeekNamedPipe(capture.pipe, nullptr, 0, nullptr, &available, nullptr)) break;
            if (available == 0 && !capture.echoing.load()) break;
            Sleep(1);
        }
    }
}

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
/// Which of the runtime's descriptors 1 and 2 lead where OwnStandard says.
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
        const HANDLE own = OwnStandard[number];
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

bool AppendToTail(const char* text, int length) {
    EnterCriticalSection(&TailLock);
    AppendToTailText(&Tail, text, length);
    // A service's lines are echoed on its standard error, unless that is
    // the capture pipe itself, which would read them back without end.
    if (RunMode.load() == RunModeKind::Service &&
        (CaptureClient == nullptr || GetStdHandle(STD_ERROR_HANDLE) != CaptureClient)) {
        std::fwrite(text, 1, static_cast<std::size_t>(length), stderr);
        std::fflush(stderr);
    }
    LeaveCriticalSection(&TailLock);
    return true;
}

std::string TakeTailText() {
    EnterCriticalSection(&TailLock);
    std::string copy(Tail.text, static_cast<std::size_t>(Tail.length));
    Tail.text[0] = '\0';
    Tail.length = 0;
    LeaveCriticalSection(&TailLock);
    return copy;
}

namespace {

/// 9x family: the hidden console's screen, rows joined, then blanked.
std::string TakeConsoleText() {
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(output, &info)) {
        ShowErrorWithReason(kInternalError42);
        return "";
    }
    const int width = info.dwSize.X, height = info.dwSize.Y;
    const int rows_per_read = ConsoleTextCollector::RowsPerRead(width);
    std::vector<CHAR_INFO> cells(static_cast<std::size_t>(width) * static_cast<std::size_t>(rows_per_read));
    ConsoleTextCollector collected;
    std::vector<char> row(static_cast<std::size_t>(width));
    for (int first = 0; first < height; first += rows_per_read) {
        const int n = height - first < rows_per_read ? height - first : rows_per_read;
        SMALL_RECT region = {0, static_cast<SHORT>(first), static_cast<SHORT>(width - 1),
                             static_cast<SHORT>(first + n - 1)};
        if (!ReadConsoleOutputA(output, cells.data(), {static_cast<SHORT>(width), static_cast<SHORT>(n)}, {0, 0},
                                &region)) {
            ShowErrorWithReason(kInternalError23);
            return "";
        }
        for (int r = 0; r < n; ++r) {
            for (int c = 0; c < width; ++c)
                row[static_cast<std::size_t>(c)] = cells[static_cast<std::size_t>(r * width + c)].Char.AsciiChar;
            // Rows are read through a 255-character row buffer: wider rows are cut.
            collected.AddRow(row.data(), width < 255 ? width : 255);
        }
    }
    std::string text = collected.text();
    DWORD written;
    const DWORD cells_total = static_cast<DWORD>(width) * static_cast<DWORD>(height);
    if (!FillConsoleOutputCharacterA(output, ' ', cells_total, {0, 0}, &written)) {
        ShowErrorWithReason(kInternalError30);
        return text;
    }
    if (!FillConsoleOutputAttribute(output, info.wAttributes, cells_total, {0, 0}, &written))
        ShowErrorWithReason(kInternalError31);
    return text;
}

}  // namespace

std::string TakeCapturedText() {
    if (Win9xPlatform) return TakeConsoleText();
    ClosePipeCapture();
    return TakeTailText();
}

namespace {

/// A console of our own, found by a unique title and hidden. Null, or the
/// internal error that says which step failed (the last error says why).
const char* OpenHiddenConsole() {
    AllocConsole();
    char title[32];
    lstrcpynA(title, ("vxc" + std::to_string(GetCurrentProcessId())).c_str(), sizeof title);
    if (!SetConsoleTitleA(title)) return kInternalError25;
    Sleep(50);
    if (EnumWindows(FindAndHideConsole, reinterpret_cast<LPARAM>(title))) return kInternalError26;
    return nullptr;
}

}  // namespace

bool SetUpConsole() {
    const bool any_mode = Config.StdoutMode != 0 || Config.StderrMode != 0;
    if ((!any_mode && RunMode.load() != RunModeKind::Service) || !Win9xPlatform) return true;
    if (!LockWindowUpdate(GetDesktopWindow())) {
        ShowErrorWithReason(kInternalError22);
        return false;
    }
    const char* failure = nullptr;
    DWORD error = 0;
    {
        // The desktop stays locked while the new console is found and hidden;
        // the lock is undone before a report, which must show.
        const ScopeExit unlock([] { LockWindowUpdate(nullptr); });
        failure = OpenHiddenConsole();
        error = GetLastError();
    }
    if (failure != nullptr) {
        SetLastError(error);
        ShowErrorWithReason(failure);
        return false;
    }
    std::freopen("CONIN$", "r", stdin);
    std::freopen("CONOUT$", "a", stdout);
    std::freopen("CONOUT$", "a", stderr);
    return true;
}

/// 64 random bits from the system's generator (RtlGenRandom), or false.
bool RandomBits(unsigned long long* value) {
    using GenRandomFn = BOOLEAN(WINAPI*)(PVOID, ULONG);
    const GenRandomFn generate = LookUpFunction<GenRandomFn>("ADVAPI32.DLL", "SystemFunction036");
    return generate != nullptr && generate(value, sizeof *value);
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
    CancelBlockedRead = LookUpFunction<CancelIoFn>("KERNEL32.DLL", "CancelSynchronousIo");
    capture->thread = CreateThread(nullptr, 0, PipeReader, capture, 0, nullptr);
    if (capture->thread == nullptr) {
        ShowErrorWithReason(kInternalError15);
        return false;
    }
    return true;
}

/// The console stub's mode 2: each stream gets its own pipe, whose reader
/// keeps the tail and passes every byte on to the stream's standard handle,
/// so the output still reaches the terminal (or the redirection) it was
/// started with.
bool RouteThroughConsoleCapture(JNIEnv* env, bool out_console, bool err_console) {
    const struct {
        bool wanted;
        const char* suffix;
        DWORD handle;
        const char* setter;
    } streams[2] = {{out_console, ".out", STD_OUTPUT_HANDLE, "setOut"},
                    {err_console, ".err", STD_ERROR_HANDLE, "setErr"}};
    for (int i = 0; i < 2; ++i) {
        if (!streams[i].wanted) continue;
        PipeCapture* capture = &Captures[i];
        capture->echo = GetStdHandle(streams[i].handle);
        if (capture->echo == INVALID_HANDLE_VALUE) capture->echo = nullptr;
        if (!OpenCapturePipe(capture, streams[i].suffix)) return false;
        const bool out = i == 0;
        if (!SetJavaStreams(env, capture->name, out ? streams[i].setter : nullptr, capture->name,
                            out ? nullptr : streams[i].setter) ||
            !StartCaptureReader(capture))
            return false;
    }
    return true;
}

/// StdoutMode or StderrMode 1 with LogMaxSize or LogDaily: a pipe for each
/// file (one when both streams name the same file), whose reader writes the
/// lines to the file and rolls it; Java writes to the pipe instead of the
/// file. The GUI stub makes the pipe the runtime's standard handle, so the
/// runtime's own messages reach the file as well. False after a report.
bool OpenRollingFiles() {
    std::uint64_t limit = 0;
    if (!ParseByteSize(Config.LogMaxSize, &limit)) limit = 0;
    if (limit == 0 && !Config.LogDaily) return true;
    const char* files[2] = {Config.StdoutMode == 1 ? Config.StdoutFile : nullptr,
                            Config.StderrMode == 1 ? Config.StderrFile : nullptr};
    for (int i = 0; i < 2; ++i) {
        if (files[i] == nullptr) continue;
        if (i == 1 && files[0] != nullptr && lstrcmpiA(files[0], files[1]) == 0) {
            OwnStandard[2] = OwnStandard[1];  // one file, one rotator
            continue;
        }
        PipeCapture* capture = &Captures[kRollingCapture + i];
        auto* rolling = new RollingCapture;
        if (!rolling->file.Open(files[i], static_cast<std::uint32_t>(Config.LogKeep))) {
            ShowError(Config.MsgNewObject, "java/io/FileOutputStream");
            return false;
        }
        rolling->log = RollingLog(&rolling->file, limit, Config.LogDaily, rolling->file.size(), rolling->file.day());
        capture->rolling = rolling;
        if (!OpenCapturePipe(capture, i == 0 ? ".log1" : ".log2")) return false;
        if (!ConsoleSubsystem) {
            HANDLE client = CreateFileA(capture->name, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
            if (client == INVALID_HANDLE_VALUE) {
                ShowErrorWithReason(kInternalError14);
                return false;
            }
            OwnStandard[1 + i] = client;
        }
        if (!StartCaptureReader(capture)) return false;
    }
    return true;
}

/// The path Java's stream for `stream` (1 out, 2 err) in mode 1 opens: the
/// runtime's standard handle where this process made it the file (or its
/// rolling pipe), the pipe's name in the console stub, else the file.
const char* FilePathOf(int stream) {
    if (OwnStandard[stream] != nullptr)
        return stream == 1 && OwnStandard[1] != OwnStandard[2] ? kStandardOutput : kStandardError;
    const PipeCapture& own = Captures[kRollingCapture + stream - 1];
    const PipeCapture& shared = Captures[kRollingCapture];
    if (own.rolling != nullptr) return own.name;
    if (stream == 2 && shared.rolling != nullptr && Config.StdoutMode == 1 &&
        lstrcmpiA(Config.StdoutFile, Config.StderrFile) == 0)
        return shared.name;
    return stream == 1 ? Config.StdoutFile : Config.StderrFile;
}

bool PrepareRuntimeStreams() {
    // The named pipes a rolling file needs exist from Windows NT on; the 9x
    // family writes the file as it is.
    if (Win9xPlatform) return true;
    if (!OpenRollingFiles()) return false;
    // The console stub passes its streams on to the terminal, where the
    // runtime's C library writes too.
    if (ConsoleSubsystem) return true;
    if (Config.StderrMode == 1 && OwnStandard[2] == nullptr) {
        // Made here, as Java would make it (replacing an older file), so that
        // the runtime's own messages reach it too.
        HANDLE file = CreateFileA(Config.StderrFile, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            ShowError(Config.MsgNewObject, "java/io/FileOutputStream");
            return false;
        }
        OwnStandard[2] = file;
        if (Config.StdoutMode == 1 && lstrcmpiA(Config.StdoutFile, Config.StderrFile) == 0) OwnStandard[1] = file;
    }
    const bool out = Config.StdoutMode == 2, err = Config.StderrMode == 2;
    if (out || err) {
        if (!OpenCapturePipe(&Captures[0], "")) return false;
        HANDLE client = CreateFileA(Captures[0].name, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (client == INVALID_HANDLE_VALUE) {
            ShowErrorWithReason(kInternalError14);
            return false;
        }
        CaptureClient = client;
        if (!StartCaptureReader(&Captures[0])) return false;
        if (out) OwnStandard[1] = client;
        if (err) OwnStandard[2] = client;
    }
    // Before the runtime is loaded: its C library and then the JVM take
    // these as their standard handles.
    if (OwnStandard[1] != nullptr) SetStdHandle(STD_OUTPUT_HANDLE, OwnStandard[1]);
    if (OwnStandard[2] != nullptr) SetStdHandle(STD_ERROR_HANDLE, OwnStandard[2]);
    return true;
}

bool RouteStandardStreams(JNIEnv* env) {
    const bool out_file = Config.StdoutMode == 1, err_file = Config.StderrMode == 1;
    // A file this process already made its standard handle is written
    // through that handle, in line with the runtime's own messages.
    const bool rolling =
        Captures[kRollingCapture].rolling != nullptr || Captures[kRollingCapture + 1].rolling != nullptr;
    if (!SetJavaStreams(env, FilePathOf(1), out_file ? "setOut" : nullptr, FilePathOf(2), err_file ? "setErr" : nullptr,
                        rolling))
        return false;
    const bool out_console = Config.StdoutMode == 2, err_console = Config.StderrMode == 2;
    if (!out_console && !err_console) return true;
    if (ConsoleSubsystem && !Win9xPlatform) return RouteThroughConsoleCapture(env, out_console, err_console);
    // The pipe exists since PrepareRuntimeStreams; Java writes to it through
    // the handles the runtime has as its standard output and error.
    if (Win9xPlatform)
        return SetJavaStreams(env, "CONOUT$", out_console ? "setOut" : nullptr, "CONOUT$",
                              err_console ? "setErr" : nullptr);
    return SetJavaStreams(env, kStandardOutput, out_console ? "setOut" : nullptr, kStandardError,
                          err_console ? "setErr" : nullptr);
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
        if (OwnStandard[number] == CaptureClient) return result;  // the pipe brings it to the tail
    }
    char expanded[8192] = {};
    const std::int32_t length = ExpandLineBreaks(text, expanded, 8190);
    AppendToTail(expanded, length);
    return result;
}

namespace {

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
            if (CancelBlockedRead != nullptr) CancelBlockedRead(capture->thread);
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

void ClosePipeCapture() {
    for (PipeCapture& capture : Captures) EndCapture(&capture);
}

void CloseRollingFiles() {
    for (int i = kRollingCapture; i < kRollingCapture + 2; ++i) EndCapture(&Captures[i]);
}

}  // namespace veltrix
