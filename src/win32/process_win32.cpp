/*
 * Holds the process-wide facts, zero or windowed until other code sets them, and asks the system
 * for the executable's path on each call. ExecutableFolder and StartOwnCopy build on that path and
 * return empty when it is empty.
 */
#include "win32/process.h"

namespace veltrix {

HINSTANCE ModuleInstance;
bool ConsoleSubsystem;
bool Win9xPlatform;
std::atomic<RunModeKind> RunMode{RunModeKind::Windowed};
char StartDirectory[kPathBytes];

std::string ExecutablePath() {
    char path[kPathBytes];
    const DWORD length = GetModuleFileNameA(nullptr, path, kPathBytes);
    // A path cut off to fit reports a length at the buffer's limit, so 780 or more counts as
    // failure.
    return length == 0 || length >= kPathBytes - 1 ? std::string() : std::string(path, length);
}

std::string ExecutableFolder() {
    std::string folder = ExecutablePath();
    const std::size_t last = folder.rfind('\\');
    if (last == std::string::npos) return std::string();
    // C:\app.exe keeps 3 characters, C:\, as C: alone means the drive's current folder;
    // C:\Tools\app.exe keeps 8, C:\Tools.
    folder.resize(last == 2 && folder[1] == ':' ? 3 : last);
    return folder;
}

HandleCloser StartOwnCopy(const std::string& arguments, DWORD priority) {
    const std::string path = ExecutablePath();
    if (path.empty()) return HandleCloser();
    std::string command = "\"" + path + "\" " + arguments;
    // It starts in the executable's folder, never in the folder the
    // application made current (the user's start folder, WorkingDirectory),
    // which someone else may have filled.
    const std::string folder = ExecutableFolder();
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(path.c_str(), &command[0], nullptr, nullptr, FALSE,
                        CREATE_NO_WINDOW | CREATE_DEFAULT_ERROR_MODE | DETACHED_PROCESS | priority, nullptr,
                        folder.empty() ? nullptr : folder.c_str(), &startup, &process))
        return HandleCloser();
    // The caller gets the process handle alone; closing either handle leaves the copy running.
    CloseHandle(process.hThread);
    return HandleCloser(process.hProcess);
}

}  // namespace veltrix
