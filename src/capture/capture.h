// Where System.out, System.err and the JVM's own diagnostics go, and the
// newest output kept for the fatal report.
#pragma once

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include <jni.h>

namespace veltrix {

/// Guards the tail text; initialised by CreateJvm on the NT family.
extern CRITICAL_SECTION TailLock;

/// 9x family: allocates the hidden console when a stream needs it (or in
/// service mode). NT family: nothing. False after a report.
bool SetUpConsole();
/// Routes the Java streams of the JVM `env` belongs to by
/// StdoutMode/StderrMode; starts the pipe reader for mode 2 on the NT
/// family. False after a report.
bool RouteStandardStreams(JNIEnv* env);
/// GUI stub, StdoutMode or StderrMode 2 on the NT family: opens the capture
/// pipe and its reader and makes the pipe this process's standard output or
/// error, so that the runtime's C library, the JVM's System streams and the
/// diagnostics hook all write to it through one handle. Call before the
/// runtime is loaded. False after a report.
bool PrepareRuntimeStreams();
/// Binds what the hook needs of the runtime's C library; call once the
/// runtime is loaded and before the JVM is created.
void BindRuntimeStreams();
/// The JVM's "vfprintf" hook: the runtime's log files get their lines; its
/// standard streams go to the tail (GUI stub) or the terminal (console stub).
jint JNICALL JvmMessageSink(FILE* stream, const char* format, va_list arguments);
/// Appends to the tail text under TailLock (and echoes it in service mode).
bool AppendToTail(const char* text, int length);
/// Drains and closes the output pipes and ends their readers; no-op
/// without one.
void ClosePipeCapture();
/// Drains the pipes of the mode-1 files that roll into their files, with
/// the last line, and ends their readers. Every way out of the launcher
/// calls it; it costs nothing without such a file.
void CloseRollingFiles();
/// A copy of the captured text taken under TailLock, and empties it.
std::string TakeTailText();
/// Everything captured so far, for a fatal report, on either family: the
/// hidden console's screen (9x; blanked after), or the pipe drained and
/// closed and the tail taken (NT).
std::string TakeCapturedText();

}  // namespace veltrix
