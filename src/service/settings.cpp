/*
 * Turns service settings and state codes into decisions, texts and exit codes, working only from
 * the arguments, with no Windows calls and no shared state. The start type and the recovery plan
 * are each worked out by one function, while a companion returns a problem text for settings that
 * contradict each other, empty when there is none. The wording of a recovery plan relies on the
 * order in which the plan was built: restarts first, then one closing action. A numeric service
 * state is first mapped to the enum, from which both the displayed word and the exit code are
 * taken.
 */
#include "service/settings.h"

namespace veltrix {

StartType EffectiveStartType(StartType configured, bool manual_start) {
    if (configured != StartType::Default) return configured;
    return manual_start ? StartType::Manual : StartType::Auto;
}

// EffectiveStartType lets an explicit type win without a word, so Auto with manual_start set would
// start automatically; this reports that clash.
std::string StartTypeConflict(StartType configured, bool manual_start) {
    if (!manual_start || configured == StartType::Default || configured == StartType::Manual) return "";
    return std::string("ServiceStartType ") + (configured == StartType::Auto ? "auto" : "delayed") +
           " contradicts ServiceManualStart = 1: set only one of them";
}

std::string AccountWords(const ServiceAccount& account) {
    switch (account.kind) {
        case ServiceAccount::LocalSystem:
            return "LocalSystem";
        case ServiceAccount::LocalService:
        case ServiceAccount::NetworkService:
            return account.name;
        case ServiceAccount::Virtual:
            return "the virtual account " + account.name;
        case ServiceAccount::Managed:
            return "the managed service account " + account.name;
    }
    // Reached by a kind that has no case above: the bare name is still usable.
    return account.name;
}

bool RecoveryPlan::reboots() const {
    for (const RecoveryAction& action : actions)
        if (action.type == RecoveryAction::Reboot) return true;
    return false;
}

// With 60, 3, 86400 and no final reboot, the plan is three restarts at 60000 ms each, then None,
// with a reset of 86400 s.
RecoveryPlan BuildRecoveryPlan(std::int32_t restart_seconds, std::int32_t count, std::int32_t reset_seconds,
                               FinalAction final_action) {
    RecoveryPlan plan;
    // Clamped before the cast, as a negative number would turn into a huge unsigned delay.
    const std::uint32_t delay = static_cast<std::uint32_t>(restart_seconds > 0 ? restart_seconds : 0) * 1000u;
    for (std::int32_t i = 0; i < count && restart_seconds > 0; ++i)
        plan.actions.push_back({RecoveryAction::Restart, delay});
    // A reboot is added even when there are no restarts; its delay is then 0 if restart_seconds is
    // not positive.
    if (final_action == FinalAction::Reboot) {
        plan.actions.push_back({RecoveryAction::Reboot, delay});
    } else if (!plan.actions.empty()) {
        // Windows repeats the last action for every later failure: after the
        // restarts, nothing.
        plan.actions.push_back({RecoveryAction::None, 0});
    }
    if (!plan.actions.empty()) plan.reset_seconds = static_cast<std::uint32_t>(reset_seconds > 0 ? reset_seconds : 0);
    return plan;
}

// BuildRecoveryPlan drops the restarts when the delay is not positive, so a count alone would have
// no effect.
std::string RecoveryProblem(std::int32_t restart_seconds, std::int32_t count) {
    if (count > 0 && restart_seconds <= 0)
        return "ServiceRestartCount " + std::to_string(count) +
               " needs ServiceRestartSeconds, the delay before each restart (1 or more)";
    return "";
}

std::string RecoveryWords(const RecoveryPlan& plan) {
    if (plan.actions.empty()) return "none";
    std::size_t restarts = 0;
    for (const RecoveryAction& action : plan.actions) restarts += action.type == RecoveryAction::Restart;
    std::string words;
    // The first action's delay speaks for all restarts, since BuildRecoveryPlan puts them first
    // with equal delays.
    if (restarts > 0)
        words = "restart after " + std::to_string(plan.actions.front().delay_ms / 1000) + " s, up to " +
                std::to_string(restarts) + (restarts == 1 ? " time" : " times");
    const RecoveryAction& last = plan.actions.back();
    if (last.type == RecoveryAction::Reboot)
        words += (words.empty() ? "" : ", then ") + std::string("reboot after ") +
                 std::to_string(last.delay_ms / 1000) + " s";
    else
        words += ", then nothing";
    return words + "; the count starts again after " + std::to_string(plan.reset_seconds) + " s without a failure";
}

ServiceState StateFromCode(std::uint32_t current_state) {
    switch (current_state) {
        case 1:
            return ServiceState::Stopped;
        case 2:
            return ServiceState::StartPending;
        case 3:
            return ServiceState::StopPending;
        case 4:
            return ServiceState::Running;
        case 5:  // continue pending
        case 6:  // pause pending
        case 7:
            return ServiceState::Paused;
        default:
            return ServiceState::Unknown;
    }
}

const char* StateWords(ServiceState state) {
    switch (state) {
        case ServiceState::NotInstalled:
            return "not installed";
        case ServiceState::Stopped:
            return "stopped";
        case ServiceState::StartPending:
            return "starting";
        case ServiceState::StopPending:
            return "stopping";
        case ServiceState::Running:
            return "running";
        case ServiceState::Paused:
            return "paused";
        case ServiceState::Unknown:
            break;
    }
    return "unknown";
}

// The default covers the pending states and Paused, which are neither running nor stopped.
int StatusExitCode(ServiceState state) {
    switch (state) {
        case ServiceState::Running:
            return kControlRunning;
        case ServiceState::Stopped:
            return kControlStopped;
        case ServiceState::NotInstalled:
            return kControlNotInstalled;
        case ServiceState::Unknown:
            return kControlCannotTell;
        default:
            return kControlNotDone;
    }
}

}  // namespace veltrix
