#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "archive/archive.h"
#include "archive/container.h"
#include "capture/capture.h"
#include "config/config.h"
#include "shared/text.h"
#include "config/values.h"
#include "jvm/jvm.h"
#include "service/service.h"
#include "shared/layout.h"
#include "startup/startup.h"
#include "report/report.h"
#include "ui/splash.h"
#include "win32/handles.h"
#include "win32/late_bound.h"
#include "win32/paths.h"

namespace veltrix {

std::atomic<HANDLE> InstanceMutex{nullptr};

void ReleaseInstanceMutex() { HandleCloser mutex(InstanceMutex.exchange(nullptr)); }

void RunExitSteps(int exit_code, bool aborted) {
    ServiceExitCode.store(aborted ? static_cast<int>(kServiceSpecificFailure) : exit_code);
    CloseRollingFiles();
    ReleaseInstanceMutex();
    // What -install extracted for a service that may only read it stays.
    // The child that makes the class-data archive removes the archives
    // after it (it makes the archive from them), so the cleanup child runs
    // only without it; and it is started before a service's end, which
    // would start it without the removal.
    const bool remove = ArchivesExtracted.done.load() && Config.RemoveTempFiles && !MachineFilesReadOnly;
    const bool sharing = StartSharingChild(remove);
    if (RunMode.load() == RunModeKind::Service && ServiceRunOk.load()) {
        HANDLE event = ServiceStopEvent.load();
        if (event != nullptr) SetEvent(event);
        while (!ServiceFinished.load()) Sleep(100);
    }
    if (!sharing && remove) StartCleanupChild();
}

namespace {

/// Reports a start-up failure before the configuration is loaded, reading
/// MsgFileAccess from the string table at that moment.
void ReportEarlyAccessFailure(const char* argument) {
    const DWORD error = GetLastError();
    char* message = LoadConfigText(id::MsgFileAccess);
    SetLastError(error);
    ShowErrorWithReason(message, argument);
    std::free(message);
}

/// Makes the executable's directory current. False after a report: going on
/// from another folder would read the configuration's relative paths (the
/// runtime, the INI file) from wherever the user happened to be.
bool SwitchToExecutableDirectory() {
    char path[kPathBytes];
    const DWORD length = GetModuleFileNameA(nullptr, path, kPathBytes);
    if (length == 0 || length >= kPathBytes - 1) {
        if (length != 0) SetLastError(ERROR_FILENAME_EXCED_RANGE);
        ReportEarlyAccessFailure("CURRENT_EXE");
        return false;
    }
    char* last = std::strrchr(path, '\\');
    if (last != nullptr) {
        // "C:\app.exe" keeps "C:\": a bare "C:" names the drive's current
        // folder, which stays the one the launcher was started from.
        if (last == path + 2 && path[1] == ':') ++last;
        *last = '\0';
    }
    if (SetCurrentDirectoryA(path)) return true;
    ReportEarlyAccessFailure(path);
    return false;
}

/// The other instance holds the mutex: true after MsgAlreadyRunning. The
/// mutex is created and tested in one call, so of two launchers started
/// together exactly one runs.
bool AnotherInstanceRuns(const LauncherConfig& config, std::uint64_t digest) {
    const std::string name = InstanceMutexName(MainClassName, digest);
    HandleCloser mutex(CreateMutexA(nullptr, TRUE, name.c_str()));
    const DWORD error = GetLastError();
    if (mutex && error != ERROR_ALREADY_EXISTS) {
        InstanceMutex.store(mutex.release());
        return false;
    }
    // ERROR_ACCESS_DENIED: the name exists, made by a process we may not
    // open; that is another instance as well.
    ShowError(config.MsgAlreadyRunning);
    return true;
}

/// Waits until the splash window exists, or its thread has given up.
void WaitForSplash() {
    if (!StartSplash()) return;
    do {
        Sleep(100);
    } while (SplashWindow.load() == nullptr && !SplashFailed.load());
}

/// The command line in the process code page. Without best-fit mapping: a
/// character the code page lacks becomes '?', never a look-alike such as a
/// fullwidth quote turned into '"', which would change the arguments.
std::string ProcessCommandLine() {
    const wchar_t* wide = GetCommandLineW();
    // UTF-8 represents everything and takes no such flag.
    const DWORD flags = GetACP() == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
    const int length = WideCharToMultiByte(CP_ACP, flags, wide, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 0) return GetCommandLineA();
    std::string narrow(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_ACP, flags, wide, -1, &narrow[0], length, nullptr, nullptr);
    narrow.resize(std::strlen(narrow.c_str()));
    return narrow;
}

/// The subsystem field of the executable's own optional header.
bool IsConsoleSubsystem(HINSTANCE instance) {
    const auto* base = reinterpret_cast<const unsigned char*>(instance);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    return nt->OptionalHeader.Subsystem == IMAGE_SUBSYSTEM_WINDOWS_CUI;
}

int RunLauncher(HINSTANCE instance, const char* command_line) {
    ModuleInstance = instance;
    ConsoleSubsystem = IsConsoleSubsystem(instance);
    SetThreadLocale(GetSystemDefaultLCID());
    RunMode.store(RunModeKind::Windowed);
    // Neither the current folder nor the launcher's own is a place to load
    // libraries from: whoever chose it (a download folder, a shared drive)
    // could put any DLL there.
    RestrictLibrarySearch();
    using AllowForegroundFn = BOOL(WINAPI*)(DWORD);
    if (const auto allow = LookUpFunction<AllowForegroundFn>("USER32.DLL", "AllowSetForegroundWindow"))
        allow(GetCurrentProcessId());

    ArgumentList arguments = SplitCommandLine(command_line);
    // Exactly the switch and a process id, and after a service's extraction
    // the word that says so; any other words are the application's.
    const bool machine = arguments.count() == 4 && std::strcmp(arguments[3], kMachineWord) == 0;
    if ((arguments.count() == 3 || machine) && std::strcmp(arguments[1], kCleanupSwitch) == 0) {
        RemoveExtractedArchives(static_cast<std::uint32_t>(ParseInteger(arguments[2])),
                                machine ? ExtractionPlace::Machine : ExtractionPlace::User);
        return 0;
    }
    if (arguments.count() == 6 && std::strcmp(arguments[1], kSharingSwitch) == 0)
        return MakeSharingArchive(static_cast<std::uint32_t>(ParseInteger(arguments[2])), arguments[3], arguments[4],
                                  arguments[5]);
    if (arguments.count() == 5 && std::strcmp(arguments[1], kSharingDumpSwitch) == 0)
        return DumpSharingArchive(arguments[2], arguments[3], static_cast<std::uint32_t>(ParseInteger(arguments[4])));

    const DWORD length = GetCurrentDirectoryA(sizeof StartDirectory, StartDirectory);
    if (length == 0 || length >= sizeof StartDirectory) {
        if (length != 0) SetLastError(ERROR_FILENAME_EXCED_RANGE);
        StartDirectory[0] = '\0';
        ReportEarlyAccessFailure("CURRENT_DIR");
        return 0;
    }
    if (!SwitchToExecutableDirectory()) return -1;

    const LauncherConfig& config = LoadConfiguration();
    SetExitSteps(RunExitSteps);
    // The service switches first: installing extracts nothing, and a
    // service run extracts only once the service manager has started it
    // (where only administrators can write), so nobody can run the service
    // switch by hand to fill or block the service's folder.
    int service_exit = 0;
    if (config.ServiceName[0] != '\0' &&
        DispatchServiceSwitch(config, arguments.count(), arguments.items(), &service_exit))
        return service_exit;
    // A failure has been reported; the start goes on without the archives.
    Extraction archives;
    ExtractArchives(config, ExtractionPlace::User, &archives);
    if (!config.AllowMultipleInstances && AnotherInstanceRuns(config, archives.digest)) return 0;
    if (config.SplashUntilAppWindow || config.SplashSeconds != 0) WaitForSplash();

    ResolvedJvm resolved;
    RunningJvm jvm;
    if (!ResolveJvm(config, archives, &resolved) || !CreateJvm(config, resolved, &jvm)) return -1;
    const bool ran = InvokeMainClass(config, jvm, arguments.count() - 1, arguments.items() + 1, false);
    if (ran) {
        DestroyJvm(jvm);
        UnloadJvm(jvm);
    }
    CloseRollingFiles();
    StartSharingChild(false);
    ReleaseInstanceMutex();
    if (!ran) std::exit(-1);
    return 0;
}

}  // namespace

}  // namespace veltrix

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    // The arguments come from the system's own UTF-16 command line, turned
    // into the process code page here: Wine sizes its ANSI copy in characters,
    // so under UTF-8 it is cut short by one byte per extra byte of every
    // multi-byte character. Windows gives the same text either way.
    const std::string command_line = veltrix::ProcessCommandLine();
    return veltrix::RunLauncher(instance, veltrix::SkipProgramName(command_line.c_str()));
}
