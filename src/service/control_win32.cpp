// -start, -stop and -status: the installed service driven from a command
// line, with an exit code a script can act on.
#include <windows.h>

#include <cstring>
#include <string>

#include "config/config.h"
#include "report/report.h"
#include "service/service.h"
#include "service/settings.h"
#include "win32/handles.h"

namespace veltrix {

namespace {

/// How long -start waits for the service to report running.
constexpr DWORD kStartWaitMs = 120000;

struct Answer {
    int code;
    MessageKind kind;
    std::string text;
};

/// The service's state, or NotInstalled/Unknown with the system's reason in `why`.
ServiceState QueryState(SC_HANDLE service, SERVICE_STATUS* status) {
    if (!QueryServiceStatus(service, status)) return ServiceState::Unknown;
    return StateFromCode(status->dwCurrentState);
}

/// Polls until the state is no longer `pending` or `limit_ms` has passed,
/// often enough that the answer comes as the state changes: a query costs
/// the service manager little, for the few seconds a start or stop takes.
/// (Its notification, NotifyServiceStatusChange, would wake us at once, but
/// under Wine 8 a -stop waiting for it with an alertable sleep never ended.)
ServiceState WaitWhile(SC_HANDLE service, ServiceState pending, DWORD limit_ms, SERVICE_STATUS* status) {
    const ULONGLONG deadline = GetTickCount64() + limit_ms;
    ServiceState state = QueryState(service, status);
    while (state == pending && GetTickCount64() < deadline) {
        Sleep(50);
        state = QueryState(service, status);
    }
    return state;
}

std::string Named(const LauncherConfig& config, const char* verb) {
    return std::string(config.ServiceName) + ": " + verb;
}

/// The service's end in words: its exit code, when it gave one.
std::string EndWords(const SERVICE_STATUS& status) {
    if (status.dwWin32ExitCode == ERROR_SERVICE_SPECIFIC_ERROR)
        return " (it ended with exit code " + std::to_string(status.dwServiceSpecificExitCode) + ")";
    if (status.dwWin32ExitCode != NO_ERROR) return " (" + SystemErrorText(status.dwWin32ExitCode) + ")";
    return "";
}

Answer Status(const LauncherConfig& config, SC_HANDLE service) {
    SERVICE_STATUS status = {};
    const ServiceState state = QueryState(service, &status);
    if (state == ServiceState::Unknown)
        return {kControlCannotTell, MessageKind::Error,
                Named(config, "cannot tell its state: ") + SystemErrorText(GetLastError())};
    return {StatusExitCode(state), MessageKind::Information, Named(config, StateWords(state))};
}

Answer Start(const LauncherConfig& config, SC_HANDLE service) {
    SERVICE_STATUS status = {};
    if (QueryState(service, &status) == ServiceState::Running)
        return {kControlRunning, MessageKind::Information, Named(config, "already running")};
    if (!StartServiceA(service, 0, nullptr) && GetLastError() != ERROR_SERVICE_ALREADY_RUNNING)
        return {kControlNotDone, MessageKind::Error, Named(config, "not started: ") + SystemErrorText(GetLastError())};
    const ServiceState state = WaitWhile(service, ServiceState::StartPending, kStartWaitMs, &status);
    if (state == ServiceState::Running) return {kControlRunning, MessageKind::Information, Named(config, "running")};
    if (state == ServiceState::StartPending)
        return {kControlStillGoing, MessageKind::Error,
                Named(config, "still starting after ") + std::to_string(kStartWaitMs / 1000) + " s"};
    return {kControlNotDone, MessageKind::Error,
            Named(config, "did not start, ") + StateWords(state) + EndWords(status)};
}

Answer Stop(const LauncherConfig& config, SC_HANDLE service) {
    SERVICE_STATUS status = {};
    if (QueryState(service, &status) == ServiceState::Stopped)
        return {kControlRunning, MessageKind::Information, Named(config, "already stopped")};
    if (!ControlService(service, SERVICE_CONTROL_STOP, &status) && GetLastError() != ERROR_SERVICE_NOT_ACTIVE)
        return {kControlNotDone, MessageKind::Error, Named(config, "not stopped: ") + SystemErrorText(GetLastError())};
    // As long as the service itself may take, and a little more for its end.
    const DWORD limit = StopWaitHintMs(config.ServiceStopSeconds) + 5000;
    const ServiceState state = WaitWhile(service, ServiceState::StopPending, limit, &status);
    if (state == ServiceState::Stopped) return {kControlRunning, MessageKind::Information, Named(config, "stopped")};
    if (state == ServiceState::StopPending)
        return {kControlStillGoing, MessageKind::Error,
                Named(config, "still stopping after ") + std::to_string(limit / 1000) + " s"};
    return {kControlNotDone, MessageKind::Error, Named(config, "not stopped, ") + StateWords(state)};
}

}  // namespace

bool DispatchControlSwitch(const LauncherConfig& config, const char* word, int* exit_code) {
    Answer (*action)(const LauncherConfig&, SC_HANDLE) = nullptr;
    DWORD access = SERVICE_QUERY_STATUS;
    if (std::strcmp(word, config.StatusSwitch) == 0) {
        action = Status;
    } else if (std::strcmp(word, config.StartSwitch) == 0) {
        action = Start;
        access |= SERVICE_START;
    } else if (std::strcmp(word, config.StopSwitch) == 0) {
        action = Stop;
        access |= SERVICE_STOP;
    } else {
        return false;
    }
    *exit_code = -1;
    if (!CheckServiceName(config.ServiceName)) return true;
    Answer answer{kControlCannotTell, MessageKind::Error, ""};
    ServiceHandleCloser manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT));
    ServiceHandleCloser service(manager ? OpenServiceA(manager.get(), config.ServiceName, access) : nullptr);
    if (service) {
        answer = action(config, service.get());
    } else if (manager && GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST) {
        answer = {kControlNotInstalled, action == Status ? MessageKind::Information : MessageKind::Error,
                  Named(config, StateWords(ServiceState::NotInstalled))};
    } else {
        answer.text = Named(config, "cannot ask the service manager: ") + SystemErrorText(GetLastError());
    }
    DeliverAnswer(answer.kind, answer.text.c_str());
    *exit_code = answer.code;
    return true;
}

}  // namespace veltrix
