/*
 * Turns formats, system error codes and ready texts into one report and sends it where the current
 * run can show it. The Show functions build the whole text first and hand it to DeliverMessage,
 * which picks the event log, standard error or a message box from RunMode and ConsoleSubsystem.
 * DeliverAnswer tries a console first and falls back to DeliverMessage. Functions that report the
 * last error must run right after the failing call, since another system call may replace the
 * code.
 */
#include "report/report.h"

#include <string>

#include "shared/layout.h"
#include "report/format.h"
#include "win32/handles.h"

namespace veltrix {

std::atomic<HANDLE> ServiceEventSource{nullptr};

namespace {

/// The system's text for `code` into `buffer`; empty when it has none.
void SystemText(DWORD code, char* buffer, DWORD size) {
    // Some system texts hold inserts such as %1; without FORMAT_MESSAGE_IGNORE_INSERTS the call
    // would look for arguments, and none are passed.
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                                        MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), buffer, size, nullptr);
    if (length == 0) buffer[0] = '\0';
}

}  // namespace

void WriteEvent(MessageKind kind, const char* text) {
    HANDLE source = ServiceEventSource.load();
    if (source == nullptr) return;
    const char* strings[1] = {text};
    const bool info = kind == MessageKind::Information;
    ReportEventA(source, info ? EVENTLOG_INFORMATION_TYPE : EVENTLOG_ERROR_TYPE, 0,
                 info ? kEventIdInformation : kEventIdError, nullptr, 1, 0, strings, nullptr);
}

namespace {

/// Writes `text` and a line end to `handle`; false when there is no such handle.
bool WriteLine(HANDLE handle, const char* text) {
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
    const std::string line = std::string(text) + "\r\n";
    DWORD written = 0;
    return WriteFile(handle, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) != FALSE;
}

}  // namespace

void WriteToStandardError(const char* text) { WriteLine(GetStdHandle(STD_ERROR_HANDLE), text); }

void DeliverAnswer(MessageKind kind, const char* text) {
    const DWORD stream = kind == MessageKind::Information ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE;
    if (ConsoleSubsystem && WriteLine(GetStdHandle(stream), text)) return;
    // A GUI stub typed at a prompt answers on that prompt's console.
    if (!ConsoleSubsystem && AttachConsole(ATTACH_PARENT_PROCESS)) {
        // CONOUT$ names the console just attached, whatever the process's standard handles refer
        // to.
        const FileCloser console(CreateFileA("CONOUT$", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                             OPEN_EXISTING, 0, nullptr));
        const bool written = WriteLine(console.get(), text);
        // Detaches whether or not the line was written, so a failed write goes on to
        // DeliverMessage without the borrowed console.
        FreeConsole();
        if (written) return;
    }
    DeliverMessage(kind, text);
}

bool ReportsOnTerminal() { return ConsoleSubsystem && RunMode.load() != RunModeKind::Service; }

void DeliverMessage(MessageKind kind, const char* text) {
    // Tested before the other ways out: a box raised by a service could wait for a click nobody
    // can give.
    if (RunMode.load() == RunModeKind::Service) {
        WriteEvent(kind, text);
        return;
    }
    if (ReportsOnTerminal()) {
        WriteToStandardError(text);
        return;
    }
    if (kind == MessageKind::Information)
        MessageBoxA(nullptr, text, "Information", MB_OK | MB_ICONINFORMATION | MB_SETFOREGROUND);
    else
        MessageBoxA(nullptr, text, "Error", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

std::string SystemErrorText(DWORD code) {
    char text[1024];
    SystemText(code, text, sizeof text);
    std::string result = text;
    // System texts end in a line break, which would split a sentence they are put into: code 5
    // gives "Access is denied." without its "\r\n".
    while (!result.empty() && (result.back() == '\n' || result.back() == '\r' || result.back() == ' '))
        result.pop_back();
    return result.empty() ? "error " + std::to_string(code) : result;
}

void ShowInfo(const char* format, const char* arg) {
    DeliverMessage(MessageKind::Information, FormatMessageText(format, arg, kReportLimit).c_str());
}

void ShowError(const char* format, const char* arg) {
    DeliverMessage(MessageKind::Error, FormatMessageText(format, arg, kReportLimit).c_str());
}

void ShowErrorWithReason(const char* format, const char* arg) {
    const DWORD code = GetLastError();
    char reason[4000];
    SystemText(code, reason, sizeof reason);
    ShowErrorBecause(format, arg, reason);
}

void ShowErrorBecause(const char* format, const char* arg, const char* reason) {
    // The limit cuts only the configured message; the reason is added afterwards, so a long
    // message cannot push it out.
    std::string text = FormatMessageText(format, arg, kReasonMessageLimit);
    text += "\n\nReason: ";
    text += reason;
    DeliverMessage(MessageKind::Error, text.c_str());
}

void ShowLastError() {
    const DWORD code = GetLastError();
    char text[8192];
    SystemText(code, text, sizeof text);
    DeliverMessage(MessageKind::Error, text);
}

}  // namespace veltrix
