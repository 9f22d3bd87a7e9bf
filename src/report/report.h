// Every notice and failure the launcher shows goes through these operations;
// DeliverMessage alone decides between a message box and the event log.
#pragma once

#include <windows.h>

#include <atomic>
#include <string>

#include "win32/process.h"

namespace veltrix {

enum class MessageKind { Information, Error };

/// Event source registered under ServiceName while the service runs.
extern std::atomic<HANDLE> ServiceEventSource;

/// `format` is a configured message with at most one "%s", filled with `arg`.
void ShowInfo(const char* format, const char* arg = nullptr);
void ShowError(const char* format, const char* arg = nullptr);
/// The message, an empty line and "Reason: " with the system's text for the
/// calling thread's last-error code (read before anything else runs).
void ShowErrorWithReason(const char* format, const char* arg = nullptr);
/// The same report with `reason` in words of our own after "Reason: ".
void ShowErrorBecause(const char* format, const char* arg, const char* reason);
/// The system's text for `code`, without its line end ("error N" when it
/// has none), for details written in words.
std::string SystemErrorText(DWORD code);
/// The system's text for the last-error code alone, as an error.
void ShowLastError();
/// True when reports are lines on the standard error stream: the console
/// stub, outside a service run (a service's reports are events).
bool ReportsOnTerminal();
/// Shows `text` unchanged: a message box (Windowed), one event (Service), or
/// a line on the standard error stream (ReportsOnTerminal).
void DeliverMessage(MessageKind kind, const char* text);
/// An answer to a command-line switch: a line on the console the process
/// was started from when there is one (standard output for information,
/// standard error for an error), otherwise DeliverMessage's box.
void DeliverAnswer(MessageKind kind, const char* text);
/// Writes `text` and a line end to the process's standard error handle.
void WriteToStandardError(const char* text);

/// Writes one event of `kind` with `text` as its only insertion string, if an
/// event source is registered; otherwise the report is lost.
void WriteEvent(MessageKind kind, const char* text);

}  // namespace veltrix
