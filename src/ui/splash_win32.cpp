/*
 * Runs the splash bitmap on a thread of its own. StartSplash starts the thread, which creates a
 * static control, puts SplashWindowProc in front of the control's own procedure, sets at most one
 * timer and pumps messages until it is told to quit. The timer closes the splash after a set time,
 * or once the process shows another window. Other threads meet it through atomics: the window, the
 * failure flag and the bar's share. The plain globals have no lock, and apart from the
 * configuration they are touched on the splash thread only.
 */
#include <windows.h>

#include "config/config.h"
#include "shared/layout.h"
#include "win32/handles.h"
#include "win32/process.h"
#include "ui/error_dialog.h"
#include "ui/splash.h"

namespace veltrix {

std::atomic<HWND> SplashWindow{nullptr};
std::atomic<bool> SplashFailed{false};

namespace {

WNDPROC PreviousSplashProc;
// The last visible window of this process found that is neither the splash nor the error dialog;
// CloseSplash brings it to the front.
HWND SplashAppWindow;
int WindowCount;

/// The DPI the splash was drawn for.
int SplashDpi = 96;

/// The bar's share of 1000; -1: no bar.
std::atomic<int> SplashProgressShare{-1};

constexpr UINT_PTR kSecondsTimer = 1;
constexpr UINT_PTR kAppWindowTimer = 2;

// EnumWindows passes the top-level windows of all processes, so those of others are skipped here.
// TRUE keeps the enumeration going. The splash and the error dialog are counted too, but neither
// is taken for the application's window.
BOOL CALLBACK CountWindow(HWND window, LPARAM process_id) {
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != static_cast<DWORD>(process_id) || !IsWindowVisible(window)) return TRUE;
    ++WindowCount;
    if (window != SplashWindow.load() && window != ErrorDialogWindow.load()) SplashAppWindow = window;
    return TRUE;
}

int CountProcessWindows(DWORD process_id) {
    WindowCount = 0;
    EnumWindows(CountWindow, static_cast<LPARAM>(process_id));
    return WindowCount;
}

// Called from the timers, on the splash thread. The window is only hidden here; WM_QUIT then ends
// the message loop, and the system destroys the window along with its thread.
void CloseSplash() {
    HWND splash = SplashWindow.load();
    ShowWindow(splash, SW_HIDE);
    PostMessageA(splash, WM_QUIT, 0, 0);
    // Holds back drawing on the desktop while the foreground changes, so the switch shows in one
    // step; the call with null at the end must follow, or the desktop stays locked. The dialog is
    // asked for last, so it comes before the application's window.
    LockWindowUpdate(GetDesktopWindow());
    if (SplashAppWindow != nullptr) SetForegroundWindow(SplashAppWindow);
    HWND dialog = ErrorDialogWindow.load();
    if (dialog != nullptr) SetForegroundWindow(dialog);
    LockWindowUpdate(nullptr);
}

// Needs the window's final size: 400 pixels wide on a screen of 1920 puts it at x 760.
void CentreOnScreen(HWND window) {
    RECT rect;
    GetWindowRect(window, &rect);
    const int x = (GetSystemMetrics(SM_CXSCREEN) - (rect.right - rect.left)) / 2;
    const int y = (GetSystemMetrics(SM_CYSCREEN) - (rect.bottom - rect.top)) / 2;
    SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT CALLBACK SplashWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_DISPLAYCHANGE:
            // A new resolution (or, in a new Wine prefix, the display's real
            // size, known only after the first window): centred again.
            CentreOnScreen(window);
            break;
        case WM_NCHITTEST:
            // A static control answers HTTRANSPARENT by default; this keeps the mouse on the
            // splash.
            return HTCLIENT;
        case WM_PAINT: {
            // The control paints the picture first and validates the window. The bar goes on top
            // through GetDC, because BeginPaint would now give an empty clipping region.
            const LRESULT painted = CallWindowProcA(PreviousSplashProc, window, message, wparam, lparam);
            const int share = SplashProgressShare.load();
            if (share < 0) return painted;
            RECT client;
            GetClientRect(window, &client);
            HDC dc = GetDC(window);
            // The bar is 6 pixels high at 96 DPI and 9 at 144. The black strip covers the full
            // width first, so a share that shrinks leaves nothing behind.
            RECT bar = {0, client.bottom - MulDiv(6, SplashDpi, 96), client.right, client.bottom};
            FillRect(dc, &bar, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
            bar.right = client.right * share / 1000;
            FillRect(dc, &bar, GetSysColorBrush(COLOR_HIGHLIGHT));
            ReleaseDC(window, dc);
            return painted;
        }
        case WM_CLOSE:
            // Ends the message loop; the control's procedure still gets the message below.
            PostQuitMessage(0);
            break;
        case WM_TIMER:
            if (wparam == kSecondsTimer) {
                // A Win32 timer repeats until it is killed.
                KillTimer(window, kSecondsTimer);
                CloseSplash();
            } else if (wparam == kAppWindowTimer && CountProcessWindows(GetCurrentProcessId()) > 1) {
                // The splash on show counts as one window, so it takes a second to get here.
                KillTimer(window, kAppWindowTimer);
                CloseSplash();
            }
            break;
        default:
            break;
    }
    return CallWindowProcA(PreviousSplashProc, window, message, wparam, lparam);
}

/// `bitmap` drawn at `dpi` / 96 of its size, smoothly; the bitmap itself at
/// 96 DPI or when the copy cannot be made. The one not returned is freed.
HBITMAP ScaleBitmap(HBITMAP bitmap, int dpi) {
    BITMAP info;
    if (dpi == 96 || GetObjectA(bitmap, sizeof info, &info) == 0) return bitmap;
    // At 144 DPI a bitmap of 300 by 200 becomes 450 by 300.
    const int width = MulDiv(info.bmWidth, dpi, 96), height = MulDiv(info.bmHeight, dpi, 96);
    HDC screen = GetDC(nullptr);
    if (screen == nullptr) return bitmap;
    const ScopeExit release_screen([screen] { ReleaseDC(nullptr, screen); });
    HDC from = CreateCompatibleDC(screen), to = CreateCompatibleDC(screen);
    const ScopeExit delete_dcs([from, to] {
        if (from != nullptr) DeleteDC(from);
        if (to != nullptr) DeleteDC(to);
    });
    HBITMAP scaled = CreateCompatibleBitmap(screen, width, height);
    if (from == nullptr || to == nullptr || scaled == nullptr) {
        if (scaled != nullptr) DeleteObject(scaled);
        return bitmap;
    }
    HGDIOBJ old_from = SelectObject(from, bitmap), old_to = SelectObject(to, scaled);
    SetStretchBltMode(to, HALFTONE);
    // Windows asks for the brush origin to be set again after HALFTONE is chosen, or the pattern
    // may be misaligned.
    SetBrushOrgEx(to, 0, 0, nullptr);
    const BOOL drawn = StretchBlt(to, 0, 0, width, height, from, 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
    // Both bitmaps must leave their device contexts before one is deleted: GDI does not delete a
    // bitmap that is still selected.
    SelectObject(from, old_from);
    SelectObject(to, old_to);
    if (!drawn) {
        DeleteObject(scaled);
        return bitmap;
    }
    DeleteObject(bitmap);
    return scaled;
}

bool CreateSplashWindow() {
    // Created without a size: an SS_BITMAP control takes the size of its picture when STM_SETIMAGE
    // arrives, so centring has to come after that.
    HWND window = CreateWindowExA(0, "STATIC", Config.SplashText, WS_POPUP | SS_BITMAP, 0, 0, 0, 0, nullptr, nullptr,
                                  ModuleInstance, nullptr);
    if (window == nullptr) return false;
    PreviousSplashProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(SplashWindowProc)));
    // From here on other threads can find the window, even before it has a picture.
    SplashWindow.store(window);
    HBITMAP bitmap = LoadBitmapA(ModuleInstance, MAKEINTRESOURCEA(kSplashBitmapId));
    if (bitmap == nullptr) return true;  // stays hidden; its timer still closes it
    // As large on a scaled display as at 100 %: the process draws in
    // physical pixels, so the picture is scaled here.
    SplashDpi = ScreenDpi();
    bitmap = ScaleBitmap(bitmap, SplashDpi);
    SendMessageA(window, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap));
    CentreOnScreen(window);
    ShowWindow(window, SW_SHOW);
    SetForegroundWindow(window);
    return true;
}

// Creates the window here and not in StartSplash, because a window's messages and timers go to the
// thread that created it.
DWORD WINAPI SplashThread(LPVOID) {
    if (!CreateSplashWindow()) {
        SplashFailed.store(true);
        return 0;
    }
    HWND window = SplashWindow.load();
    // Waiting for the application's window, checked every 500 ms, wins over a time in seconds.
    // With neither set, no timer closes the splash.
    if (Config.SplashUntilAppWindow)
        SetTimer(window, kAppWindowTimer, 500, nullptr);
    else if (Config.SplashSeconds != 0)
        SetTimer(window, kSecondsTimer, static_cast<UINT>(Config.SplashSeconds) * 1000u, nullptr);
    MSG message;
    // GetMessage gives 0 for WM_QUIT and -1 on an error; both end the loop.
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return 0;
}

}  // namespace

int ScreenDpi() {
    HDC screen = GetDC(nullptr);
    const int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSX) : 0;
    if (screen != nullptr) ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : 96;
}

void SetSplashProgress(int share) {
    // Stored before the repaint is asked for, so WM_PAINT reads the new share. Without a window
    // yet, the value waits for the first paint.
    SplashProgressShare.store(share);
    HWND window = SplashWindow.load();
    if (window != nullptr) InvalidateRect(window, nullptr, FALSE);
}

bool StartSplash() {
    if (ConsoleSubsystem) return false;  // a command-line tool shows no picture
    // Without a picture there is nothing to show: no thread, no hidden
    // window polling for the life of the process.
    if (FindResourceA(ModuleInstance, MAKEINTRESOURCEA(kSplashBitmapId), MAKEINTRESOURCEA(2) /* RT_BITMAP */) ==
        nullptr)
        return false;
    // Closing the handle does not stop the thread. The result is taken before the destructor runs.
    const HandleCloser thread(CreateThread(nullptr, 0, SplashThread, nullptr, 0, nullptr));
    return static_cast<bool>(thread);
}

}  // namespace veltrix
