// Process-wide state of the start-up sequence.
#pragma once

#include <windows.h>

#include <atomic>

#include "win32/paths.h"

namespace veltrix {

/// The single-instance mutex, or null. Whoever closes it exchanges it first.
extern std::atomic<HANDLE> InstanceMutex;

/// Closes InstanceMutex if this process still holds it.
void ReleaseInstanceMutex();

/// The steps both JVM hooks run before the process ends (handed to the JVM
/// layer): the service's exit code, the instance mutex, the service
/// hand-over, the cleanup child.
void RunExitSteps(int exit_code, bool aborted);

}  // namespace veltrix
