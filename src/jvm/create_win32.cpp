#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "capture/capture.h"
#include "config/config.h"
#include "shared/text.h"
#include "jvm/class_path.h"
#include "jvm/discovery.h"
#include "jvm/jvm.h"
#include "win32/process.h"
#include "ui/error_dialog.h"
#include "ui/java_splash.h"
#include "ui/splash.h"
#include "report/internal_errors.h"
#include "report/report.h"
#include "win32/handles.h"
#include "win32/late_bound.h"
#include "win32/paths.h"
#include "win32/security.h"

namespace veltrix {

namespace {

using CreateJavaVmFn = jint(JNICALL*)(JavaVM**, void**, void*);
bool CreateResolvedJvm(const LauncherConfig& config, CreateJavaVmFn create, const ResolvedJvm& jvm,
                       RunningJvm* running);

/// Appends every .jar and .zip below `directory`, depth first, in the order
/// the file system lists them. Reparse points (junctions, links) are not
/// entered, so a link that loops back cannot recurse forever.
bool AppendArchivesOfDirectory(GrowString* class_path, std::string directory) {
    if (!directory.empty() && (directory.back() == '\\' || directory.back() == '/')) directory.pop_back();
    const std::string pattern = directory == "." ? std::string("*.*") : directory + "\\*.*";
    WIN32_FIND_DATAA found;
    FindCloser search(FindFirstFileA(pattern.c_str(), &found));
    if (!search) {
        const DWORD error = GetLastError();
        if (error == ERROR_NO_MORE_FILES || error == ERROR_FILE_NOT_FOUND) return true;
        ShowErrorWithReason(kInternalError1);
        return false;
    }
    for (;;) {
        const bool is_directory = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        const bool is_dots = std::strcmp(found.cFileName, ".") == 0 || std::strcmp(found.cFileName, "..") == 0;
        if (is_directory && !is_dots) {
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 &&
                !AppendArchivesOfDirectory(class_path, directory + "\\" + found.cFileName))
                return false;
        } else if (IsArchiveFileName(found.cFileName)) {
            const std::string entry = directory + "\\" + found.cFileName + ";";
            AppendToGrowString(class_path, entry.c_str());
        }
        if (!FindNextFileA(search.get(), &found)) {
            if (GetLastError() == ERROR_NO_MORE_FILES) return true;
            ShowErrorWithReason(kInternalError2);
            return false;
        }
    }
}

int ClassPathEntryKind(const char* entry) {
    if (std::strchr(entry, '%') != nullptr) return 0;
    const DWORD attributes = GetFileAttributesA(entry);
    if (attributes == INVALID_FILE_ATTRIBUTES) return -1;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? 1 : 0;
}

/// False for an entry relative to the executable's folder that exists and
/// that someone else could have put there (or changed): its classes would
/// run in every user's launcher. Absolute entries are the developer's
/// choice, and so are entries named through variables; an entry that does
/// not exist gives Java nothing to load. `kind` is ClassPathEntryKind's.
bool TrustedClassPathEntry(const char* entry, int kind) {
    if (kind < 0 || !IsRelativePath(entry) || std::strchr(entry, '%') != nullptr) return true;
    UntrustedPart failed;
    return TestBesideExecutable(entry, kind == 1, &failed);
}

/// What the JVM's exit and abort hooks need: the JVM calls them on a thread
/// of its own, with nothing of ours in hand.
struct {
    /// Both hooks: start-up's exit steps; none until it hands them over.
    ExitSteps exit_steps = nullptr;
    /// The abort hook: the jvm.dll its report names, set before creation.
    std::string runtime_dll;
    /// The abort hook: set once JNI_CreateJavaVM has succeeded, so an abort
    /// after it is the running JVM's crash, not a failed creation.
    std::atomic<bool> created{false};
} HookState;

void JNICALL JvmAbortHook() {
    ShowFatalError(HookState.created.load() ? Config.MsgJvmCrashed : Config.MsgCreateJvm,
                   HookState.runtime_dll.c_str());
    if (HookState.exit_steps != nullptr) HookState.exit_steps(0, true);
    std::abort();
}

void JNICALL JvmExitHook(jint code) {
    if (HookState.exit_steps != nullptr) HookState.exit_steps(code, false);
    std::exit(code);
}

}  // namespace

bool BuildJvmOptions(const LauncherConfig& config, const std::string& extracted, const std::string& java_home,
                     std::string* options) {
    // Variables are expanded in what was configured, each text on its own:
    // a '%' in a path the launcher found (a profile folder, a file name) is
    // part of that path, never the start of a variable.
    const auto expand = [&java_home](const char* text) {
        char* expanded = ExpandVariables(text, java_home.c_str(), LookupProcessEnvironment);
        std::string result = expanded != nullptr ? expanded : "";
        std::free(expanded);
        return result;
    };
    GrowString class_path;
    if (config.ClassPath[0] != '\0') {
        char* walk = DuplicateText(config.ClassPath);  // the walk cuts its text
        char* cursor = nullptr;
        for (char* entry = NextToken(walk, ";", &cursor); entry != nullptr; entry = NextToken(walk, ";", &cursor)) {
            const int kind = ClassPathEntryKind(entry);
            if (!TrustedClassPathEntry(entry, kind)) continue;
            AppendToGrowString(&class_path, std::strchr(entry, '%') != nullptr ? expand(entry).c_str() : entry);
            AppendToGrowString(&class_path, ";");
            if (kind == 1 && !AppendArchivesOfDirectory(&class_path, entry)) {
                std::free(walk);
                FreeGrowString(&class_path);
                return false;
            }
        }
        std::free(walk);
    }
    AppendToGrowString(&class_path, extracted.c_str());
    *options = ComposeOptionString(expand(config.JvmOptions).c_str(), class_path.text ? class_path.text : "");
    FreeGrowString(&class_path);
    return true;
}

void SetExitSteps(ExitSteps steps) { HookState.exit_steps = steps; }

bool ApplyWorkingDirectory(const LauncherConfig& config, bool before_jvm) {
    if (before_jvm || !config.RestoreStartDirectory) {
        if (config.WorkingDirectory[0] == '\0') return true;
        if (SetCurrentDirectoryA(config.WorkingDirectory)) return true;
        ShowErrorWithReason(config.MsgFileAccess, config.WorkingDirectory);
        return false;
    }
    if (SetCurrentDirectoryA(StartDirectory)) return true;
    ShowErrorWithReason(config.MsgFileAccess, StartDirectory);
    return false;
}

bool ResolveJvm(const LauncherConfig& config, const Extraction& archives, ResolvedJvm* jvm) {
    OSVERSIONINFOEXA version = {};
    version.dwOSVersionInfoSize = sizeof version;
    if (!GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&version))) {
        version.dwOSVersionInfoSize = sizeof(OSVERSIONINFOA);
        if (!GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&version))) {
            ShowErrorWithReason(kInternalError40);
            return false;
        }
    }
    Win9xPlatform = version.dwPlatformId != VER_PLATFORM_WIN32_NT;
    if (!Win9xPlatform) InitializeCriticalSection(&TailLock);
    if (!SetUpConsole()) return false;
    if (config.ChdirBeforeJvm && !ApplyWorkingDirectory(config, true)) return false;

    char found[kJavaHomeSize];
    std::string tried;
    if (!LocateJvm(config, found, &tried, nullptr, &jvm->java_home)) {
        ShowErrorWithDetails(config.MsgNoJre, nullptr, tried.c_str());
        return false;
    }
    jvm->dll = found;
    jvm->archive_folder = archives.folder;
    jvm->archive_place = archives.place;
    jvm->release = RuntimeRelease(found);
    if (!BuildJvmOptions(config, archives.class_path, jvm->java_home, &jvm->options)) return false;
    // What the main jar's manifest gives the class path under java -jar.
    jvm->options += ManifestAccessOptions(config.AddOpens, config.AddExports, config.EnableNativeAccess, jvm->release);
    return true;
}

bool CreateJvm(const LauncherConfig& config, const ResolvedJvm& jvm, RunningJvm* running) {
    HookState.runtime_dll = jvm.dll;
    BeginSharingCheck(config, jvm);
    if (!PrepareRuntimeStreams()) return false;
    char bin[kPathBytes];
    running->module = LoadRuntimeLibrary(jvm.dll.c_str(), RuntimeBinFolder(jvm.dll.c_str(), bin) ? bin : nullptr);
    if (running->module == nullptr) {
        ShowError(config.MsgLoadJvm, jvm.dll.c_str());
        return false;
    }
    const auto create = ExportOf<CreateJavaVmFn>(running->module, "JNI_CreateJavaVM");
    const FARPROC defaults = GetProcAddress(running->module, "JNI_GetDefaultJavaVMInitArgs");
    if (create == nullptr || defaults == nullptr) {
        ShowError(config.MsgNoJni, jvm.dll.c_str());
        return false;
    }
    BindRuntimeStreams();
    // The agent lives in an archive of our own; an older runtime has no
    // launcher agents.
    if (config.LauncherAgentJar[0] != '\0' && !jvm.archive_folder.empty() && jvm.release >= 9)
        running->agent_jar = jvm.archive_folder + "\\" + config.LauncherAgentJar;
    return CreateResolvedJvm(config, create, jvm, running);
}

namespace {

/// Creates the JVM from what start-up resolved, with the hooks, sharing
/// and Java's splash. False after a report.
bool CreateResolvedJvm(const LauncherConfig& config, CreateJavaVmFn create, const ResolvedJvm& jvm,
                       RunningJvm* running) {
    // The hooks come first: the runtime reads its options in order, and a
    // complaint about a bad option must already reach the vfprintf hook (and
    // so the error report) rather than a console nobody sees.
    ArgumentList split = SplitArguments(jvm.options.c_str(), false);
    std::vector<JavaVMOption> options;
    options.reserve(static_cast<std::size_t>(split.count()) + 3);
    options.push_back({const_cast<char*>("vfprintf"), reinterpret_cast<void*>(JvmMessageSink)});
    options.push_back({const_cast<char*>("abort"), reinterpret_cast<void*>(JvmAbortHook)});
    options.push_back({const_cast<char*>("exit"), reinterpret_cast<void*>(JvmExitHook)});
    // "-splash:<file>" is java.exe's, not the JVM's (which would refuse it):
    // it is taken out here, and the last one names the splash.
    const char* java_splash = nullptr;
    for (int i = 0; i < split.count(); ++i) {
        char* option = split.items()[i];
        if (std::strncmp(option, "-splash:", 8) == 0)
            java_splash = option + 8;
        else
            options.push_back({option, nullptr});
    }
    AddSharingOptions(config, jvm, &options);
    // Our own bitmap splash and Java's never show together, and a service
    // has no desktop to show either on.
    // "-splash:" wins over the image packed in, as it wins over a jar's.
    if (SplashWindow.load() == nullptr && RunMode.load() != RunModeKind::Service) {
        if (java_splash != nullptr && *java_splash != '\0')
            ShowJavaSplash(jvm.dll.c_str(), java_splash);
        else
            ShowStoredJavaSplash(jvm.dll.c_str());
    }

    JavaVMInitArgs arguments;
    arguments.version = JNI_VERSION_1_2;
    arguments.nOptions = static_cast<jint>(options.size());
    arguments.options = options.data();
    arguments.ignoreUnrecognized = JNI_FALSE;
    if (create(&running->vm, reinterpret_cast<void**>(&running->env), &arguments) == 0) {
        HookState.created.store(true);
        CheckSharingMapped(running->env);
        return true;
    }
    ShowFatalError(config.MsgCreateJvm, jvm.dll.c_str());
    return false;
}

}  // namespace

void DestroyJvm(const RunningJvm& jvm) {
    jvm.vm->DetachCurrentThread();
    jvm.vm->DestroyJavaVM();
}

void UnloadJvm(const RunningJvm& jvm) { FreeLibrary(jvm.module); }

}  // namespace veltrix
