#include "service/settings.h"

#include <cctype>

namespace veltrix {

namespace {

std::string Lower(const std::string& text) {
    std::string lower;
    for (const char c : text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

}  // namespace

bool ParseStartType(const char* text, StartType* type) {
    const std::string word = Lower(text == nullptr ? "" : text);
    if (word.empty()) return *type = StartType::Default, true;
    if (word == "manual") return *type = StartType::Manual, true;
    if (word == "auto") return *type = StartType::Auto, true;
    if (word == "delayed") return *type = StartType::Delayed, true;
    return false;
}

StartType EffectiveStartType(StartType configured, bool manual_start) {
    if (configured != StartType::Default) return configured;
    return manual_start ? StartType::Manual : StartType::Auto;
}

std::string StartTypeConflict(StartType configured, bool manual_start) {
    if (!manual_start || configured == StartType::Default || configured == StartType::Manual) return "";
    return std::string("ServiceStartType ") + (configured == StartType::Auto ? "auto" : "delayed") +
           " contradicts ServiceManualStart = 1: set only one of them";
}

std::string ParseServiceAccount(const std::string& text, const std::string& service_name, ServiceAccount* account) {
    const std::string word = Lower(text);
    *account = ServiceAccount();
    if (word.empty() || word == "localsystem" || word == "nt authority\\system") return "";
    if (word == "localservice" || word == "nt authority\\localservice") {
        *account = {ServiceAccount::LocalService, "NT AUTHORITY\\LocalService"};
        return "";
    }
    if (word == "networkservice" || word == "nt authority\\networkservice") {
        *account = {ServiceAccount::NetworkService, "NT AUTHORITY\\NetworkService"};
        return "";
    }
    const std::string virtual_prefix = "nt service\\";
    if (word == "virtual" || word.compare(0, virtual_prefix.size(), virtual_prefix) == 0) {
        if (!service_name.empty() && word != "virtual" && word != virtual_prefix + Lower(service_name))
            return "ServiceAccount " + text + ": a virtual account is named after its own service (NT SERVICE\\" +
                   service_name + ", or write virtual)";
        if (word.size() == virtual_prefix.size()) return "ServiceAccount " + text + " names no service";
        *account = {ServiceAccount::Virtual, "NT SERVICE\\" + service_name};
        return "";
    }
    const std::size_t slash = text.find('\\');
    const bool managed = slash != std::string::npos && slash > 0 && text.size() > slash + 2 && text.back() == '$' &&
                         text.find_first_of("\\/@ ", slash + 1) == std::string::npos;
    if (managed) {
        *account = {ServiceAccount::Managed, text};
        return "";
    }
    return "ServiceAccount " + text +
           " would need a password, which a launcher never stores: use LocalService, NetworkService, virtual "
           "(NT SERVICE\\<ServiceName>) or a managed service account (DOMAIN\\name$)";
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
    return account.name;
}

bool ParseFinalAction(const char* text, FinalAction* action) {
    const std::string word = Lower(text == nullptr ? "" : text);
    if (word.empty() || word == "none") return *action = FinalAction::None, true;
    if (word == "reboot") return *action = FinalAction::Reboot, true;
    return false;
}

bool RecoveryPlan::reboots() const {
    for (const RecoveryAction& action : actions)
        if (action.type == RecoveryAction::Reboot) return true;
    return false;
}

RecoveryPlan BuildRecoveryPlan(std::int32_t restart_seconds, std::int32_t count, std::int32_t reset_seconds,
                               FinalAction final_action) {
    RecoveryPlan plan;
    const std::uint32_t delay = static_cast<std::uint32_t>(restart_seconds > 0 ? restart_seconds : 0) * 1000u;
    for (std::int32_t i = 0; i < count && restart_seconds > 0; ++i)
        plan.actions.push_back({RecoveryAction::Restart, delay});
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
