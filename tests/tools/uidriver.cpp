// Test driver that runs inside Wine: starts programs with an exact command
// line and reports their full exit code, finds the top-level windows of a
// process by its image name, prints what they show (class, title, rectangle,
// child controls and their texts) as JSON lines, and presses their buttons.
//
//   uidriver run [--cwd DIR] [--timeout MS] [--priority CLASS] -- COMMAND LINE...
//                  (or the command line in the variable VX_COMMAND_LINE)
//   uidriver windows --exe NAME [--wait MS] [--class CLASS] [--settle MS] [--ready FILE]
//                    [--press ID | --escape | --close]   (FILE is made once the search is under way)
//   uidriver priority NAME                (priority class of each such process)
//   uidriver screen                       (prints the screen size)
//   uidriver message FILE ID TEXT         (FormatMessage of message ID in FILE's
//                                          message table, TEXT as %1)
//   uidriver owner PATH SID               (sets PATH's owner through the security
//                                          API and prints the owner read back)
//   uidriver lock FILE HIGH LOW MS READY  (holds a byte-range lock at HIGH:LOW of
//                                          FILE for MS ms; READY is made once held)
//   uidriver service NAME                 (the service's configuration as the service
//                                          manager gives it back, as one JSON line)
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <psapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string Json(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                    out += escaped;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

std::string WindowText(HWND window) {
    char text[65536];
    text[0] = '\0';
    SendMessageTimeoutA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 2000,
                        nullptr);
    return text;
}

std::string ClassOf(HWND window) {
    char name[256];
    GetClassNameA(window, name, sizeof name);
    return name;
}

std::string ImageName(DWORD pid) {
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
    if (process == nullptr) return "";
    char path[MAX_PATH] = "";
    GetModuleFileNameExA(process, nullptr, path, sizeof path);
    CloseHandle(process);
    const char* slash = std::strrchr(path, '\\');
    return slash != nullptr ? slash + 1 : path;
}

struct Search {
    std::string exe;
    std::string cls;
    std::vector<HWND> found;
};

BOOL CALLBACK Collect(HWND window, LPARAM param) {
    Search* search = reinterpret_cast<Search*>(param);
    if (!IsWindowVisible(window)) return TRUE;
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (lstrcmpiA(ImageName(pid).c_str(), search->exe.c_str()) != 0) return TRUE;
    if (!search->cls.empty() && ClassOf(window) != search->cls) return TRUE;
    search->found.push_back(window);
    return TRUE;
}

BOOL CALLBACK PrintChild(HWND child, LPARAM param) {
    std::string* out = reinterpret_cast<std::string*>(param);
    if (GetParent(child) == nullptr) return TRUE;
    if (out->back() != '[') *out += ",";
    const int id = GetDlgCtrlID(child);
    *out += "{\"id\":" + std::to_string(id) + ",\"class\":" + Json(ClassOf(child)) +
            ",\"text\":" + Json(WindowText(child)) + ",\"visible\":" + (IsWindowVisible(child) ? "true" : "false") +
            "}";
    return TRUE;
}

void PrintWindow(HWND window) {
    RECT rect;
    GetWindowRect(window, &rect);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    std::string out = "{\"hwnd\":" + std::to_string(reinterpret_cast<std::uintptr_t>(window)) +
                      ",\"pid\":" + std::to_string(pid) + ",\"class\":" + Json(ClassOf(window)) +
                      ",\"title\":" + Json(WindowText(window)) + ",\"rect\":[" + std::to_string(rect.left) + "," +
                      std::to_string(rect.top) + "," + std::to_string(rect.right) + "," + std::to_string(rect.bottom) +
                      "],\"foreground\":" + (GetForegroundWindow() == window ? "true" : "false") + ",\"children\":[";
    EnumChildWindows(window, PrintChild, reinterpret_cast<LPARAM>(&out));
    out += "]}";
    std::printf("%s\n", out.c_str());
    std::fflush(stdout);
}

int Run(int argc, char** argv) {
    std::string cwd;
    DWORD priority = 0;
    DWORD timeout = 120000;
    int i = 2;
    for (; i < argc; ++i) {
        if (std::strcmp(argv[i], "--cwd") == 0 && i + 1 < argc)
            cwd = argv[++i];
        else if (std::strcmp(argv[i], "--priority") == 0 && i + 1 < argc)
            priority = std::strtoul(argv[++i], nullptr, 10);  // a *_PRIORITY_CLASS value for the child
        else if (std::strcmp(argv[i], "--timeout") == 0 && i + 1 < argc)
            timeout = std::strtoul(argv[++i], nullptr, 10);
        else if (std::strcmp(argv[i], "--") == 0) {
            ++i;
            break;
        }
    }
    // The command line comes from VX_COMMAND_LINE byte for byte when set
    // (a Linux caller cannot hand Wine an unquoted line), else it is the rest
    // of our own command line after " -- ".
    // Wide calls: Wine sizes the ANSI copies of the environment and of a
    // command line in characters, which cuts UTF-8 text short.
    std::wstring command;
    static wchar_t from_environment[32768];
    const DWORD length = GetEnvironmentVariableW(L"VX_COMMAND_LINE", from_environment, 32768);
    if (length > 0 && length < 32768) {
        command = from_environment;
        SetEnvironmentVariableW(L"VX_COMMAND_LINE", nullptr);
    } else {
        const wchar_t* rest = std::wcsstr(GetCommandLineW(), L" -- ");
        if (rest == nullptr || i > argc) {
            std::fprintf(stderr, "usage: uidriver run [--cwd DIR] -- COMMAND\n");
            return 2;
        }
        command = rest + 4;
    }
    std::wstring wide_cwd;
    if (!cwd.empty()) {
        wide_cwd.resize(cwd.size() + 1);
        wide_cwd.resize(static_cast<std::size_t>(
            MultiByteToWideChar(CP_UTF8, 0, cwd.c_str(), -1, &wide_cwd[0], static_cast<int>(wide_cwd.size())) - 1));
    }
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    // The priority is set while the child is suspended: Wine ignores a
    // priority class among the creation flags.
    if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, priority != 0 ? CREATE_SUSPENDED : 0, nullptr,
                        wide_cwd.empty() ? nullptr : wide_cwd.c_str(), &startup, &process)) {
        std::printf("{\"error\":%lu}\n", GetLastError());
        return 3;
    }
    if (priority != 0) {
        SetPriorityClass(process.hProcess, priority);
        ResumeThread(process.hThread);
    }
    std::printf("{\"started\":%lu}\n", process.dwProcessId);
    std::fflush(stdout);
    if (WaitForSingleObject(process.hProcess, timeout) != WAIT_OBJECT_0) {
        std::printf("{\"timeout\":true}\n");
        TerminateProcess(process.hProcess, 1);
        return 4;
    }
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    std::printf("{\"exit\":%ld}\n", static_cast<long>(code));
    return 0;
}

int Windows(int argc, char** argv) {
    Search search;
    DWORD wait = 0, settle = 0;
    int press = 0;
    bool escape = false, close = false;
    const char* ready = nullptr;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--exe" && i + 1 < argc)
            search.exe = argv[++i];
        else if (a == "--class" && i + 1 < argc)
            search.cls = argv[++i];
        else if (a == "--wait" && i + 1 < argc)
            wait = std::strtoul(argv[++i], nullptr, 10);
        else if (a == "--settle" && i + 1 < argc)
            settle = std::strtoul(argv[++i], nullptr, 10);
        else if (a == "--press" && i + 1 < argc)
            press = std::atoi(argv[++i]);
        else if (a == "--escape")
            escape = true;
        else if (a == "--close")
            close = true;
        else if (a == "--ready" && i + 1 < argc)
            ready = argv[++i];
    }
    // Tells a script that started us first that the search is under way,
    // so the program it starts next cannot show a window before we look.
    if (ready != nullptr) CloseHandle(CreateFileA(ready, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    const DWORD start = GetTickCount();
    for (;;) {
        search.found.clear();
        EnumWindows(Collect, reinterpret_cast<LPARAM>(&search));
        if (!search.found.empty() || GetTickCount() - start >= wait) break;
        Sleep(100);
    }
    if (search.found.empty()) {
        std::printf("{\"none\":true}\n");
        return 1;
    }
    if (settle != 0) Sleep(settle);  // let a window finish painting and moving
    for (HWND window : search.found) PrintWindow(window);
    HWND target = search.found.front();
    if (press != 0) {
        PostMessageA(target, WM_COMMAND, MAKEWPARAM(press, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(target, press)));
    } else if (escape) {
        HWND focus = GetDlgItem(target, IDOK);
        PostMessageA(focus != nullptr ? focus : target, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
        PostMessageA(focus != nullptr ? focus : target, WM_KEYUP, VK_ESCAPE, 0xC0010001);
    } else if (close) {
        PostMessageA(target, WM_SYSCOMMAND, SC_CLOSE, 0);
    }
    return 0;
}

/// Prints the priority class of every running process named `exe`.
int Priority(const char* exe) {
    DWORD pids[4096], bytes = 0;
    EnumProcesses(pids, sizeof pids, &bytes);
    int found = 0;
    for (DWORD i = 0; i < bytes / sizeof(DWORD); ++i) {
        if (lstrcmpiA(ImageName(pids[i]).c_str(), exe) != 0) continue;
        HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, pids[i]);
        if (process == nullptr) continue;
        std::printf("{\"pid\":%lu,\"priority\":%lu}\n", pids[i], GetPriorityClass(process));
        CloseHandle(process);
        ++found;
    }
    return found > 0 ? 0 : 1;
}

/// Formats message `id` from the message table of the module at `path`, as
/// an event viewer does, with `insert` as its only insertion string.
int Message(const char* path, const char* id, const char* insert) {
    HMODULE module = LoadLibraryExA(path, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (module == nullptr) return 1;
    const DWORD_PTR arguments[1] = {reinterpret_cast<DWORD_PTR>(insert)};
    char text[4096];
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ARGUMENT_ARRAY, module,
                                        static_cast<DWORD>(std::strtoul(id, nullptr, 0)), 0, text, sizeof text,
                                        reinterpret_cast<va_list*>(const_cast<DWORD_PTR*>(arguments)));
    if (length == 0) {
        std::printf("{\"error\":%lu}\n", GetLastError());
        return 1;
    }
    std::printf("{\"text\":%s}\n", Json(std::string(text, length)).c_str());
    return 0;
}

/// Gives `path` the owner named by a SID string ("S-1-5-32-545") through
/// the security API, and prints the owner read back, as another user's
/// folder would have it.
int SetOwner(const char* path, const char* sid_text) {
    PSID sid = nullptr;
    if (!ConvertStringSidToSidA(sid_text, &sid)) {
        std::printf("{\"error\":%lu}\n", GetLastError());
        return 1;
    }
    // With the owner, a DACL that lets the owner and everyone else in, as
    // a folder someone made for others to fill would have.
    EXPLICIT_ACCESS_A entries[2] = {};
    BuildExplicitAccessWithNameA(&entries[0], const_cast<char*>("EVERYONE"), GENERIC_ALL, SET_ACCESS,
                                 SUB_CONTAINERS_AND_OBJECTS_INHERIT);
    BuildTrusteeWithSidA(&entries[1].Trustee, sid);
    entries[1].grfAccessPermissions = GENERIC_ALL;
    entries[1].grfAccessMode = SET_ACCESS;
    entries[1].grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
    PACL acl = nullptr;
    SetEntriesInAclA(2, entries, nullptr, &acl);
    const DWORD error =
        SetNamedSecurityInfoA(const_cast<char*>(path), SE_FILE_OBJECT,
                              OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, sid, nullptr, acl, nullptr);
    LocalFree(acl);
    LocalFree(sid);
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    char* owner_text = nullptr;
    if (error != ERROR_SUCCESS ||
        GetNamedSecurityInfoA(path, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                              &descriptor) != ERROR_SUCCESS ||
        !ConvertSidToStringSidA(owner, &owner_text)) {
        std::printf("{\"error\":%lu}\n", error != ERROR_SUCCESS ? error : GetLastError());
        return 1;
    }
    std::printf("{\"owner\":\"%s\"}\n", owner_text);
    LocalFree(owner_text);
    LocalFree(descriptor);
    return 0;
}

/// Waits at most `ms` until another process holds `path` open without
/// sharing its deletion (as a JVM holds a jar), so that nobody can replace
/// it; prints {"held":true|false}.
int WaitUntilHeld(const char* path, int ms) {
    for (DWORD start = GetTickCount(); GetTickCount() - start < static_cast<DWORD>(ms); Sleep(10)) {
        HANDLE file = CreateFileA(path, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
        } else if (GetLastError() == ERROR_SHARING_VIOLATION) {
            std::printf("{\"held\":true}\n");
            return 0;
        }
    }
    std::printf("{\"held\":false}\n");
    return 1;
}

/// A JSON string of `text` (quotes and backslashes escaped).
std::string Quoted(const char* text) {
    std::string quoted = "\"";
    for (const char* p = text; p != nullptr && *p != '\0'; ++p) {
        if (*p == '"' || *p == '\\') quoted += '\\';
        quoted += *p;
    }
    return quoted + "\"";
}

/// What QueryServiceConfig and QueryServiceConfig2 give back for `name`:
/// start type, account, type, the delayed flag, the pre-shutdown timeout and
/// the failure actions (each -1, or absent, where the system gives nothing).
int ServiceConfig(const char* name) {
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
    SC_HANDLE service = manager != nullptr ? OpenServiceA(manager, name, SERVICE_QUERY_CONFIG) : nullptr;
    if (service == nullptr) {
        std::printf("{\"error\":%lu}\n", GetLastError());
        return 1;
    }
    std::vector<BYTE> buffer(8192);
    DWORD needed = 0;
    auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGA*>(buffer.data());
    if (!QueryServiceConfigA(service, config, static_cast<DWORD>(buffer.size()), &needed)) {
        std::printf("{\"error\":%lu}\n", GetLastError());
        return 1;
    }
    std::printf("{\"start\":%lu,\"type\":%lu,\"account\":%s", config->dwStartType, config->dwServiceType,
                Quoted(config->lpServiceStartName).c_str());
    std::vector<BYTE> more(8192);
    if (QueryServiceConfig2A(service, SERVICE_CONFIG_DELAYED_AUTO_START_INFO, more.data(), 8192, &needed))
        std::printf(",\"delayed\":%d",
                    reinterpret_cast<SERVICE_DELAYED_AUTO_START_INFO*>(more.data())->fDelayedAutostart);
    else
        std::printf(",\"delayed_error\":%lu", GetLastError());
    if (QueryServiceConfig2A(service, SERVICE_CONFIG_PRESHUTDOWN_INFO, more.data(), 8192, &needed))
        std::printf(",\"preshutdown\":%lu",
                    reinterpret_cast<SERVICE_PRESHUTDOWN_INFO*>(more.data())->dwPreshutdownTimeout);
    else
        std::printf(",\"preshutdown_error\":%lu", GetLastError());
    if (QueryServiceConfig2A(service, SERVICE_CONFIG_FAILURE_ACTIONS, more.data(), 8192, &needed)) {
        const auto* failure = reinterpret_cast<SERVICE_FAILURE_ACTIONSA*>(more.data());
        std::printf(",\"reset\":%lu,\"actions\":[", failure->dwResetPeriod);
        for (DWORD i = 0; i < failure->cActions; ++i)
            std::printf("%s[%d,%lu]", i ? "," : "", failure->lpsaActions[i].Type, failure->lpsaActions[i].Delay);
        std::printf("]");
    } else {
        std::printf(",\"actions_error\":%lu", GetLastError());
    }
    std::printf("}\n");
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
    return 0;
}

}  // namespace

/// Holds one byte of `path` locked, as another process working in a shared
/// cache would, for `ms` milliseconds; creates `ready` once it holds it.
int HoldLock(const char* path, const char* high, const char* low, const char* ms, const char* ready) {
    HANDLE file = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 3;
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(std::strtoul(low, nullptr, 0));
    at.OffsetHigh = static_cast<DWORD>(std::strtoul(high, nullptr, 0));
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at)) return 4;
    CloseHandle(CreateFileA(ready, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    Sleep(static_cast<DWORD>(std::strtoul(ms, nullptr, 0)));
    return 0;
}

/// Keeps `path` open for writing, sharing only reading and writing, as a
/// process in the middle of replacing it would, for `ms` milliseconds;
/// creates `ready` once it holds it.
int HoldOpen(const char* path, const char* ms, const char* ready) {
    HANDLE file = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 3;
    CloseHandle(CreateFileA(ready, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    Sleep(static_cast<DWORD>(std::strtoul(ms, nullptr, 0)));
    return 0;
}

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "open") == 0) return HoldOpen(argv[2], argv[3], argv[4]);
    if (argc == 7 && std::strcmp(argv[1], "lock") == 0) return HoldLock(argv[2], argv[3], argv[4], argv[5], argv[6]);
    if (argc == 4 && std::strcmp(argv[1], "owner") == 0) return SetOwner(argv[2], argv[3]);
    if (argc == 4 && std::strcmp(argv[1], "held") == 0) return WaitUntilHeld(argv[2], std::atoi(argv[3]));
    if (argc == 3 && std::strcmp(argv[1], "service") == 0) return ServiceConfig(argv[2]);
    if (argc == 5 && std::strcmp(argv[1], "message") == 0) return Message(argv[2], argv[3], argv[4]);
    if (argc >= 2 && std::strcmp(argv[1], "run") == 0) return Run(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "windows") == 0) return Windows(argc, argv);
    if (argc >= 3 && std::strcmp(argv[1], "priority") == 0) return Priority(argv[2]);
    if (argc >= 2 && std::strcmp(argv[1], "screen") == 0) {
        std::printf("{\"width\":%d,\"height\":%d}\n", GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
        return 0;
    }
    std::fprintf(stderr, "usage: uidriver run|windows|screen|priority|message|owner|lock|open|held|service ...\n");
    return 2;
}
