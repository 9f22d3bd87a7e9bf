/*
 * Calls into the created JVM through JNI: sets the launcher's system properties, runs the main
 * class, or ends the application with System.exit. InvokeMainClass serves the thread that created
 * the JVM and, with `attach`, a thread that must join it first; working folder, streams and agent
 * are handled only for the creating thread. Lookups and calls are followed by CheckJniException
 * before the next step, because few JNI functions may run while an exception is pending. A failure
 * is reported where it happens and comes back as false.
 */
#include <windows.h>

#include "capture/capture.h"
#include "config/config.h"
#include "shared/text.h"
#include "jvm/discovery.h"
#include "jvm/jvm.h"
#include "win32/process.h"
#include "ui/error_dialog.h"
#include "report/report.h"
#include "win32/late_bound.h"
#include "win32/paths.h"

namespace veltrix {

namespace {

const char kMainSignature[] = "([Ljava/lang/String;)V";
const char kMainName[] = "main(java/lang/String[])";

// Used by both attach calls, in InvokeMainClass and StopJvmByExit. A null group puts the thread
// into the JVM's main thread group; the cast is there because the JNI struct declares a non-const
// name.
JavaVMAttachArgs AttachRecord(const LauncherConfig& config) {
    JavaVMAttachArgs record;
    record.version = static_cast<jint>(AttachJniVersion(config.MinJavaVersion));
    record.name = const_cast<char*>("Veltrix stopper thread");
    record.group = nullptr;
    return record;
}

/// Sets "user.dir", "veltrix.exe.path" and the two folder properties.
bool SetLauncherProperties(const LauncherConfig& config, JNIEnv* env) {
    char buffer[kPathBytes];
    const DWORD directory = GetCurrentDirectoryA(sizeof buffer, buffer);
    if (directory == 0 || directory >= sizeof buffer) {
        // For a folder too long for the buffer the call returns the size it needs, which is not a
        // failure with an error code of its own, so one is set before the report.
        if (directory != 0) SetLastError(ERROR_BUFFER_OVERFLOW);
        ShowErrorWithReason(config.MsgFileAccess, "CURRENT_DIR");
        return false;
    }
    // The JVM took its user.dir when it was created. With ChdirBeforeJvm off, InvokeMainClass may
    // have changed the folder since, so the property is brought into line.
    if (!SetSystemProperty(env, "user.dir", buffer)) return false;
    const DWORD module = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
    if (module == 0 || module >= sizeof buffer) {
        if (module != 0) SetLastError(ERROR_BUFFER_OVERFLOW);
        ShowErrorWithReason(config.MsgFileAccess, "CURRENT_EXE");
        return false;
    }
    if (!SetSystemProperty(env, "veltrix.exe.path", buffer)) return false;
    using FolderPathFn = BOOL(WINAPI*)(HWND, LPSTR, int, BOOL);
    const FolderPathFn folder_path = LookUpFunction<FolderPathFn>("SHELL32.DLL", "SHGetSpecialFolderPathA");
    // The two folder properties are optional: without the function, or when a folder lookup below
    // fails, they stay unset and the start goes on. Only a failed SetSystemProperty stops it.
    if (folder_path == nullptr) return true;
    char folder[kPathBytes];
    if (folder_path(nullptr, folder, 26 /* CSIDL_APPDATA */, FALSE) &&
        !SetSystemProperty(env, "veltrix.csidl.appdata", folder))
        return false;
    if (folder_path(nullptr, folder, 28 /* CSIDL_LOCAL_APPDATA */, FALSE) &&
        !SetSystemProperty(env, "veltrix.csidl.local.appdata", folder))
        return false;
    return true;
}

/// The Launcher-Agent-Class of the archive at `jar` started, as the JDK's
/// own launcher starts it for `java -jar` (InstrumentationImpl.loadAgent,
/// which reads the attribute and calls the agent's agentmain), before the
/// main class is loaded; nothing for an empty path. False after a report.
bool StartLauncherAgent(const LauncherConfig& config, JNIEnv* env, const std::string& jar) {
    if (jar.empty()) return true;
    jclass loader = env->FindClass("sun/instrument/InstrumentationImpl");
    // A runtime image built without the java.instrument module lacks this class, so a start that
    // asks for an agent ends here.
    if (CheckJniException(env) || loader == nullptr) {
        ShowFatalError(config.MsgFindClass, "sun/instrument/InstrumentationImpl");
        return false;
    }
    jmethodID load = env->GetStaticMethodID(loader, "loadAgent", "(Ljava/lang/String;)V");
    if (CheckJniException(env) || load == nullptr) {
        ShowFatalError(config.MsgFindMethod, "loadAgent(java/lang/String)");
        return false;
    }
    jstring path = NewJavaString(env, jar.c_str());
    if (CheckJniException(env) || path == nullptr) {
        ShowError(config.MsgNewObject, "java/lang/String");
        return false;
    }
    env->CallStaticVoidMethod(loader, load, path);
    if (CheckJniException(env)) {
        ShowFatalError(config.MsgInvoke, "agentmain(java/lang/String, java/lang/instrument/Instrumentation)");
        return false;
    }
    env->DeleteLocalRef(path);
    env->DeleteLocalRef(loader);
    return true;
}

}  // namespace

// TRUE marks a logoff as handled, so the default handler does not end the service when a user logs
// off. Other events give FALSE and pass to the next handler.
BOOL WINAPI ServiceConsoleHandler(DWORD event) { return event == CTRL_LOGOFF_EVENT ? TRUE : FALSE; }

bool SetSystemProperty(JNIEnv* env, const char* name, const char* value) {
    jstring java_name = NewJavaString(env, name);
    if (CheckJniException(env) || java_name == nullptr) {
        ShowError(Config.MsgNewObject, "java/lang/String");
        return false;
    }
    jstring java_value = NewJavaString(env, value);
    if (CheckJniException(env) || java_value == nullptr) {
        ShowError(Config.MsgNewObject, "java/lang/String");
        return false;
    }
    jclass system = env->FindClass("java/lang/System");
    if (CheckJniException(env) || system == nullptr) {
        ShowError(Config.MsgFindClass, "java/lang/System");
        return false;
    }
    jmethodID set =
        env->GetStaticMethodID(system, "setProperty", "(Ljava/lang/String;Ljava/lang/String;)Ljava/lang/String;");
    if (CheckJniException(env) || set == nullptr) {
        ShowError(Config.MsgFindMethod, "setProperty");
        return false;
    }
    env->CallStaticObjectMethod(system, set, java_name, java_value);
    if (CheckJniException(env)) {
        ShowError(Config.MsgInvoke, "setProperty");
        return false;
    }
    env->DeleteLocalRef(java_name);
    env->DeleteLocalRef(java_value);
    return true;
}

bool InvokeMainClass(const LauncherConfig& config, const RunningJvm& jvm, int count, char** arguments, bool attach) {
    if (!attach && !config.ChdirBeforeJvm && !ApplyWorkingDirectory(config, false)) return false;
    JNIEnv* env = jvm.env;
    if (attach) {
        JavaVMAttachArgs record = AttachRecord(config);
        // A JNIEnv is valid only on its own thread, so the creator's env is replaced by the one
        // this thread receives.
        if (jvm.vm->AttachCurrentThread(reinterpret_cast<void**>(&env), &record) != 0) {
            ShowError(config.MsgAttachThread);
            return false;
        }
    } else {
        // Windows asks the handler registered last first. Adding this one after the JVM exists
        // puts it ahead of the JVM's own, which may take a logoff as a request to shut down.
        if (RunMode.load() == RunModeKind::Service) SetConsoleCtrlHandler(ServiceConsoleHandler, TRUE);
        if (!RouteStandardStreams(env)) return false;
    }
    if (!SetLauncherProperties(config, env)) return false;
    if (!attach && !StartLauncherAgent(config, env, jvm.agent_jar)) return false;

    // With no Java method on the stack, FindClass uses the system class loader, so the class path
    // in the JVM options decides what is found.
    jclass main_class = env->FindClass(MainClassName);
    if (CheckJniException(env) || main_class == nullptr) {
        ShowFatalError(config.MsgFindClass, MainClassName);
        return false;
    }
    jmethodID main = env->GetStaticMethodID(main_class, "main", kMainSignature);
    if (CheckJniException(env) || main == nullptr) {
        ShowFatalError(config.MsgFindMethod, kMainName);
        return false;
    }
    // Declared outside the if because `arguments` may point into it until the loop below has
    // copied the words. If AppOptions has no words either, count stays 0 and main gets an empty
    // array, not null.
    ArgumentList fallback;
    if (count == 0) {
        fallback = SplitArguments(config.AppOptions, false);
        count = fallback.count();
        arguments = fallback.items();
    }
    jclass string_class = env->FindClass("java/lang/String");
    jobjectArray array = nullptr;
    if (!CheckJniException(env) && string_class != nullptr) {
        array = env->NewObjectArray(count, string_class, nullptr);
        if (CheckJniException(env)) array = nullptr;
    }
    if (array == nullptr) {
        ShowError(config.MsgNewObject, "java/lang/String[]");
        return false;
    }
    for (int i = 0; i < count; ++i) {
        jstring argument = NewJavaString(env, arguments[i]);
        if (CheckJniException(env) || argument == nullptr) {
            ShowError(config.MsgNewObject, "java/lang/String");
            return false;
        }
        env->SetObjectArrayElement(array, i, argument);
        if (CheckJniException(env)) {
            ShowError(config.MsgSetArg, arguments[i]);
            return false;
        }
        // The array keeps the string alive. Without this, one local reference per argument would
        // remain while main runs, and JNI promises room for only 16 by default.
        env->DeleteLocalRef(argument);
    }
    env->CallStaticVoidMethod(main_class, main, array);
    if (CheckJniException(env)) {
        ShowFatalError(config.MsgInvoke, kMainName);
        return false;
    }
    // Only a thread attached above is detached here; the creating thread stays attached until
    // DestroyJvm.
    if (attach) jvm.vm->DetachCurrentThread();
    return true;
}

bool StopJvmByExit(const LauncherConfig& config, JavaVM* vm) {
    JNIEnv* env = nullptr;
    JavaVMAttachArgs record = AttachRecord(config);
    if (vm->AttachCurrentThread(reinterpret_cast<void**>(&env), &record) != 0) {
        ShowError(config.MsgAttachThread);
        return false;
    }
    jclass system = env->FindClass("java/lang/System");
    if (CheckJniException(env) || system == nullptr) {
        ShowError(config.MsgFindClass, "java/lang/System");
        return false;
    }
    jmethodID exit = env->GetStaticMethodID(system, "exit", "(I)V");
    if (CheckJniException(env) || exit == nullptr) {
        ShowError(config.MsgFindMethod, "exit(int)");
        return false;
    }
    // System.exit runs the shutdown hooks and normally ends the process without returning. The
    // lines below matter only when it throws or does come back.
    env->CallStaticVoidMethod(system, exit, 0);
    if (CheckJniException(env)) {
        ShowError(config.MsgInvoke, "exit(int)");
        return false;
    }
    vm->DetachCurrentThread();
    return true;
}

}  // namespace veltrix
