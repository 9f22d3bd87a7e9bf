// The splash bitmap shown while the JVM and the application start.
#pragma once

#include <windows.h>

#include <atomic>

namespace veltrix {

/// Null until the splash thread has created its window.
extern std::atomic<HWND> SplashWindow;
/// Set by the splash thread when it cannot create its window; start-up then
/// stops waiting for it.
extern std::atomic<bool> SplashFailed;

/// Draws a progress bar along the splash's bottom edge, `share` of 1000
/// filled; -1 removes it. Any thread may call it.
void SetSplashProgress(int share);

/// The screen's DPI (96 is 100 %), as this per-monitor-aware process sees
/// the primary display, where a splash shows.
int ScreenDpi();

/// Starts the splash thread and returns at once. False when the thread
/// cannot be started (start-up then goes on without a splash).
bool StartSplash();

}  // namespace veltrix
