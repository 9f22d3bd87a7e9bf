// Process-wide state of the start-up sequence and the working-directory policy.
#pragma once

#include <windows.h>

#include <atomic>

#include "win32/paths.h"

namespace veltrix {

/// Current directory when the process started.
extern char StartDirectory[kPathBytes];
/// The single-instance mutex, or null. Whoever closes it exchanges it first.
extern std::atomic<HANDLE> InstanceMutex;
extern HINSTANCE ModuleInstance;
/// True in the console stub (console subsystem, told by the executable's own
/// header): reports go to the standard error stream, there is no splash, and
/// captured streams also go on to the terminal.
extern bool ConsoleSubsystem;

/// Makes the current directory what the policy wants before the JVM is
/// loaded (`before_jvm`) or before main is called. False after a report.
bool ApplyWorkingDirectory(bool before_jvm);

/// Closes InstanceMutex if this process still holds it.
void ReleaseInstanceMutex();

}  // namespace veltrix
