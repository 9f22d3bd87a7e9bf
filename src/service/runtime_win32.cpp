#include <windows.h>

#include <cstdlib>

#include "config/config.h"
#include "archive/archive.h"
#include "capture/capture.h"
#include "shared/text.h"
#include "jvm/jvm.h"
#include "service/service.h"
#include "service/settings.h"
#include "report/internal_errors.h"
#include "report/report.h"
#include "win32/handles.h"

namespace veltrix {

std::atomic<bool> ServiceRunOk{false};
std::atomic<bool> ServiceFinished{false};
std::atomic<HANDLE> ServiceStopEvent{nullptr};
std::atomic<int> ServiceExitCode{0};

namespace {

SERVICE_STATUS_HANDLE ServiceStatusHandle;
/// Changed and sent only under StatusLock: the control handler and
/// ServiceMain report from different threads.
SERVICE_STATUS CurrentServiceStatus;
CRITICAL_SECTION StatusLock;
/// Manual-reset event set once JVM creation has ended, successfully or not:
/// a stop never touches a JVM that does not exist yet.
HANDLE JvmCreationEnded;
/// The worker's JVM, for the stop call's thread: set before
/// JvmCreationEnded, which the stop call waits for; vm stays null when
/// creation failed.
RunningJvm ServiceJvm;

/// Set by the watchdog when a stop took longer than ServiceStopSeconds and
/// the process is ended without waiting for the application's shutdown.
std::atomic<bool> StopForced{false};

/// Sets the state (and, for SERVICE_STOPPED, the exit codes) and reports it:
/// `specific_code` not 0 is reported as ERROR_SERVICE_SPECIFIC_ERROR with
/// it, otherwise `win32_code`. Once stopped has been reported nothing else
/// is: a late stop request must not bring a finished service back to
/// "stop pending".
void ReportServiceStatus(DWORD state, DWORD wait_hint, DWORD specific_code = 0, DWORD win32_code = 0) {
    EnterCriticalSection(&StatusLock);
    if (CurrentServiceStatus.dwCurrentState != SERVICE_STOPPED) {
        CurrentServiceStatus.dwCurrentState = state;
        CurrentServiceStatus.dwWaitHint = wait_hint;
        CurrentServiceStatus.dwControlsAccepted =
            state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN | SERVICE_ACCEPT_PRESHUTDOWN : 0;
        CurrentServiceStatus.dwWin32ExitCode = specific_code != 0 ? ERROR_SERVICE_SPECIFIC_ERROR : win32_code;
        CurrentServiceStatus.dwServiceSpecificExitCode = specific_code;
        if (ServiceStatusHandle != nullptr) SetServiceStatus(ServiceStatusHandle, &CurrentServiceStatus);
    }
    LeaveCriticalSection(&StatusLock);
}

void SignalStop() {
    HANDLE event = ServiceStopEvent.load();
    if (event != nullptr) SetEvent(event);
}

/// Held while a stop call uses the JVM and while the worker marks it gone:
/// a stop that comes after the JVM was destroyed never attaches to it.
/// "Gone" means destroyed (or abandoned after main threw), never only that
/// main returned: a server's main returns while its threads serve, and a
/// stop must still reach it.
CRITICAL_SECTION JvmUseLock;
bool JvmGone = false;

void MarkJvmGone() {
    EnterCriticalSection(&JvmUseLock);
    JvmGone = true;
    LeaveCriticalSection(&JvmUseLock);
}

DWORD WINAPI ServiceWorker(LPVOID) {
    ServiceRunOk.store(true);
    // An account other than LocalSystem may only read the machine's
    // folders: -install put the archives and the runtime there.
    const Parsed<ServiceAccount> account = ParseServiceAccount(Config.ServiceAccount, Config.ServiceName);
    MachineFilesReadOnly = account.ok() && account.value.kind != ServiceAccount::LocalSystem;
    // Only now, with the service manager's start under way, and into the
    // folder -install made SYSTEM's and the administrators'.
    // Archives that could not be put in place (reported) leave nothing to run.
    Extraction archives;
    ResolvedJvm resolved;
    RunningJvm jvm;
    const bool created = ExtractArchives(Config, ExtractionPlace::Machine, &archives) &&
                         ResolveJvm(Config, archives, &resolved) && CreateJvm(Config, resolved, &jvm);
    if (created) ServiceJvm = jvm;
    ServiceRunOk.store(created);
    SetEvent(JvmCreationEnded);
    if (!created) {
        SignalStop();
        return 0;
    }
    ArgumentList arguments = SplitArguments(Config.ServiceStartArgs, false);
    const bool ran = InvokeMainClass(Config, jvm, arguments.count(), arguments.items(), false);
    if (!ran) {
        // main threw (it has been reported): the service ends as failed,
        // with its event, rather than the process vanishing.
        MarkJvmGone();
        ServiceRunOk.store(false);
        SignalStop();
        return 0;
    }
    // Waits for the application's own threads; until it returns, a stop
    // request reaches the application through the stop call.
    DestroyJvm(jvm);
    MarkJvmGone();
    UnloadJvm(jvm);
    SignalStop();
    return 0;
}

DWORD WINAPI ServiceStopper(LPVOID) {
    WaitForSingleObject(JvmCreationEnded, INFINITE);
    EnterCriticalSection(&JvmUseLock);
    ScopeExit leave([] { LeaveCriticalSection(&JvmUseLock); });
    // Creation failed, or the JVM has been destroyed: the worker ends the
    // service.
    if (ServiceJvm.vm == nullptr || JvmGone) return 0;
    if (Config.StopByExit) {
        ServiceRunOk.store(StopJvmByExit(Config, ServiceJvm.vm));
    } else {
        ArgumentList arguments = SplitArguments(Config.ServiceStopArgs, false);
        ServiceRunOk.store(InvokeMainClass(Config, ServiceJvm, arguments.count(), arguments.items(), true));
    }
    return 0;
}

DWORD WINAPI StopWatchdog(LPVOID) {
    Sleep(static_cast<DWORD>(Config.ServiceStopSeconds) * 1000);
    ShowError(Config.MsgServiceTimeout, Config.ServiceName);
    StopForced.store(true);
    SignalStop();
    return 0;
}

bool StartThread(LPTHREAD_START_ROUTINE procedure) {
    const HandleCloser thread(CreateThread(nullptr, 0, procedure, nullptr, 0, nullptr));
    return static_cast<bool>(thread);
}

DWORD WINAPI ServiceControlHandler(DWORD control, DWORD, LPVOID, LPVOID) {
    // Pre-shutdown comes first at a system shutdown, and Windows then waits
    // as long as -install asked; a plain shutdown gives a service far less.
    if (control == SERVICE_CONTROL_STOP || control == SERVICE_CONTROL_SHUTDOWN ||
        control == SERVICE_CONTROL_PRESHUTDOWN) {
        EnterCriticalSection(&StatusLock);
        const bool running = CurrentServiceStatus.dwCurrentState == SERVICE_RUNNING;
        LeaveCriticalSection(&StatusLock);
        if (!running) return NO_ERROR;  // a second request, or one after the end
        ReportServiceStatus(SERVICE_STOP_PENDING, StopWaitHintMs(Config.ServiceStopSeconds));
        if (!StartThread(ServiceStopper)) ShowLastError();
        if (!StartThread(StopWatchdog)) {
            ShowLastError();
            SignalStop();
        }
        return NO_ERROR;
    }
    EnterCriticalSection(&StatusLock);
    if (ServiceStatusHandle != nullptr) SetServiceStatus(ServiceStatusHandle, &CurrentServiceStatus);
    LeaveCriticalSection(&StatusLock);
    return control == SERVICE_CONTROL_INTERROGATE ? NO_ERROR : ERROR_CALL_NOT_IMPLEMENTED;
}

void WINAPI ServiceMain(DWORD, LPSTR*) {
    InitializeCriticalSection(&StatusLock);
    InitializeCriticalSection(&JvmUseLock);
    CurrentServiceStatus.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    CurrentServiceStatus.dwCurrentState = SERVICE_START_PENDING;
    // Everything a stop request needs exists before the service manager can
    // send one, so an early stop is never lost.
    HANDLE stop = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    JvmCreationEnded = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (stop != nullptr) ServiceStopEvent.store(stop);
    HANDLE source = RegisterEventSourceA(nullptr, Config.ServiceName);
    ServiceStatusHandle = RegisterServiceCtrlHandlerExA(Config.ServiceName, ServiceControlHandler, nullptr);
    if (source == nullptr) {
        // Without an event source nothing could be reported; still tell the
        // service manager that the service ended, so it is not left waiting.
        ReportServiceStatus(SERVICE_STOPPED, 0, kServiceSpecificFailure);
        ServiceFinished.store(true);
        return;
    }
    ServiceEventSource.store(source);
    ShowInfo(Config.MsgServiceStarted, Config.ServiceName);

    if (stop == nullptr || JvmCreationEnded == nullptr) {
        ShowErrorWithReason(kInternalError4);
        ServiceRunOk.store(false);
    } else {
        ReportServiceStatus(SERVICE_RUNNING, 0);
        // The event stays open until the process ends: the watchdog and the
        // JVM hooks may still signal it after this function has returned.
        if (!StartThread(ServiceWorker)) {
            ShowErrorWithReason(kInternalError5);
            ServiceRunOk.store(false);
        } else {
            WaitForSingleObject(stop, INFINITE);
        }
    }
    CloseRollingFiles();
    StartSharingChild(false);
    if (StopForced.load()) {
        // The shutdown hooks may not have run: never reported as a clean
        // stop. The code is Windows' own for a control request not
        // answered in time, and counts as a failure for recovery.
        ShowError(Config.MsgServiceForced, Config.ServiceName);
        ReportServiceStatus(SERVICE_STOPPED, 0, 0, ERROR_SERVICE_REQUEST_TIMEOUT);
    } else if (ServiceRunOk.load()) {
        // System.exit(n) with n other than 0, or a JVM abort, is a failure
        // the service manager's recovery actions must see.
        ShowInfo(Config.MsgServiceStopped, Config.ServiceName);
        ReportServiceStatus(SERVICE_STOPPED, 0, static_cast<DWORD>(ServiceExitCode.load()));
    } else {
        ShowError(Config.MsgServiceFailed, Config.ServiceName);
        ReportServiceStatus(SERVICE_STOPPED, 0, kServiceSpecificFailure);
    }
    DeregisterEventSource(ServiceEventSource.exchange(nullptr));
    ServiceFinished.store(true);
}

}  // namespace

void StartServiceDispatcher() {
    // The dispatcher only reads the name (the table's type predates const).
    SERVICE_TABLE_ENTRYA table[] = {{const_cast<char*>(Config.ServiceName), ServiceMain}, {nullptr, nullptr}};
    RunMode.store(RunModeKind::Service);
    if (!StartServiceCtrlDispatcherA(table)) {
        // No event source exists yet: the person who started the executable
        // with the service switch sees the failure in a box instead.
        RunMode.store(RunModeKind::Windowed);
        ShowErrorWithReason(kInternalError3);
    }
}

}  // namespace veltrix
