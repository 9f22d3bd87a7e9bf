// What -install asks of the service manager, worked out from the keys
// without system calls: the start type, the account, the recovery actions
// and the stop timeout. The packer checks values with the same parsers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config/values.h"

namespace veltrix {

// StartType, ServiceAccount and FinalAction, and their readers, are
// config/values.h's, with every other key kind's.

/// The start type to install: Default becomes Manual or Auto by the flag.
StartType EffectiveStartType(StartType configured, bool manual_start);
/// Problems with the pair, or empty: a start type the flag contradicts.
std::string StartTypeConflict(StartType configured, bool manual_start);

/// The account in words ("the virtual account NT SERVICE\\Foo").
std::string AccountWords(const ServiceAccount& account);

/// One recovery action, as SC_ACTION holds it.
struct RecoveryAction {
    enum Type : std::uint32_t { None = 0, Restart = 1, Reboot = 2 } type;
    std::uint32_t delay_ms;
};
/// The recovery the service manager takes: `count` restarts after
/// `restart_seconds` each, then the final action, which Windows repeats for
/// every later failure; the failure count starts again after
/// `reset_seconds` without one. No actions: nothing to set.
struct RecoveryPlan {
    std::uint32_t reset_seconds = 0;
    std::vector<RecoveryAction> actions;
    bool reboots() const;
};
RecoveryPlan BuildRecoveryPlan(std::int32_t restart_seconds, std::int32_t count, std::int32_t reset_seconds,
                               FinalAction final_action);
/// Problems with the recovery keys together, or empty.
std::string RecoveryProblem(std::int32_t restart_seconds, std::int32_t count);
/// The plan in words, for inspect and the README's examples.
std::string RecoveryWords(const RecoveryPlan& plan);

/// What a stop may take: the wait hint reported while stopping and the
/// pre-shutdown timeout, both the stop timeout plus a margin for the final
/// report.
inline constexpr std::uint32_t kStopMarginMs = 10000;
inline std::uint32_t StopWaitHintMs(std::int32_t stop_seconds) {
    return static_cast<std::uint32_t>(stop_seconds) * 1000u + kStopMarginMs;
}

/// A service's state as -status, -start and -stop tell it.
enum class ServiceState { NotInstalled, Stopped, StartPending, StopPending, Running, Paused, Unknown };
/// The state for SERVICE_STATUS's dwCurrentState (1 to 7).
ServiceState StateFromCode(std::uint32_t current_state);
/// The state in words ("running", "not installed").
const char* StateWords(ServiceState state);

/// The exit codes of -status, -start and -stop (the README lists them).
enum ControlExitCode : int {
    kControlRunning = 0,       ///< -status: running; -start, -stop: done (or already so)
    kControlNotDone = 1,       ///< -status: pending or paused; -start, -stop: the service did not get there
    kControlStillGoing = 2,    ///< -start, -stop: still pending when the wait ended
    kControlStopped = 3,       ///< -status: stopped
    kControlNotInstalled = 4,  ///< no such service
    kControlCannotTell = 5,    ///< the service manager refused to answer (most often: no rights)
};
/// -status's exit code for a state.
int StatusExitCode(ServiceState state);

}  // namespace veltrix
