// The fatal report: the message with the captured output as details.
#pragma once

#include <windows.h>

#include <atomic>

namespace veltrix {

/// Shows `format` (one "%s" filled with `arg`) with the captured output: the
/// error dialog (Windowed) or one error event (Service); the plain error box
/// when nothing was captured.
void ShowFatalError(const char* format, const char* arg = nullptr);

/// Shows `format` (filled with `arg`) with `details` that the caller
/// composed (CR LF line ends): the error dialog, or one error event.
void ShowErrorWithDetails(const char* format, const char* arg, const char* details);

/// The open error dialog, or null; the splash brings it to the front.
extern std::atomic<HWND> ErrorDialogWindow;

}  // namespace veltrix
