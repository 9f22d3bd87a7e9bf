// The launcher's configuration, read once from the executable's string table
// (and the optional INI file) and never freed.
#pragma once

#include <cstdint>

namespace veltrix {

struct LauncherConfig {
    // Texts (never null once loaded; empty when the id has no text).
    char* JvmPath;
    char* ClassPath;
    char* JvmOptions;
    char* InstallSwitch;
    char* UninstallSwitch;
    char* ServiceModeSwitch;
    char* ServiceName;
    char* ServiceDescription;
    char* WorkingDirectory;
    char* AppOptions;
    char* ServiceStartArgs;
    char* ServiceStopArgs;
    char* ServiceDependencies;
    char* StdoutFile;
    char* StderrFile;
    char* SplashText;
    char* IniFile;
    char* JvmSearchOrder;
    char* MinJavaVersionText;
    // Flags.
    bool ChdirBeforeJvm;
    bool AllowMultipleInstances;
    bool SplashUntilAppWindow;
    bool ServiceManualStart;
    bool StopByExit;
    bool RestoreStartDirectory;
    bool ServiceInteractive;
    bool RemoveTempFiles;
    // Numbers.
    std::int32_t SplashSeconds;
    std::int32_t PriorityClass;
    std::int32_t StdoutMode;
    std::int32_t StderrMode;
    std::uint32_t MinJavaVersion;
    // Messages: formats with at most one "%s".
    char* MsgAlreadyRunning;
    char* MsgFileAccess;
    char* MsgFileWrite;
    char* MsgNoJre;
    char* MsgLoadJvm;
    char* MsgNoJni;
    char* MsgCreateJvm;
    char* MsgAttachThread;
    char* MsgFindClass;
    char* MsgFindMethod;
    char* MsgNewObject;
    char* MsgSetArg;
    char* MsgInvoke;
    char* MsgServiceInstalled;
    char* MsgServiceUninstalled;
    char* MsgServiceExists;
    char* MsgServiceStarted;
    char* MsgServiceStopped;
    char* MsgServiceFailed;
    char* MsgServiceTimeout;
};

extern LauncherConfig Config;
/// The MainClass text as stored (scrambled digits); names the extraction directory.
extern char* MainClassText;
/// The unscrambled class name with '/' separators (JNI name, mutex name).
extern char* MainClassName;

/// Priority class values indexed by PriorityClass (0 to 5).
inline constexpr std::uint32_t kPriorityClasses[6] = {256, 128, 32768, 32, 16384, 64};

/// Fills Config, MainClassText and MainClassName, applies PriorityClass and the
/// INI override. Never fails and reports nothing.
void LoadConfiguration();

/// The text of `id` in the executable's own string table as a new heap text
/// (free with std::free); the empty text when the id has none.
char* LoadConfigText(int id);

}  // namespace veltrix
