#include "win32/process.h"

namespace veltrix {

HINSTANCE ModuleInstance;
bool ConsoleSubsystem;
bool Win9xPlatform;
std::atomic<RunModeKind> RunMode{RunModeKind::Windowed};
char StartDirectory[kPathBytes];

HandleCloser StartOwnCopy(const std::string& arguments, DWORD priority) {
    char path[kPathBytes];
    const DWORD length = GetModuleFileNameA(nullptr, path, kPathBytes);
    if (length == 0 || length >= kPathBytes - 1) return HandleCloser();
    std::string command = "\"" + std::string(path) + "\" " + arguments;
    // It starts in the executable's folder, never in the folder the
    // application made current (the user's start folder, WorkingDirectory),
    // which someone else may have filled.
    std::string folder(path, length);
    folder.resize(folder.rfind('\\') == std::string::npos ? 0 : folder.rfind('\\') + 1);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(path, &command[0], nullptr, nullptr, FALSE,
                        CREATE_NO_WINDOW | CREATE_DEFAULT_ERROR_MODE | DETACHED_PROCESS | priority, nullptr,
                        folder.empty() ? nullptr : folder.c_str(), &startup, &process))
        return HandleCloser();
    CloseHandle(process.hThread);
    return HandleCloser(process.hProcess);
}

}  // namespace veltrix
