// Constants shared by the launcher and the packer: string ids and key names of
// the configuration table, the main-class key, resource ids and the layout of
// the archive container. Both programs include this header, so a value changed
// here changes for both at once.
#pragma once

#include <cstdint>

namespace veltrix {

/// Kind of value a configuration key holds; decides how the launcher converts
/// it and how the packer validates it.
enum class KeyType { Text, Flag, Integer, Hex, Scrambled, Message };

struct ConfigKey {
    int id;            ///< string-table id (1024 + 16 * n: first entry of its own block)
    const char* name;  ///< key name, as written in the packer's config file
    KeyType type;
    const char* shipped;  ///< value of the shipped stub; nullptr means no text
    const char* meaning;  ///< one line for `veltrix keys`
};

// clang-format off
inline constexpr ConfigKey kConfigKeys[] = {
    {1024, "MinJavaVersion",         KeyType::Hex,       "0x00010004", "lowest Java release accepted from the registry and JAVA_HOME (8, 1.8, 17 or hex)"},
    {1040, "JvmPath",                KeyType::Text,      "./jre/bin/server/jvm.dll;./jre/bin/client/jvm.dll", "jvm.dll paths tried first, ';'-separated, relative to the executable's folder"},
    {1056, "JvmOptions",             KeyType::Text,      nullptr, "JVM options; %NAME% expands environment variables, %JAVA_HOME% the runtime found"},
    {1072, "ClassPath",              KeyType::Text,      nullptr, "extra class path entries, ';'-separated; a folder adds its jars"},
    {1088, "RemoveTempFiles",        KeyType::Flag,      "1", "delete the extracted archives after System.exit"},
    {1104, "JvmSearchOrder",         KeyType::Text,      "012345678", "runtime search methods 0-8, in order (veltrix inspect explains each)"},
    {1120, "InstallSwitch",          KeyType::Text,      "-install", "command-line switch that installs the service"},
    {1136, "UninstallSwitch",        KeyType::Text,      "-uninstall", "command-line switch that removes the service"},
    {1152, "ServiceModeSwitch",      KeyType::Text,      "-startlauncherinservicemode", "switch the service manager starts the executable with"},
    {1168, "WorkingDirectory",       KeyType::Text,      nullptr, "folder made current for the application"},
    {1184, "MainClass",              KeyType::Scrambled, nullptr, "the application's main class (required)"},  // the build fills in the sample class
    {1200, "AppOptions",             KeyType::Text,      nullptr, "program arguments used when the command line has none"},
    {1216, "IniFile",                KeyType::Text,      nullptr, "INI file beside the executable whose JvmOptions and AppOptions override these"},
    {1232, "RestoreStartDirectory",  KeyType::Flag,      "0", "go back to the start folder before main"},
    {1248, "ChdirBeforeJvm",         KeyType::Flag,      "0", "apply WorkingDirectory before the JVM is loaded"},
    {1264, "ServiceName",            KeyType::Text,      nullptr, "service name; empty: the service switches are ordinary arguments"},
    {1280, "ServiceDescription",     KeyType::Text,      nullptr, "description written at installation"},
    {1296, "ServiceStartArgs",       KeyType::Text,      nullptr, "arguments of main when running as a service"},
    {1312, "ServiceStopArgs",        KeyType::Text,      nullptr, "arguments of a second main call that stops the service"},
    {1328, "StopByExit",             KeyType::Flag,      "0", "stop the service through System.exit(0) instead"},
    {1344, "ServiceManualStart",     KeyType::Flag,      "0", "install with manual start instead of automatic"},
    {1360, "ServiceInteractive",     KeyType::Flag,      "0", "install as an interactive service"},
    {1376, "AllowMultipleInstances", KeyType::Flag,      "0", "allow more than one running instance"},
    {1392, "StdoutMode",             KeyType::Integer,   "0", "System.out: 0 as is, 1 to StdoutFile, 2 captured for the error report"},
    {1408, "StderrMode",             KeyType::Integer,   "0", "System.err: 0 as is, 1 to StderrFile, 2 captured for the error report"},
    {1424, "StdoutFile",             KeyType::Text,      "stderr.log", "file for System.out in mode 1"},
    {1440, "StderrFile",             KeyType::Text,      "stderr.log", "file for System.err in mode 1"},
    {1456, "SplashText",             KeyType::Text,      "Loading application...", "title of the splash window"},
    {1472, "SplashUntilAppWindow",   KeyType::Flag,      "1", "keep the splash until the application shows a window"},
    {1488, "SplashSeconds",          KeyType::Integer,   "0", "splash duration in seconds, 0 for none"},
    {1504, "PriorityClass",          KeyType::Integer,   "3", "process priority: 0 real-time, 1 high, 2 above normal, 3 normal, 4 below normal, 5 idle"},
    {1520, "ServiceDependencies",    KeyType::Text,      nullptr, "services the service depends on, ';'-separated"},
    {1536, "MsgAlreadyRunning",      KeyType::Message,   "An instance of this program is already running.", "message text; at most one %s, which the launcher fills"},
    {1552, "MsgFileAccess",          KeyType::Message,   "Error accessing file/directory: %s", "message text; at most one %s, which the launcher fills"},
    {1568, "MsgFileWrite",           KeyType::Message,   "Error writing to file/directory: %s", "message text; at most one %s, which the launcher fills"},
    {1584, "MsgNoJre",               KeyType::Message,   "Unable to locate suitable Java Runtime Environment on this machine.", "message text; at most one %s, which the launcher fills"},
    {1600, "MsgLoadJvm",             KeyType::Message,   "Unable to load JVM: %s", "message text; at most one %s, which the launcher fills"},
    {1616, "MsgNoJni",               KeyType::Message,   "Unable to locate JNI interfaces in %s", "message text; at most one %s, which the launcher fills"},
    {1632, "MsgCreateJvm",           KeyType::Message,   "Unable to create JVM instance using %s", "message text; at most one %s, which the launcher fills"},
    {1648, "MsgAttachThread",        KeyType::Message,   "Unable to attach thread to the JVM.", "message text; at most one %s, which the launcher fills"},
    {1664, "MsgFindClass",           KeyType::Message,   "Error locating class: %s", "message text; at most one %s, which the launcher fills"},
    {1680, "MsgFindMethod",          KeyType::Message,   "Error locating method: %s", "message text; at most one %s, which the launcher fills"},
    {1696, "MsgNewObject",           KeyType::Message,   "Error instantiating object: %s", "message text; at most one %s, which the launcher fills"},
    {1712, "MsgSetArg",              KeyType::Message,   "Error assigning string argument: %s", "message text; at most one %s, which the launcher fills"},
    {1728, "MsgInvoke",              KeyType::Message,   "Error invoking method: %s", "message text; at most one %s, which the launcher fills"},
    {1744, "MsgServiceInstalled",    KeyType::Message,   "Service installed: %s", "message text; at most one %s, which the launcher fills"},
    {1760, "MsgServiceUninstalled",  KeyType::Message,   "Service uninstalled: %s", "message text; at most one %s, which the launcher fills"},
    {1776, "MsgServiceExists",       KeyType::Message,   "Service is already installed: %s", "message text; at most one %s, which the launcher fills"},
    {1792, "MsgServiceStarted",      KeyType::Message,   "The %s service has started.", "message text; at most one %s, which the launcher fills"},
    {1808, "MsgServiceStopped",      KeyType::Message,   "The %s service has stopped.", "message text; at most one %s, which the launcher fills"},
    {1824, "MsgServiceFailed",       KeyType::Message,   "The %s service failed to start.", "message text; at most one %s, which the launcher fills"},
    {1840, "MsgServiceTimeout",      KeyType::Message,   "The %s service has timed out during a stop request and will be terminated.", "message text; at most one %s, which the launcher fills"},
};
// clang-format on

/// Looks a key up by its name (exact, case-sensitive); nullptr when unknown.
const ConfigKey* FindConfigKey(const char* name);
/// Looks a key up by its string id; nullptr when no key has that id.
const ConfigKey* FindConfigKeyById(int id);

// String ids, for the launcher's reads.
namespace id {
enum : int {
    MinJavaVersion = 1024,
    JvmPath = 1040,
    JvmOptions = 1056,
    ClassPath = 1072,
    RemoveTempFiles = 1088,
    JvmSearchOrder = 1104,
    InstallSwitch = 1120,
    UninstallSwitch = 1136,
    ServiceModeSwitch = 1152,
    WorkingDirectory = 1168,
    MainClass = 1184,
    AppOptions = 1200,
    IniFile = 1216,
    RestoreStartDirectory = 1232,
    ChdirBeforeJvm = 1248,
    ServiceName = 1264,
    ServiceDescription = 1280,
    ServiceStartArgs = 1296,
    ServiceStopArgs = 1312,
    StopByExit = 1328,
    ServiceManualStart = 1344,
    ServiceInteractive = 1360,
    AllowMultipleInstances = 1376,
    StdoutMode = 1392,
    StderrMode = 1408,
    StdoutFile = 1424,
    StderrFile = 1440,
    SplashText = 1456,
    SplashUntilAppWindow = 1472,
    SplashSeconds = 1488,
    PriorityClass = 1504,
    ServiceDependencies = 1520,
    MsgAlreadyRunning = 1536,
    MsgFileAccess = 1552,
    MsgFileWrite = 1568,
    MsgNoJre = 1584,
    MsgLoadJvm = 1600,
    MsgNoJni = 1616,
    MsgCreateJvm = 1632,
    MsgAttachThread = 1648,
    MsgFindClass = 1664,
    MsgFindMethod = 1680,
    MsgNewObject = 1696,
    MsgSetArg = 1712,
    MsgInvoke = 1728,
    MsgServiceInstalled = 1744,
    MsgServiceUninstalled = 1760,
    MsgServiceExists = 1776,
    MsgServiceStarted = 1792,
    MsgServiceStopped = 1808,
    MsgServiceFailed = 1824,
    MsgServiceTimeout = 1840,
};
}  // namespace id

/// The 16 characters XORed over the main class name in the string table.
/// Position 16 of the 17-byte cycle is a zero byte (see Unscramble).
inline constexpr char kMainClassKey[17] = "Vx7q!Lm2@Zr9#Kc4";

/// Longest main class name the launcher decodes (bytes, without terminator).
inline constexpr int kMaxMainClassLength = 255;

// Resources of the executable.
inline constexpr int kArchiveContainerId = 16000;  ///< RT_RCDATA
inline constexpr int kSplashBitmapId = 8000;       ///< RT_BITMAP
inline constexpr int kErrorDialogId = 101;         ///< RT_DIALOG
inline constexpr int kMessageTableId = 1;          ///< RT_MESSAGETABLE
inline constexpr const char* kIconGroupName = "MAINICON";
inline constexpr std::uint32_t kEventIdInformation = 0x40000001u;
inline constexpr std::uint32_t kEventIdError = 0xC0000002u;

/// The cleanup child's switch; recognised only as the first of exactly two words.
inline constexpr const char* kCleanupSwitch = "-vxremovetemporaryjarfiles";

}  // namespace veltrix
