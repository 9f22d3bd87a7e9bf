// Installing, removing and running the application as a Windows service.
#pragma once

#include <windows.h>

#include <atomic>

namespace veltrix {

/// The last service step (JVM creation, start call, stop call) succeeded.
extern std::atomic<bool> ServiceRunOk;
/// ServiceMain has reported its final status and closed the event source.
extern std::atomic<bool> ServiceFinished;
/// Wakes ServiceMain; stays open until the process ends, so late signals
/// from the watchdog or the JVM hooks are harmless.
extern std::atomic<HANDLE> ServiceStopEvent;

/// True when the command line was one of the service switches and has been
/// handled (including a whole service run).
bool DispatchServiceSwitch(int count, char** arguments);
/// Hands the main thread to the service control dispatcher until the service ends.
void StartServiceDispatcher();

}  // namespace veltrix
