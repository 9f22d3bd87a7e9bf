// The one Java virtual machine of the process: discovery, creation, hooks,
// invocation of the main class.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include <jni.h>

#include "archive/archive.h"
#include "archive/container_win32.h"
#include "config/config.h"
#include "jvm/discovery.h"
#include "win32/jni_text.h"

namespace veltrix {

/// What start-up resolves from the configuration and the extraction for
/// this run (ResolveJvm), built once and handed down: the JVM is created
/// from it and its reports name it, never the configured text it came from.
struct ResolvedJvm {
    std::string dll;        ///< the jvm.dll the runtime search found
    std::string java_home;  ///< "JavaHome" of the registry entry that passed, or empty
    std::string options;    ///< the complete JVM option string, the class path included
    /// The extracted archives' folder (empty without), where class-data
    /// sharing keeps its files, and its place.
    std::string archive_folder;
    ExtractionPlace archive_place = ExtractionPlace::User;
    /// The runtime's feature release from its "release" file (21, 25; 1
    /// for 1.8 and older); 0 when it cannot be told.
    int release = 0;
};

/// The feature release of the runtime whose jvm.dll is `jvm_path`, as
/// ResolvedJvm::release gives it.
int RuntimeRelease(const char* jvm_path);

/// Searches for jvm.dll by the configured order into `result` (kJavaHomeSize bytes).
/// On failure `details` says, for the user, every candidate refused and why.
/// `check_only`: the embedded runtime is only checked as found in the cache
/// of that place, never unpacked, recorded or cleaned. `java_home`, when
/// given, gets the "JavaHome" of the registry entry that passed (or empty).
bool LocateJvm(const LauncherConfig& config, char* result, std::string* details,
               const ExtractionPlace* check_only = nullptr, std::string* java_home = nullptr);

/// True when `path` is, letters in either case, the absolute path of the
/// jvm.dll this launcher's own search finds now with `config`, searched from where a start searches (the executable's
/// folder, or WorkingDirectory with ChdirBeforeJvm): a helper loads nothing
/// that search and its trust tests would not. The embedded runtime of
/// `place` is only checked. The current folder is the executable's after it.
bool IsLauncherRuntime(const LauncherConfig& config, const char* path, ExtractionPlace place);

/// The embedded runtime, ready to load (JvmSearchHost::EmbeddedRuntime):
/// 1 with its folder, 0 when this executable carries none, -1 with `why`.
/// `check_only` as for LocateJvm.
int PrepareRuntimeForSearch(const LauncherConfig& config, std::string* folder, std::string* why,
                            const ExtractionPlace* check_only);

/// The JVM this process created, as CreateJvm hands it over to what calls
/// into it.
struct RunningJvm {
    JavaVM* vm = nullptr;
    JNIEnv* env = nullptr;  ///< of the thread that created it
    /// The runtime. Freed only by UnloadJvm after DestroyJvm, never by a
    /// destructor: a JVM whose main threw still runs its threads.
    HMODULE module = nullptr;
    /// The extracted archive whose Launcher-Agent-Class the main call starts
    /// first, as `java -jar` does (LauncherAgentJar); empty for none.
    std::string agent_jar;
};

/// Makes the process ready for a JVM (console, working folder), then
/// searches for the runtime and builds the options, the extracted archives
/// after the configured class path. False after a report.
bool ResolveJvm(const LauncherConfig& config, const Extraction& archives, ResolvedJvm* jvm);
/// Loads the runtime `jvm` names and creates the JVM from it with the hooks
/// into `running`. False after a report; nothing is undone.
bool CreateJvm(const LauncherConfig& config, const ResolvedJvm& jvm, RunningJvm* running);
/// Detaches the calling thread and destroys the JVM: waits for the
/// application's non-daemon threads, then runs its shutdown hooks.
void DestroyJvm(const RunningJvm& jvm);
/// Unloads the runtime; only after DestroyJvm, once nothing can call it.
void UnloadJvm(const RunningJvm& jvm);
/// The complete option string: the configured JvmOptions with variables
/// expanded (%JAVA_HOME% as `java_home`), then the class path, which ends
/// with `extracted` (Extraction::class_path). False after a report.
bool BuildJvmOptions(const LauncherConfig& config, const std::string& extracted, const std::string& java_home,
                     std::string* options);

/// Calls the main class's main(String[]) with the words given (AppOptions
/// when there are none). `attach`: on a thread not yet in the JVM (the stop
/// call of a service). True when main returned without an exception.
bool InvokeMainClass(const LauncherConfig& config, const RunningJvm& jvm, int count, char** arguments, bool attach);
/// Attaches and calls System.exit(0); true only if that returns cleanly.
bool StopJvmByExit(const LauncherConfig& config, JavaVM* vm);
bool SetSystemProperty(JNIEnv* env, const char* name, const char* value);
BOOL WINAPI ServiceConsoleHandler(DWORD event);

/// What runs before the process ends through a JVM hook: `exit_code` is
/// System.exit's code; `aborted` after the JVM's abort. Start-up hands its
/// steps over (instance mutex, service hand-over, cleanup child); this
/// layer knows none of them.
using ExitSteps = void (*)(int exit_code, bool aborted);
void SetExitSteps(ExitSteps steps);

/// Before the runtime is loaded: a run that takes its archive only on the
/// digest it kept (an elevated run, in a folder its user's lesser programs
/// may write) starts reading the archive for that digest on a thread of its
/// own, so that the read overlaps the runtime's loading. AddSharingOptions
/// takes the result.
void BeginSharingCheck(const LauncherConfig& config, const ResolvedJvm& jvm);
/// Class-data sharing (jvm/sharing.h), decided before the JVM is created:
/// adds to `options` (the hooks and the JVM options as configured) what
/// maps the application's archive in `jvm`'s archive folder, or records the
/// classes this start loads so that one is made after it. The texts added
/// live until the end.
void AddSharingOptions(const LauncherConfig& config, const ResolvedJvm& jvm, std::vector<JavaVMOption>* options);
/// After creation: an archive offered but not mapped (damaged, or made for
/// other settings) is deleted, and made again after this run.
void CheckSharingMapped(JNIEnv* env);
/// At the end of a run that recorded its classes (or had its archive
/// refused): starts the child that makes the archive once we have ended
/// and, with `remove_archives`, then removes the extracted archives as the
/// cleanup child would (which must not run beside it). Once per run; true
/// when the child was started.
bool StartSharingChild(bool remove_archives);
/// The child (kSharingSwitch): waits for `parent_id` to end, then has a
/// copy of itself (kSharingDumpSwitch) make the archive, and moves it into
/// place in the application's own extraction folder of the place that
/// `place_word` names (kUserWord, kMachineWord), which must still be
/// private; or marks the attempt failed. `then` is "keep", or "remove" to
/// remove the extracted archives afterwards. Gives the exit code.
int MakeSharingArchive(std::uint32_t parent_id, const char* place_word, const char* stem, const char* then);
/// That copy: in the same folder, after the same tests, and only when the
/// options name the runtime the application's own search finds now
/// (IsLauncherRuntime), creates a JVM that writes the archive from the class
/// list and the options the application's run left, then ends. Gives the
/// exit code.
int DumpSharingArchive(const char* place_word, const char* stem, std::uint32_t maker_id);

/// Makes the current directory what the policy wants before the JVM is
/// loaded (`before_jvm`) or before main is called. False after a report.
bool ApplyWorkingDirectory(const LauncherConfig& config, bool before_jvm);

}  // namespace veltrix
