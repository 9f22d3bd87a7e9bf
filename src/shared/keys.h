// The one table of configuration keys: every [Launcher] key (stored in the
// launcher's string table) and every [Package] key (read by the packer only).
//
// Everything else is derived from VELTRIX_KEYS: the string ids, the
// launcher's LauncherConfig fields and its loading code, rcgen's shipped
// string table, every check the packer makes, `veltrix keys` and `inspect`.
// Adding a key is one row here plus the code that uses its value.
//
// String ids: key n of [Launcher] has id 1024 + 16 * n, the first entry of a
// string block of its own. The shipped keys end at 1840; a new key takes the
// next free id after 1840 (1856, 1872, ...), never one already used, so a
// launcher packed earlier keeps its meaning for every id.
//
// The texts in the last two columns (accepted values, meaning) are the
// packer's: the launcher's expansions of the table drop them, so they never
// reach a stub.
#pragma once

#include <cstddef>
#include <cstdint>

namespace veltrix {

enum class Section { Launcher, Package };

/// How a value is checked by the packer and converted by the launcher.
/// Low/High in a row mean, by kind:
///  Integer: the accepted range. Text, ServiceName: at most High UTF-16
///  units (0: only the string table's own limit). ClassName, Message: at most
///  High bytes. PathList: each ';'-separated entry at most High bytes.
///  SearchOrder: digits 0 to High. Others: unused (0).
enum class KeyKind : std::uint8_t {
    Text,         ///< any text
    Switch,       ///< one word of the command line: no blank, tab or quote
    PathList,     ///< ';'-separated paths, each bounded
    ServiceName,  ///< a name that stands in registry key paths: no '\' or '/'
    SearchOrder,  ///< runtime search method digits
    Flag,         ///< 1/0, true/false, yes/no, on/off; stored as 1 or 0
    Integer,      ///< a whole decimal number in a range
    JavaRelease,  ///< 8, 1.8, 17 or the hex form; stored as hex
    ClassName,    ///< a Java class name; stored scrambled
    Message,      ///< a report text with at most one %s
    File,         ///< [Package]: a path relative to the config file
    Archives,     ///< [Package]: repeatable; a file, a folder of jars or a pattern
    Splash,       ///< [Package]: an uncompressed BMP, "stub" or empty
    Version,      ///< [Package]: up to four 16-bit numbers
    Runtime,      ///< [Package]: a Java runtime folder or .zip to embed
    StartType,    ///< manual, auto, delayed or empty
    Account,      ///< a service account that needs no password
    FinalAction,  ///< none or reboot
    ByteSize,     ///< bytes, or KiB or MiB with K or M after; stored in bytes
};

/// Longest main class name the launcher decodes (bytes, without terminator).
inline constexpr int kMaxMainClassLength = 255;
/// Longest JvmPath entry: a path of MAX_PATH characters in UTF-8.
inline constexpr int kJvmPathEntryBytes = 260 * 3;
/// Longest service name the service manager takes.
inline constexpr int kServiceNameUnits = 256;
/// Longest configured message a report holds (bytes).
inline constexpr int kMessageBytes = 4095;
/// Highest runtime search method digit the launcher knows.
inline constexpr int kLastSearchDigit = 9;
/// The search digit of the runtime embedded in the executable.
inline constexpr char kEmbeddedRuntimeDigit = '9';

#define VX_MESSAGE_KEY(KEY, id, Name, text)                           \
    KEY(Launcher, id, Name, Message, 0, kMessageBytes, text, nullptr, \
        "message text; at most one %s, which the launcher fills")

// KEY(Section, Id, Name, Kind, Low, High, Shipped, Accepted, Meaning)
// Shipped: the stub's value (nullptr: no text at that id). Accepted: what the
// packer takes, in words (nullptr: the kind says it).
// clang-format off
#define VELTRIX_KEYS(KEY) \
    KEY(Launcher, 1024, MinJavaVersion, JavaRelease, 0, 0, "0x00010004", nullptr, "lowest Java release accepted from the registry and JAVA_HOME") \
    KEY(Launcher, 1040, JvmPath, PathList, 0, kJvmPathEntryBytes, "./jre/bin/server/jvm.dll;./jre/bin/client/jvm.dll", nullptr, "jvm.dll paths tried first, ';'-separated, relative to the executable's folder") \
    KEY(Launcher, 1056, JvmOptions, Text, 0, 0, nullptr, nullptr, "JVM options; %NAME% expands environment variables, %JAVA_HOME% the runtime found") \
    KEY(Launcher, 1072, ClassPath, Text, 0, 0, nullptr, nullptr, "extra class path entries, ';'-separated; a folder adds its jars") \
    KEY(Launcher, 1088, RemoveTempFiles, Flag, 0, 0, "1", nullptr, "delete the extracted archives after System.exit") \
    KEY(Launcher, 1104, JvmSearchOrder, SearchOrder, 0, kLastSearchDigit, "012345678", nullptr, "runtime search methods, in order (veltrix inspect explains each)") \
    KEY(Launcher, 1120, InstallSwitch, Switch, 0, 0, "-install", nullptr, "command-line switch that installs the service") \
    KEY(Launcher, 1136, UninstallSwitch, Switch, 0, 0, "-uninstall", nullptr, "command-line switch that removes the service") \
    KEY(Launcher, 1152, ServiceModeSwitch, Switch, 0, 0, "-startlauncherinservicemode", nullptr, "switch the service manager starts the executable with") \
    KEY(Launcher, 1168, WorkingDirectory, Text, 0, 0, nullptr, nullptr, "folder made current for the application") \
    KEY(Launcher, 1184, MainClass, ClassName, 0, kMaxMainClassLength, nullptr, nullptr, "the application's main class (required; an archive's Main-Class stands in)") \
    KEY(Launcher, 1200, AppOptions, Text, 0, 0, nullptr, nullptr, "program arguments used when the command line has none") \
    KEY(Launcher, 1216, IniFile, Text, 0, 0, nullptr, nullptr, "INI file beside the executable whose JvmOptions and AppOptions override these") \
    KEY(Launcher, 1232, RestoreStartDirectory, Flag, 0, 0, "0", nullptr, "go back to the start folder before main") \
    KEY(Launcher, 1248, ChdirBeforeJvm, Flag, 0, 0, "0", nullptr, "apply WorkingDirectory before the JVM is loaded") \
    KEY(Launcher, 1264, ServiceName, ServiceName, 0, kServiceNameUnits, nullptr, nullptr, "service name; empty: the service switches are ordinary arguments") \
    KEY(Launcher, 1280, ServiceDescription, Text, 0, 0, nullptr, nullptr, "description written at installation") \
    KEY(Launcher, 1296, ServiceStartArgs, Text, 0, 0, nullptr, nullptr, "arguments of main when running as a service") \
    KEY(Launcher, 1312, ServiceStopArgs, Text, 0, 0, nullptr, nullptr, "arguments of a second main call that stops the service") \
    KEY(Launcher, 1328, StopByExit, Flag, 0, 0, "0", nullptr, "stop the service through System.exit(0) instead") \
    KEY(Launcher, 1344, ServiceManualStart, Flag, 0, 0, "0", nullptr, "install with manual start instead of automatic") \
    KEY(Launcher, 1360, ServiceInteractive, Flag, 0, 0, "0", nullptr, "install as an interactive service") \
    KEY(Launcher, 1376, AllowMultipleInstances, Flag, 0, 0, "0", nullptr, "allow more than one running instance") \
    KEY(Launcher, 1392, StdoutMode, Integer, 0, 2, "0", "0 (as is), 1 (to StdoutFile) or 2 (captured for the error report)", "where System.out goes") \
    KEY(Launcher, 1408, StderrMode, Integer, 0, 2, "0", "0 (as is), 1 (to StderrFile) or 2 (captured for the error report)", "where System.err goes") \
    KEY(Launcher, 1424, StdoutFile, Text, 0, 0, "stderr.log", nullptr, "file for System.out in mode 1") \
    KEY(Launcher, 1440, StderrFile, Text, 0, 0, "stderr.log", nullptr, "file for System.err in mode 1") \
    KEY(Launcher, 1456, SplashText, Text, 0, 0, "Loading application...", nullptr, "title of the splash window") \
    KEY(Launcher, 1472, SplashUntilAppWindow, Flag, 0, 0, "1", nullptr, "keep the splash until the application shows a window") \
    KEY(Launcher, 1488, SplashSeconds, Integer, 0, 86400, "0", "a number of seconds from 0 (none) to 86400", "how long the splash stays at most") \
    KEY(Launcher, 1504, PriorityClass, Integer, -1, 5, "3", "0 (real-time), 1 (high), 2 (above normal), 3 (normal), 4 (below normal), 5 (idle) or -1 (as started)", "process priority class") \
    KEY(Launcher, 1520, ServiceDependencies, Text, 0, 0, nullptr, nullptr, "services the service depends on, ';'-separated") \
    VX_MESSAGE_KEY(KEY, 1536, MsgAlreadyRunning, "An instance of this program is already running.") \
    VX_MESSAGE_KEY(KEY, 1552, MsgFileAccess, "Error accessing file/directory: %s") \
    VX_MESSAGE_KEY(KEY, 1568, MsgFileWrite, "Error writing to file/directory: %s") \
    VX_MESSAGE_KEY(KEY, 1584, MsgNoJre, "Unable to locate suitable Java Runtime Environment on this machine.") \
    VX_MESSAGE_KEY(KEY, 1600, MsgLoadJvm, "Unable to load JVM: %s") \
    VX_MESSAGE_KEY(KEY, 1616, MsgNoJni, "Unable to locate JNI interfaces in %s") \
    VX_MESSAGE_KEY(KEY, 1632, MsgCreateJvm, "Unable to create JVM instance using %s") \
    VX_MESSAGE_KEY(KEY, 1648, MsgAttachThread, "Unable to attach thread to the JVM.") \
    VX_MESSAGE_KEY(KEY, 1664, MsgFindClass, "Error locating class: %s") \
    VX_MESSAGE_KEY(KEY, 1680, MsgFindMethod, "Error locating method: %s") \
    VX_MESSAGE_KEY(KEY, 1696, MsgNewObject, "Error instantiating object: %s") \
    VX_MESSAGE_KEY(KEY, 1712, MsgSetArg, "Error assigning string argument: %s") \
    VX_MESSAGE_KEY(KEY, 1728, MsgInvoke, "Error invoking method: %s") \
    VX_MESSAGE_KEY(KEY, 1744, MsgServiceInstalled, "Service installed: %s") \
    VX_MESSAGE_KEY(KEY, 1760, MsgServiceUninstalled, "Service uninstalled: %s") \
    VX_MESSAGE_KEY(KEY, 1776, MsgServiceExists, "Service is already installed: %s") \
    VX_MESSAGE_KEY(KEY, 1792, MsgServiceStarted, "The %s service has started.") \
    VX_MESSAGE_KEY(KEY, 1808, MsgServiceStopped, "The %s service has stopped.") \
    VX_MESSAGE_KEY(KEY, 1824, MsgServiceFailed, "The %s service failed to start.") \
    VX_MESSAGE_KEY(KEY, 1840, MsgServiceTimeout, "The %s service has timed out during a stop request and will be terminated.") \
    KEY(Launcher, 1856, AppId, Text, 0, 0, nullptr, nullptr, "the application's identity in the runtime cache, with its executable's path (default: ProductName, else MainClass); its current and previous embedded runtimes stay") \
    KEY(Launcher, 1872, ServiceStartType, StartType, 0, 0, nullptr, "manual, auto or delayed (automatic, a little after the system has started); empty: ServiceManualStart decides", "how the service starts") \
    KEY(Launcher, 1888, ServiceAccount, Account, 0, 0, nullptr, "LocalSystem (or empty), LocalService, NetworkService, virtual (NT SERVICE\\<ServiceName>) or a managed service account DOMAIN\\name$; never one that needs a password", "the account the service runs as") \
    KEY(Launcher, 1904, ServiceRestartSeconds, Integer, 0, 86400, "0", "a number of seconds from 0 to 86400", "recovery: seconds before the service manager restarts a failed service") \
    KEY(Launcher, 1920, ServiceRestartCount, Integer, 0, 1000, "0", "a number from 0 (no restart) to 1000", "recovery: restarts within the reset period; a non-zero exit code counts as a failure") \
    KEY(Launcher, 1936, ServiceResetSeconds, Integer, 0, 31536000, "86400", "a number of seconds from 0 to 31536000", "recovery: seconds without a failure after which the count starts again") \
    KEY(Launcher, 1952, ServiceFailureAction, FinalAction, 0, 0, "none", "none or reboot", "recovery: what follows the last restart") \
    KEY(Launcher, 1968, ServiceStopSeconds, Integer, 1, 3600, "30", "a number of seconds from 1 to 3600", "how long a stop may take before the service ends the JVM; Windows waits as long at shutdown") \
    KEY(Launcher, 1984, StartSwitch, Switch, 0, 0, "-start", nullptr, "command-line switch that starts the installed service and waits until it runs") \
    KEY(Launcher, 2000, StopSwitch, Switch, 0, 0, "-stop", nullptr, "command-line switch that stops the service and waits until it has stopped") \
    KEY(Launcher, 2016, StatusSwitch, Switch, 0, 0, "-status", nullptr, "command-line switch that prints the service's state; the exit code says it") \
    KEY(Launcher, 2032, LogMaxSize, ByteSize, 0, 0, "0", "a number of bytes, or of KiB or MiB with K or M after it (10M), below 1 TiB; 0: no limit", "mode 1 files: the size at which a file rolls over to <file>.<yyyyMMdd>.<n>; only a single longer line goes past it") \
    KEY(Launcher, 2048, LogKeep, Integer, 0, 10000, "5", "a number from 0 to 10000", "mode 1 files that roll: the rolled files kept, besides the one being written") \
    KEY(Launcher, 2064, LogDaily, Flag, 0, 0, "0", nullptr, "mode 1 files: also roll at the first line of a new day") \
    KEY(Launcher, 2080, ClassDataSharing, Flag, 0, 0, "1", nullptr, "keep a class-data-sharing archive of the application's classes beside its extracted archives, so that later starts map them (Java 11 and later); 0 removes it") \
    VX_MESSAGE_KEY(KEY, 2096, MsgJvmCrashed, "The Java runtime (%s) ended abnormally.") \
    VX_MESSAGE_KEY(KEY, 2112, MsgServiceForced, "The %s service did not finish its shutdown within ServiceStopSeconds and was ended.") \
    KEY(Launcher, 2128, AddOpens, Text, 0, 0, nullptr, "module/package words, separated by blanks (java.base/java.lang); empty: the main jar's Add-Opens", "packages opened to the application's classes, as the main jar's Add-Opens does under java -jar (Java 9 and later)") \
    KEY(Launcher, 2144, AddExports, Text, 0, 0, nullptr, "module/package words, separated by blanks; empty: the main jar's Add-Exports", "packages exported to the application's classes, as the main jar's Add-Exports does under java -jar (Java 9 and later)") \
    KEY(Launcher, 2160, EnableNativeAccess, Flag, 0, 0, "0", "1 or 0; unset: 1 when the main jar's Enable-Native-Access is ALL-UNNAMED", "let the application's classes call restricted methods (JNI, the foreign-function API) without a warning, as the main jar's Enable-Native-Access does under java -jar (Java 21 and later)") \
    KEY(Launcher, 2176, LauncherAgentJar, Text, 0, 0, nullptr, "the stored name of an embedded archive; empty: the main jar when its manifest names a Launcher-Agent-Class", "the archive whose Launcher-Agent-Class starts before main, as under java -jar (Java 9 and later)") \
    KEY(Package, 0, Archives, Archives, 0, 0, nullptr, nullptr, "an archive to embed; one line each, in order; a folder stands for its *.jar files, a pattern for what it matches") \
    KEY(Package, 0, Splash, Splash, 0, 0, nullptr, nullptr, "splash picture; without it there is no splash") \
    KEY(Package, 0, Icon, File, 0, 0, nullptr, "an .ico file", "the executable's icon") \
    KEY(Package, 0, ProductName, Text, 0, 0, nullptr, nullptr, "version information: product name") \
    KEY(Package, 0, Version, Version, 0, 0, nullptr, nullptr, "version information: the file and product version") \
    KEY(Package, 0, ProductVersion, Text, 0, 0, nullptr, nullptr, "version information: the product version as shown, any text such as 1.0-beta-2 (default: Version)") \
    KEY(Package, 0, CompanyName, Text, 0, 0, nullptr, nullptr, "version information: company name") \
    KEY(Package, 0, FileDescription, Text, 0, 0, nullptr, nullptr, "version information: file description") \
    KEY(Package, 0, Copyright, Text, 0, 0, nullptr, nullptr, "version information: copyright") \
    KEY(Package, 0, Runtime, Runtime, 0, 0, nullptr, nullptr, "a Windows Java runtime to embed; the launcher unpacks it once into a per-user cache and uses it") \
    KEY(Package, 0, Utf8, Flag, 0, 0, "1", nullptr, "UTF-8 as the process code page (0: the system's ANSI code page)") \
    KEY(Package, 0, DpiAware, Flag, 0, 0, "1", nullptr, "DPI-aware per monitor, as java.exe (0: Windows scales the windows as pictures, blurred on a scaled display)")
// clang-format on

/// One row of the table, for the packer, rcgen and the tests (the launcher
/// uses only the ids and the limits, evaluated at compile time).
struct KeyRow {
    Section section;
    int id;  ///< string-table id; 0 for [Package]
    const char* name;
    KeyKind kind;
    long low, high;
    const char* shipped;   ///< nullptr: no text
    const char* accepted;  ///< nullptr: the kind says it
    const char* meaning;
};

#define VX_KEY_ROW(section, id, Name, kind, low, high, shipped, accepted, meaning) \
    {Section::section, id, #Name, KeyKind::kind, low, high, shipped, accepted, meaning},
inline constexpr KeyRow kKeys[] = {VELTRIX_KEYS(VX_KEY_ROW)};
#undef VX_KEY_ROW

// String ids, for the launcher's reads.
namespace id {
#define VX_KEY_ID_Launcher(id, Name) Name = id,
#define VX_KEY_ID_Package(id, Name)
#define VX_KEY_ID(section, id, Name, ...) VX_KEY_ID_##section(id, Name)
enum : int { VELTRIX_KEYS(VX_KEY_ID) };
#undef VX_KEY_ID
#undef VX_KEY_ID_Package
#undef VX_KEY_ID_Launcher
}  // namespace id

/// Looks a key up by section and name (exact, case-sensitive); nullptr when unknown.
const KeyRow* FindKey(Section section, const char* name);
/// Looks a [Launcher] key up by its string id; nullptr when no key has that id.
const KeyRow* FindKeyById(int id);

}  // namespace veltrix
