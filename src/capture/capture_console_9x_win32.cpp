// The 9x family: a hidden console of our own holds what the streams write,
// and its screen is the captured text.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "capture/capture.h"
#include "capture/capture_state_win32.h"
#include "config/config.h"
#include "report/internal_errors.h"
#include "report/report.h"
#include "win32/process.h"

namespace veltrix {

namespace {

BOOL CALLBACK FindAndHideConsole(HWND window, LPARAM title) {
    char text[1024];
    if (GetWindowTextA(window, text, sizeof text) == 0) return TRUE;
    if (std::strcmp(text, reinterpret_cast<const char*>(title)) != 0) return TRUE;
    ShowWindow(window, SW_HIDE);
    return FALSE;
}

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

}  // namespace veltrix
