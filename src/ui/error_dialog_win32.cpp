#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "capture/capture.h"
#include "shared/text.h"
#include "shared/layout.h"
#include "win32/process.h"
#include "ui/error_dialog.h"
#include "report/format.h"
#include "report/report.h"

namespace veltrix {

std::atomic<HWND> ErrorDialogWindow{nullptr};

namespace {

/// The texts of one open dialog, owned by the call that shows it and reached
/// through the dialog's own window data: two reports that race each show
/// their own texts.
struct DialogTexts {
    std::string message;
    std::string details;
};

const DialogTexts* TextsOf(HWND dialog) {
    return reinterpret_cast<const DialogTexts*>(GetWindowLongPtrA(dialog, DWLP_USER));
}

void CenterWindow(HWND window) {
    RECT rect;
    GetWindowRect(window, &rect);
    const int width = rect.right - rect.left, height = rect.bottom - rect.top;
    const int x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
    const int y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
    MoveWindow(window, x, y, width, height, TRUE);
}

INT_PTR CALLBACK ErrorDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_INITDIALOG: {
            SetWindowLongPtrA(dialog, DWLP_USER, lparam);
            const DialogTexts* texts = reinterpret_cast<const DialogTexts*>(lparam);
            SendDlgItemMessageA(dialog, kErrorDialogIcon, STM_SETICON,
                                reinterpret_cast<WPARAM>(LoadIconA(nullptr, MAKEINTRESOURCEA(32513) /* IDI_ERROR */)),
                                0);
            // The message is painted into the message control's place; the hidden
            // control carries the same text for screen readers.
            SetDlgItemTextA(dialog, kErrorDialogMessage, texts->message.c_str());
            ShowWindow(GetDlgItem(dialog, kErrorDialogMessage), SW_HIDE);
            SetDlgItemTextA(dialog, kErrorDialogDetails, texts->details.c_str());
            CenterWindow(dialog);
            SetForegroundWindow(dialog);
            ErrorDialogWindow.store(dialog);
            return TRUE;
        }
        case WM_PAINT: {
            const DialogTexts* texts = TextsOf(dialog);
            if (texts == nullptr) return FALSE;
            RECT area;
            GetWindowRect(GetDlgItem(dialog, kErrorDialogMessage), &area);
            MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&area), 2);
            PAINTSTRUCT paint;
            HDC dc = BeginPaint(dialog, &paint);
            // The dialog's own font, which Windows sizes for the display's DPI.
            HGDIOBJ font = reinterpret_cast<HGDIOBJ>(SendMessageA(dialog, WM_GETFONT, 0, 0));
            HGDIOBJ previous = SelectObject(dc, font != nullptr ? font : GetStockObject(DEFAULT_GUI_FONT));
            SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
            DrawTextA(dc, texts->message.c_str(), -1, &area, DT_PATH_ELLIPSIS | DT_SINGLELINE | DT_VCENTER);
            SelectObject(dc, previous);
            EndPaint(dialog, &paint);
            return FALSE;
        }
        case WM_COMMAND:
            if (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL) {
                EndDialog(dialog, 0);
                ErrorDialogWindow.store(nullptr);
                return TRUE;
            }
            return FALSE;
        case WM_SYSCOMMAND:
            if ((wparam & 0xFFF0) == SC_CLOSE) {
                EndDialog(dialog, 0);
                ErrorDialogWindow.store(nullptr);
                return TRUE;
            }
            return FALSE;
        default:
            return FALSE;
    }
}

/// Output that Java wrote in UTF-8 while the process code page is another
/// one (an application that sets stdout.encoding or file.encoding to UTF-8)
/// is re-encoded into the process code page, so the details read as Java
/// wrote them; characters that code page lacks become '?'.
std::string InProcessCodePage(const char* text) {
    const int length = static_cast<int>(std::strlen(text));
    if (GetACP() == CP_UTF8 || !IsNonAsciiUtf8(text, static_cast<std::size_t>(length))) return text;
    const int wide_length = MultiByteToWideChar(CP_UTF8, 0, text, length, nullptr, 0);
    if (wide_length <= 0) return text;
    std::vector<wchar_t> wide(static_cast<std::size_t>(wide_length));
    MultiByteToWideChar(CP_UTF8, 0, text, length, wide.data(), wide_length);
    const int narrow_length = WideCharToMultiByte(CP_ACP, 0, wide.data(), wide_length, nullptr, 0, nullptr, nullptr);
    if (narrow_length <= 0) return text;
    std::string narrow(static_cast<std::size_t>(narrow_length), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide.data(), wide_length, &narrow[0], narrow_length, nullptr, nullptr);
    return narrow;
}

void ShowErrorDialog(const char* details, const char* message) {
    const std::string readable = InProcessCodePage(details);
    if (RunMode.load() == RunModeKind::Service) {
        std::string text = message;
        text += "\n\nDetails:\n";
        text += readable;
        WriteEvent(MessageKind::Error, text.c_str());
        return;
    }
    if (ReportsOnTerminal()) {
        WriteToStandardError(message);
        WriteToStandardError(readable.c_str());
        return;
    }
    const DialogTexts texts{message, readable};
    DialogBoxParamA(ModuleInstance, MAKEINTRESOURCEA(kErrorDialogId), nullptr, ErrorDialogProc,
                    reinterpret_cast<LPARAM>(&texts));
}

}  // namespace

void ShowErrorWithDetails(const char* format, const char* arg, const char* details) {
    const std::string message = FormatMessageText(format, arg, kReportLimit);
    ShowErrorDialog(details, message.c_str());
}

void ShowFatalError(const char* format, const char* arg) {
    const std::string message = FormatMessageText(format, arg, kReportLimit);
    // The details are a copy: JVM threads may still be writing while the
    // dialog is open.
    const std::string details = TakeCapturedText();
    // On a terminal the captured output has been shown as it came: the
    // report adds its one line.
    if (!details.empty() && !ReportsOnTerminal())
        ShowErrorDialog(details.c_str(), message.c_str());
    else
        DeliverMessage(MessageKind::Error, message.c_str());
}

}  // namespace veltrix
