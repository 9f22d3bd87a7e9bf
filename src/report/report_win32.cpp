#include "report/report.h"

#include <string>

#include "shared/layout.h"
#include "report/format.h"

namespace veltrix {

std::atomic<HANDLE> ServiceEventSource{nullptr};

namespace {

/// The system's text for `code` into `buffer`; empty when it has none.
void SystemText(DWORD code, char* buffer, DWORD size) {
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

void WriteToStandardError(const char* text) {
    HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    if (error == nullptr || error == INVALID_HANDLE_VALUE) return;
    const std::string line = std::string(text) + "\r\n";
    DWORD written = 0;
    WriteFile(error, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

bool ReportsOnTerminal() { return ConsoleSubsystem && RunMode.load() != RunModeKind::Service; }

void DeliverMessage(MessageKind kind, const char* text) {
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
