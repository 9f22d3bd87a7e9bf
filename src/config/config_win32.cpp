#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "config/config.h"
#include "config/text.h"
#include "config/values.h"
#include "shared/layout.h"
#include "shared/scramble.h"
#include "win32/paths.h"

namespace veltrix {

LauncherConfig Config;
char* MainClassText;
char* MainClassName;

char* LoadConfigText(int id) {
    int size = 1024;
    char* buffer = nullptr;
    for (;;) {
        char* grown = static_cast<char*>(std::realloc(buffer, static_cast<std::size_t>(size)));
        if (grown == nullptr) OutOfMemory();
        buffer = grown;
        buffer[0] = '\0';
        const int copied = LoadStringA(GetModuleHandleA(nullptr), static_cast<UINT>(id), buffer, size);
        // In UTF-8 one character takes up to four bytes and a character that
        // does not fit is left out whole, so a cut text can end up to three
        // bytes short of the limit: only more room than that proves it whole.
        if (copied < size - 4) break;
        size += 1024;  // the text may have been cut: read again with more room
    }
    char* text = DuplicateText(buffer);
    std::free(buffer);
    return text;
}

namespace {

bool LoadFlag(int id) {
    char* text = LoadConfigText(id);
    const bool value = ParseFlag(text);
    std::free(text);
    return value;
}

std::int32_t LoadInteger(int id) {
    char* text = LoadConfigText(id);
    const std::int32_t value = ParseInteger(text);
    std::free(text);
    return value;
}

/// Reads one key of the INI section; replaces `*target` when the value is
/// not empty. The value is read whole: a read that fills the buffer (the
/// system then returns its size minus one, or a few bytes short of it when
/// a UTF-8 character did not fit) is made again with more room.
void OverrideFromIni(const char* path, const char* key, char** target) {
    std::vector<char> value(1024);
    for (;;) {
        const DWORD length = GetPrivateProfileStringA("Application Configuration", key, "", value.data(),
                                                      static_cast<DWORD>(value.size()), path);
        if (length + 4 < value.size()) {
            if (length != 0) *target = DuplicateText(value.data());
            return;
        }
        value.resize(value.size() * 2);
    }
}

void ApplyIniFile() {
    if (Config.IniFile[0] == '\0') return;
    FILE* probe = std::fopen(Config.IniFile, "r");
    if (probe == nullptr) return;
    std::fclose(probe);
    char directory[kPathBytes];
    const DWORD length = GetCurrentDirectoryA(sizeof directory, directory);
    if (length == 0 || length >= sizeof directory) return;
    // An INI path that does not fit is not read: a cut path would name another file.
    const std::string path = std::string(directory) + "\\" + Config.IniFile;
    if (!PathFits(path.c_str())) return;
    OverrideFromIni(path.c_str(), "JvmOptions", &Config.JvmOptions);
    OverrideFromIni(path.c_str(), "AppOptions", &Config.AppOptions);
}

}  // namespace

void LoadConfiguration() {
    LauncherConfig& c = Config;
    MainClassText = LoadConfigText(id::MainClass);
    char decoded[kUnscrambleBufferSize];
    UnscrambleMainClass(MainClassText, decoded);
    MainClassName = DuplicateText(decoded);

    c.JvmPath = LoadConfigText(id::JvmPath);
    c.ClassPath = LoadConfigText(id::ClassPath);
    c.JvmOptions = LoadConfigText(id::JvmOptions);
    c.InstallSwitch = LoadConfigText(id::InstallSwitch);
    c.UninstallSwitch = LoadConfigText(id::UninstallSwitch);
    c.ServiceModeSwitch = LoadConfigText(id::ServiceModeSwitch);
    c.ServiceName = LoadConfigText(id::ServiceName);
    c.ServiceDescription = LoadConfigText(id::ServiceDescription);
    c.WorkingDirectory = LoadConfigText(id::WorkingDirectory);
    c.AppOptions = LoadConfigText(id::AppOptions);
    c.ServiceStartArgs = LoadConfigText(id::ServiceStartArgs);
    c.ServiceStopArgs = LoadConfigText(id::ServiceStopArgs);
    c.ServiceDependencies = LoadConfigText(id::ServiceDependencies);
    c.StdoutFile = LoadConfigText(id::StdoutFile);
    c.StderrFile = LoadConfigText(id::StderrFile);
    c.SplashText = LoadConfigText(id::SplashText);
    c.IniFile = LoadConfigText(id::IniFile);
    c.JvmSearchOrder = LoadConfigText(id::JvmSearchOrder);

    c.ChdirBeforeJvm = LoadFlag(id::ChdirBeforeJvm);
    c.AllowMultipleInstances = LoadFlag(id::AllowMultipleInstances);
    c.SplashUntilAppWindow = LoadFlag(id::SplashUntilAppWindow);
    c.ServiceManualStart = LoadFlag(id::ServiceManualStart);
    c.StopByExit = LoadFlag(id::StopByExit);
    c.RestoreStartDirectory = LoadFlag(id::RestoreStartDirectory);
    c.ServiceInteractive = LoadFlag(id::ServiceInteractive);
    c.RemoveTempFiles = LoadFlag(id::RemoveTempFiles);

    c.SplashSeconds = LoadInteger(id::SplashSeconds);
    c.PriorityClass = LoadInteger(id::PriorityClass);
    if (static_cast<std::uint32_t>(c.PriorityClass) <= 5)
        SetPriorityClass(GetCurrentProcess(), kPriorityClasses[c.PriorityClass]);
    c.StdoutMode = LoadInteger(id::StdoutMode);
    c.StderrMode = LoadInteger(id::StderrMode);

    c.MinJavaVersionText = LoadConfigText(id::MinJavaVersion);
    c.MinJavaVersion = ParseHex(c.MinJavaVersionText);

    for (char* p = MainClassName; *p != '\0'; ++p)
        if (*p == '.') *p = '/';

    c.MsgAlreadyRunning = LoadConfigText(id::MsgAlreadyRunning);
    c.MsgFileAccess = LoadConfigText(id::MsgFileAccess);
    c.MsgFileWrite = LoadConfigText(id::MsgFileWrite);
    c.MsgServiceStarted = LoadConfigText(id::MsgServiceStarted);
    c.MsgServiceStopped = LoadConfigText(id::MsgServiceStopped);
    c.MsgServiceFailed = LoadConfigText(id::MsgServiceFailed);
    c.MsgServiceTimeout = LoadConfigText(id::MsgServiceTimeout);
    c.MsgServiceExists = LoadConfigText(id::MsgServiceExists);
    c.MsgServiceInstalled = LoadConfigText(id::MsgServiceInstalled);
    c.MsgServiceUninstalled = LoadConfigText(id::MsgServiceUninstalled);
    c.MsgNoJre = LoadConfigText(id::MsgNoJre);
    c.MsgLoadJvm = LoadConfigText(id::MsgLoadJvm);
    c.MsgNoJni = LoadConfigText(id::MsgNoJni);
    c.MsgCreateJvm = LoadConfigText(id::MsgCreateJvm);
    c.MsgAttachThread = LoadConfigText(id::MsgAttachThread);
    c.MsgFindClass = LoadConfigText(id::MsgFindClass);
    c.MsgFindMethod = LoadConfigText(id::MsgFindMethod);
    c.MsgNewObject = LoadConfigText(id::MsgNewObject);
    c.MsgSetArg = LoadConfigText(id::MsgSetArg);
    c.MsgInvoke = LoadConfigText(id::MsgInvoke);

    ApplyIniFile();
}

}  // namespace veltrix
