// Java's System.out and System.err, routed by StdoutMode and StderrMode.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "capture/capture.h"
#include "capture/capture_state_win32.h"
#include "config/config.h"
#include "report/report.h"
#include "win32/jni_text.h"
#include "win32/process.h"

namespace veltrix {

namespace {

/// Paths that stand for the runtime's standard output and error rather
/// than a file: what this process made them (CaptureState::own_standard).
constexpr const char* kStandardOutput = "\x01out";
constexpr const char* kStandardError = "\x01err";

/// A PrintStream writing to the file at `path`, or for kStandardOutput and
/// kStandardError to the runtime's standard handle (FileDescriptor.out or
/// .err, which lead where Capture.own_standard says). `line_buffered`: each line (or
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
        PipeCapture* capture = &Capture.pipes[i];
        capture->echo = GetStdHandle(streams[i].handle);
        if (capture->echo == INVALID_HANDLE_VALUE) capture->echo = nullptr;
        if (capture->echo != nullptr) InitializeCriticalSection(&capture->echo_lock);
        if (!OpenCapturePipe(capture, streams[i].suffix)) return false;
        const bool out = i == 0;
        if (!SetJavaStreams(env, capture->name, out ? streams[i].setter : nullptr, capture->name,
                            out ? nullptr : streams[i].setter) ||
            !StartCaptureReader(capture))
            return false;
    }
    return true;
}

/// The path Java's stream for `stream` (1 out, 2 err) in mode 1 opens: the
/// runtime's standard handle where this process made it the file (or its
/// rolling pipe), the pipe's name in the console stub, else the file.
const char* FilePathOf(int stream) {
    if (Capture.own_standard[stream] != nullptr)
        return stream == 1 && Capture.own_standard[1] != Capture.own_standard[2] ? kStandardOutput : kStandardError;
    const PipeCapture& own = Capture.pipes[kRollingCapture + stream - 1];
    const PipeCapture& shared = Capture.pipes[kRollingCapture];
    if (own.rolling != nullptr) return own.name;
    if (stream == 2 && shared.rolling != nullptr && Config.StdoutMode == 1 &&
        lstrcmpiA(Config.StdoutFile, Config.StderrFile) == 0)
        return shared.name;
    return stream == 1 ? Config.StdoutFile : Config.StderrFile;
}

}  // namespace

bool RouteStandardStreams(JNIEnv* env) {
    const bool out_file = Config.StdoutMode == 1, err_file = Config.StderrMode == 1;
    // A file this process already made its standard handle is written
    // through that handle, in line with the runtime's own messages.
    const bool rolling =
        Capture.pipes[kRollingCapture].rolling != nullptr || Capture.pipes[kRollingCapture + 1].rolling != nullptr;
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

}  // namespace veltrix
