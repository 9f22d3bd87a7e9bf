#include <windows.h>

#include <cstdlib>

#include "config/config.h"
#include "config/text.h"
#include "jvm/jvm.h"
#include "service/service.h"
#include "ui/report.h"

namespace veltrix {

std::atomic<bool> ServiceRunOk{false};
std::atomic<bool> ServiceFinished{false};
std::atomic<HANDLE> ServiceStopEvent{nullptr};

namespace {

SERVICE_STATUS_HANDLE ServiceStatusHandle;
SERVICE_STATUS CurrentServiceStatus;
/// Manual-reset event set once JVM creation has ended, successfully or not:
/// a stop never touches a JVM that does not exist yet.
HANDLE JvmCreationEnded;

constexpr DWORD kServiceSpecificFailure = 1013;

void SignalStop() {
    HANDLE event = ServiceStopEvent.load();
    if (event != nullptr) SetEvent(event);
}

DWORD WINAPI ServiceWorker(LPVOID) {
    ServiceRunOk.store(true);
    const bool created = CreateJvm();
    ServiceRunOk.store(created);
    SetEvent(JvmCreationEnded);
    if (!created) {
        SignalStop();
        return 0;
    }
    ArgumentList arguments = SplitArguments(Config.ServiceStartArgs, false);
    const bool ran = InvokeMainClass(arguments.count(), arguments.items(), false);
    ServiceRunOk.store(ran);
    if (!ran) std::exit(-1);
    DestroyJvm();
    SignalStop();
    return 0;
}

DWORD WINAPI ServiceStopper(LPVOID) {
    WaitForSingleObject(JvmCreationEnded, INFINITE);
    if (JvmInstance == nullptr) return 0;  // creation failed: the worker ends the service
    if (Config.StopByExit) {
        ServiceRunOk.store(StopJvmByExit());
    } else {
        ArgumentList arguments = SplitArguments(Config.ServiceStopArgs, false);
        ServiceRunOk.store(InvokeMainClass(arguments.count(), arguments.items(), true));
    }
    return 0;
}

DWORD WINAPI StopWatchdog(LPVOID) {
    Sleep(30000);
    ShowError(Config.MsgServiceTimeout, Config.ServiceName);
    SignalStop();
    return 0;
}

bool StartThread(LPTHREAD_START_ROUTINE procedure) {
    HANDLE thread = CreateThread(nullptr, 0, procedure, nullptr, 0, nullptr);
    if (thread == nullptr) return false;
    CloseHandle(thread);
    return true;
}

void WINAPI ServiceControlHandler(DWORD control) {
    if (control == SERVICE_CONTROL_STOP || control == SERVICE_CONTROL_SHUTDOWN) {
        CurrentServiceStatus.dwCurrentState = SERVICE_STOP_PENDING;
        CurrentServiceStatus.dwWaitHint = 40000;
        SetServiceStatus(ServiceStatusHandle, &CurrentServiceStatus);
        if (!StartThread(ServiceStopper)) ShowLastError();
        if (!StartThread(StopWatchdog)) {
            ShowLastError();
            SignalStop();
        }
        return;
    }
    SetServiceStatus(ServiceStatusHandle, &CurrentServiceStatus);
}

void WINAPI ServiceMain(DWORD, LPSTR*) {
    HANDLE source = RegisterEventSourceA(nullptr, Config.ServiceName);
    ServiceStatusHandle = RegisterServiceCtrlHandlerA(Config.ServiceName, ServiceControlHandler);
    CurrentServiceStatus.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    if (source == nullptr) {
        // Without an event source nothing could be reported; still tell the
        // service manager that the service ended, so it is not left waiting.
        CurrentServiceStatus.dwCurrentState = SERVICE_STOPPED;
        CurrentServiceStatus.dwWin32ExitCode = ERROR_SERVICE_SPECIFIC_ERROR;
        CurrentServiceStatus.dwServiceSpecificExitCode = kServiceSpecificFailure;
        if (ServiceStatusHandle != nullptr) SetServiceStatus(ServiceStatusHandle, &CurrentServiceStatus);
        ServiceFinished.store(true);
        return;
    }
    ServiceEventSource.store(source);
    ShowInfo(Config.MsgServiceStarted, Config.ServiceName);
    CurrentServiceStatus.dwCurrentState = SERVICE_RUNNING;
    CurrentServiceStatus.dwControlsAccepted = SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN;
    CurrentServiceStatus.dwWin32ExitCode = 0;
    CurrentServiceStatus.dwServiceSpecificExitCode = 0;
    CurrentServiceStatus.dwCheckPoint = 0;
    CurrentServiceStatus.dwWaitHint = 0;
    SetServiceStatus(ServiceStatusHandle, &CurrentServiceStatus);

    HANDLE stop = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    JvmCreationEnded = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (stop == nullptr || JvmCreationEnded == nullptr) {
        ShowErrorWithReason("Internal error RC000004");
        ServiceRunOk.store(false);
    } else {
        // The event stays open until the process ends: the watchdog and the
        // JVM hooks may still signal it after this function has returned.
        ServiceStopEvent.store(stop);
        if (!StartThread(ServiceWorker)) {
            ShowErrorWithReason("Internal error RC000005");
            ServiceRunOk.store(false);
        } else {
            WaitForSingleObject(stop, INFINITE);
        }
    }
    if (ServiceRunOk.load()) {
        ShowInfo(Config.MsgServiceStopped, Config.ServiceName);
        CurrentServiceStatus.dwCurrentState = SERVICE_STOPPED;
    } else {
        ShowError(Config.MsgServiceFailed, Config.ServiceName);
        CurrentServiceStatus.dwCurrentState = SERVICE_STOPPED;
        CurrentServiceStatus.dwWin32ExitCode = ERROR_SERVICE_SPECIFIC_ERROR;
        CurrentServiceStatus.dwServiceSpecificExitCode = kServiceSpecificFailure;
    }
    CurrentServiceStatus.dwWaitHint = 0;
    SetServiceStatus(ServiceStatusHandle, &CurrentServiceStatus);
    DeregisterEventSource(ServiceEventSource.exchange(nullptr));
    ServiceFinished.store(true);
}

}  // namespace

void StartServiceDispatcher() {
    SERVICE_TABLE_ENTRYA table[] = {{Config.ServiceName, ServiceMain}, {nullptr, nullptr}};
    RunMode.store(RunModeKind::Service);
    if (!StartServiceCtrlDispatcherA(table)) {
        // No event source exists yet: the person who started the executable
        // with the service switch sees the failure in a box instead.
        RunMode.store(RunModeKind::Windowed);
        ShowErrorWithReason("Internal error RC000003");
    }
}

}  // namespace veltrix
