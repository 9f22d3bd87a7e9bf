// Installing, removing and running the application as a Windows service.
#pragma once

#include <windows.h>

#include <atomic>

#include "config/config.h"

namespace veltrix {

/// The last service step (JVM creation, start call, stop call) succeeded.
extern std::atomic<bool> ServiceRunOk;
/// ServiceMain has reported its final status and closed the event source.
extern std::atomic<bool> ServiceFinished;
/// Wakes ServiceMain; stays open until the process ends, so late signals
/// from the watchdog or the JVM hooks are harmless.
extern std::atomic<HANDLE> ServiceStopEvent;

/// The application's own end while it runs as a service: System.exit's code,
/// or kServiceSpecificFailure after a JVM abort. Not 0 ends the service with
/// ERROR_SERVICE_SPECIFIC_ERROR and this code, so recovery actions fire.
extern std::atomic<int> ServiceExitCode;
/// The service-specific code of a service that failed (no JVM, no start
/// call, a JVM abort).
inline constexpr DWORD kServiceSpecificFailure = 1013;

/// True when the command line is the one the service manager starts the
/// service with: the configured service's mode switch alone.
bool IsServiceModeRun(const LauncherConfig& config, int count, char** arguments);
/// True when the command line was one of the service switches and has been
/// handled (including a whole service run); `exit_code` is then the
/// launcher's: -1 when an installation or removal failed.
bool DispatchServiceSwitch(const LauncherConfig& config, int count, char** arguments, int* exit_code);
/// The service name fits the registry's key paths and names no other keys;
/// otherwise false after a report.
bool CheckServiceName(const char* name);
/// -start, -stop or -status (as configured) for the installed service:
/// true when `word` was one of them and has been answered, with the exit
/// code in `exit_code`.
bool DispatchControlSwitch(const LauncherConfig& config, const char* word, int* exit_code);
/// Hands the main thread to the service control dispatcher until the service ends.
void StartServiceDispatcher();

}  // namespace veltrix
