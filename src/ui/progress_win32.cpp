/*
 * Reports how far an unpacking has got in one of three places: a line on the terminal, a bar on
 * the splash, or a small window of its own. Show turns its two counts into a share of 1000 and
 * picks the place, and Close undoes what Show put up. The window's text and share are globals that
 * Show sets and the paint procedure reads. No message loop runs for the window, so Show and Close
 * pump messages on the calling thread.
 */
#include "ui/progress.h"

#include <windows.h>

#include <string>

#include "ui/splash.h"
#include "win32/process.h"

namespace veltrix {

namespace {

constexpr const char* kProgressClass = "VeltrixProgress";
/// What the window shows: its text and the bar's share (0 to 1000).
std::string ProgressText;
int ProgressShare;

LRESULT CALLBACK ProgressWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message != WM_PAINT) return DefWindowProcA(window, message, wparam, lparam);
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    RECT client;
    GetClientRect(window, &client);
    FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
    SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(dc, TRANSPARENT);
    RECT text = {12, 12, client.right - 12, client.bottom - 30};
    // DT_NOPREFIX keeps an ampersand in the application's name from being drawn as an underline.
    DrawTextA(dc, ProgressText.c_str(), -1, &text, DT_WORDBREAK | DT_NOPREFIX);
    RECT bar = {12, client.bottom - 24, client.right - 12, client.bottom - 12};
    FrameRect(dc, &bar, GetSysColorBrush(COLOR_BTNSHADOW));
    // The fill stays inside the one-pixel frame: in a client area 414 wide the frame is 390 and
    // its inside 388, so a share of 500 fills 194.
    RECT filled = {bar.left + 1, bar.top + 1, bar.left + 1 + (bar.right - bar.left - 2) * ProgressShare / 1000,
                   bar.bottom - 1};
    FillRect(dc, &filled, GetSysColorBrush(COLOR_HIGHLIGHT));
    EndPaint(window, &paint);
    return 0;
}

HWND CreateProgressWindow(const char* title) {
    WNDCLASSA type = {};
    type.lpfnWndProc = ProgressWindowProc;
    type.hInstance = ModuleInstance;
    type.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32514));  // IDC_APPSTARTING
    type.lpszClassName = kProgressClass;
    RegisterClassA(&type);
    const int width = 420, height = 120;
    HWND window =
        CreateWindowExA(WS_EX_TOOLWINDOW, kProgressClass, title, WS_POPUP | WS_CAPTION | WS_BORDER,
                        (GetSystemMetrics(SM_CXSCREEN) - width) / 2, (GetSystemMetrics(SM_CYSCREEN) - height) / 2,
                        width, height, nullptr, nullptr, ModuleInstance, nullptr);
    if (window != nullptr) ShowWindow(window, SW_SHOWNOACTIVATE);
    return window;
}

void PumpMessages() {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

}  // namespace

void ProgressDisplay::Show(std::uint64_t done, std::uint64_t total) {
    // With done 1 and total 3 the share is 333 and the percentage 33. The total is a divisor and
    // must not be zero.
    const int share = static_cast<int>(done * 1000 / total);
    const int percent = share / 10;
    if (ConsoleSubsystem) {
        DWORD mode = 0;
        HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
        // GetConsoleMode fails when standard error goes to a file or pipe, so the line, rewritten
        // in place by its carriage return, reaches a real console only.
        if (percent == last_ || !GetConsoleMode(error, &mode)) return;
        const std::string line = std::string("\r") + name_ + ": unpacking its Java runtime (first start only)... " +
                                 std::to_string(percent) + "%";
        DWORD wrote = 0;
        WriteConsoleA(error, line.c_str(), static_cast<DWORD>(line.size()), &wrote, nullptr);
        console_ = true;
        last_ = percent;
        return;
    }
    // The choice holds until Close: once our own window is up, a splash that appears later is not
    // used.
    if (!window_ && (splash_ || SplashWindow.load() != nullptr)) {
        splash_ = true;
        SetSplashProgress(share);
        return;
    }
    ProgressText = std::string("Preparing ") + name_ +
                   " for its first start on this computer: unpacking its Java runtime... " + std::to_string(percent) +
                   "%";
    ProgressShare = share;
    if (window_ == nullptr) window_ = CreateProgressWindow(name_);
    // The paint procedure fills the whole client area itself, so no erase is asked for, which
    // would flicker.
    if (window_ != nullptr && percent != last_) InvalidateRect(static_cast<HWND>(window_), nullptr, FALSE);
    last_ = percent;
    PumpMessages();
}

// Each mark is cleared as its part is undone, so the destructor's call after an explicit one does
// nothing.
void ProgressDisplay::Close() {
    if (console_) {
        DWORD wrote = 0;
        WriteConsoleA(GetStdHandle(STD_ERROR_HANDLE), " done\r\n", 7, &wrote, nullptr);
        console_ = false;
    }
    if (splash_) {
        SetSplashProgress(-1);
        splash_ = false;
    }
    if (window_ != nullptr) {
        DestroyWindow(static_cast<HWND>(window_));
        window_ = nullptr;
        PumpMessages();
    }
}

}  // namespace veltrix
