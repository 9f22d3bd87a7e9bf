// Facts about this process that every layer may read: which module it is,
// which stub, which Windows family, and whether it runs as a service.
#pragma once

#include <windows.h>

#include <atomic>
#include <string>

#include "win32/handles.h"
#include "win32/paths.h"

namespace veltrix {

enum class RunModeKind { Windowed, Service };

/// The executable's own module; set first thing by WinMain.
extern HINSTANCE ModuleInstance;
/// True in the console stub (console subsystem, told by the executable's own
/// header): reports go to the standard error stream, there is no splash, and
/// captured streams also go on to the terminal.
extern bool ConsoleSubsystem;
/// True on the Windows 9x family; set before the JVM is created.
extern bool Win9xPlatform;
/// Windowed at start; Service from StartServiceDispatcher on.
extern std::atomic<RunModeKind> RunMode;
/// Current directory when the process started.
extern char StartDirectory[kPathBytes];

/// This executable's full path; empty when it cannot be had whole.
std::string ExecutablePath();
/// The folder it is in, as SetCurrentDirectory takes it ("C:\\" for one in a
/// drive's root); empty as above.
std::string ExecutableFolder();

/// Starts a copy of this executable with `arguments` after its own quoted
/// path, in the executable's folder: detached, with no window and none of
/// our handles, in `priority`
/// (a creation flag; 0 for our own class). Its process handle, empty when
/// it could not be started.
HandleCloser StartOwnCopy(const std::string& arguments, DWORD priority = 0);

}  // namespace veltrix
