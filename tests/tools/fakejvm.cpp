// A scripted stand-in for jvm.dll, only for what a real JVM will not do on
// demand: it records the option array and the JNI calls it receives, and
// fails where the variable VX_FAKEJVM says. Words, comma-separated:
//   log=PATH       append what happens to PATH
//   create-fail    print "fake complaint" through the vfprintf hook, then fail creation
//   abort          call the abort hook during creation
//   exit=N         call the exit hook with N when main is called
//   no-system      FindClass("java/lang/System") gives null
//   no-array       NewObjectArray gives null
//   throw          main ends with a pending exception
//   attach-fail    AttachCurrentThread fails
#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <jni.h>

namespace {

// Stands in for a JVM through two exported entry points and two JNI function tables.
// JNI_CreateJavaVM logs its arguments, keeps the hooks found among the options, then fills the
// tables and hands out pointers to static objects. From then on the caller's JNI calls land in the
// small functions here, which mostly log themselves and return fixed handles. The script is read
// from the environment again at every lookup, while the hooks and the pending-exception flag are
// globals shared by all calls.
std::string Script() {
    char text[4096];
    const DWORD n = GetEnvironmentVariableA("VX_FAKEJVM", text, sizeof text);
    // The added commas give each word a delimiter on both sides: "abort,exit=3" becomes
    // ",abort,exit=3,". An unset, empty or too long variable gives "," alone, in which no word is
    // found.
    return n > 0 && n < sizeof text ? std::string(",") + text + "," : ",";
}

// Matches a whole word only, so "throw" is not found inside "log=throw.txt".
bool Has(const char* word) { return Script().find(std::string(",") + word + ",") != std::string::npos; }

// A missing key and an empty value both give "", and a value cannot contain a comma.
std::string Value(const char* word) {
    const std::string script = Script(), key = std::string(",") + word + "=";
    const std::size_t at = script.find(key);
    if (at == std::string::npos) return "";
    const std::size_t begin = at + key.size();
    // The closing comma from Script ends even the last value. In ",exit=3," the key ",exit=" is at
    // 0, begin is 6 and the next comma is at 7, which leaves "3".
    return script.substr(begin, script.find(',', begin) - begin);
}

// Opens and closes the file for each line, so earlier lines are already written if a hook ends the
// process.
void Log(const char* format, ...) {
    const std::string path = Value("log");
    if (path.empty()) return;
    FILE* f = std::fopen(path.c_str(), "ab");
    if (f == nullptr) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(f, format, args);
    va_end(args);
    std::fputc('\n', f);
    std::fclose(f);
}

using VfprintfHook = jint(JNICALL*)(FILE*, const char*, va_list);
using ExitHook = void(JNICALL*)(jint);
using AbortHook = void(JNICALL*)();
VfprintfHook vfprintf_hook;
ExitHook exit_hook;
AbortHook abort_hook;
bool pending_exception;

// Passes the format and its arguments on unformatted, as a vfprintf hook expects; without a hook
// the text is dropped.
void Print(const char* format, ...) {
    va_list args;
    va_start(args, format);
    if (vfprintf_hook != nullptr) vfprintf_hook(stderr, format, args);
    va_end(args);
}

// Handles are dummies: the launcher only tests them for null.
jclass Handle(int n) { return reinterpret_cast<jclass>(static_cast<std::uintptr_t>(0x1000 + n)); }

std::string Utf8(const jchar* text, jsize length) {
    // With an explicit length WideCharToMultiByte writes no terminator, so the zeroed buffer and
    // the byte held back supply it.
    char out[4096] = {};
    WideCharToMultiByte(CP_UTF8, 0, reinterpret_cast<const WCHAR*>(text), length, out, sizeof out - 1, nullptr,
                        nullptr);
    return out;
}

jclass JNICALL FindClass(JNIEnv*, const char* name) {
    Log("FindClass %s", name);
    if (std::strcmp(name, "java/lang/System") == 0 && Has("no-system")) return nullptr;
    return Handle(1);
}
jboolean JNICALL ExceptionCheck(JNIEnv*) { return pending_exception ? JNI_TRUE : JNI_FALSE; }
// Leaves the exception pending; only ExceptionClear resets the flag.
void JNICALL ExceptionDescribe(JNIEnv*) { Log("ExceptionDescribe"); }
void JNICALL ExceptionClear(JNIEnv*) { pending_exception = false; }
jmethodID JNICALL GetStaticMethodID(JNIEnv*, jclass, const char* name, const char* signature) {
    Log("GetStaticMethodID %s %s", name, signature);
    return reinterpret_cast<jmethodID>(Handle(2));
}
jmethodID JNICALL GetMethodID(JNIEnv*, jclass, const char* name, const char* signature) {
    Log("GetMethodID %s %s", name, signature);
    return reinterpret_cast<jmethodID>(Handle(3));
}
jstring JNICALL NewString(JNIEnv*, const jchar* text, jsize length) {
    Log("NewString %s", Utf8(text, length).c_str());
    return reinterpret_cast<jstring>(Handle(4));
}
jstring JNICALL NewStringUTF(JNIEnv*, const char* text) {
    Log("NewStringUTF %s", text);
    return reinterpret_cast<jstring>(Handle(4));
}
jobjectArray JNICALL NewObjectArray(JNIEnv*, jsize length, jclass, jobject) {
    Log("NewObjectArray %ld", static_cast<long>(length));
    // The request is logged first, so a refused one shows in the log too.
    return Has("no-array") ? nullptr : reinterpret_cast<jobjectArray>(Handle(5));
}
void JNICALL SetObjectArrayElement(JNIEnv*, jobjectArray, jsize index, jobject) {
    Log("SetObjectArrayElement %ld", static_cast<long>(index));
}
jobject JNICALL NewObjectV(JNIEnv*, jclass, jmethodID, va_list) { return Handle(6); }
void JNICALL CallStaticVoidMethodV(JNIEnv*, jclass, jmethodID, va_list) {
    Log("CallStaticVoidMethod");
    const std::string code = Value("exit");
    // If the hook returns, the call goes on, so "exit=N" and "throw" can both take effect.
    if (!code.empty() && exit_hook != nullptr) exit_hook(std::atoi(code.c_str()));
    if (Has("throw")) pending_exception = true;
}
jobject JNICALL CallStaticObjectMethodV(JNIEnv*, jclass, jmethodID, va_list) {
    Log("CallStaticObjectMethod");
    return nullptr;
}
void JNICALL DeleteLocalRef(JNIEnv*, jobject) {}

// Static storage keeps these valid after creation returns and starts every slot as null. A JNI
// function the launcher newly calls needs an entry in JNI_CreateJavaVM, or the call goes through a
// null pointer.
JNINativeInterface_ functions;
JNIEnv_ environment;
jint JNICALL AttachCurrentThread(JavaVM*, void** env, void* args) {
    const JavaVMAttachArgs* record = static_cast<const JavaVMAttachArgs*>(args);
    Log("AttachCurrentThread %08lx %s", record ? static_cast<unsigned long>(record->version) : 0ul,
        record && record->name ? record->name : "");
    // On failure *env is left unwritten.
    if (Has("attach-fail")) return -1;
    *env = &environment;
    return 0;
}
jint JNICALL DetachCurrentThread(JavaVM*) {
    Log("DetachCurrentThread");
    return 0;
}
jint JNICALL DestroyJavaVM(JavaVM*) {
    Log("DestroyJavaVM");
    return 0;
}
JNIInvokeInterface_ invoke;
JavaVM_ machine;

}  // namespace

extern "C" JNIEXPORT jint JNICALL JNI_CreateJavaVM(JavaVM** vm, void** env, void* raw) {
    const JavaVMInitArgs* args = static_cast<const JavaVMInitArgs*>(raw);
    Log("version %08lx", static_cast<unsigned long>(args->version));
    Log("nOptions %ld", static_cast<long>(args->nOptions));
    Log("ignoreUnrecognized %d", args->ignoreUnrecognized);
    for (jint i = 0; i < args->nOptions; ++i) {
        const JavaVMOption& o = args->options[i];
        // Logs only whether extraInfo is set, since an address would differ between runs.
        Log("option %s|%s", o.optionString, o.extraInfo != nullptr ? "hook" : "none");
        if (std::strcmp(o.optionString, "vfprintf") == 0) vfprintf_hook = reinterpret_cast<VfprintfHook>(o.extraInfo);
        if (std::strcmp(o.optionString, "exit") == 0) exit_hook = reinterpret_cast<ExitHook>(o.extraInfo);
        if (std::strcmp(o.optionString, "abort") == 0) abort_hook = reinterpret_cast<AbortHook>(o.extraInfo);
    }
    // Checked after the whole option loop, so the vfprintf hook is known wherever it stood in the
    // array. Returns before *vm and *env are written.
    if (Has("create-fail")) {
        Print("fake complaint: %s\n", "option rejected");
        return -1;
    }
    // Should the hook return, creation carries on and succeeds.
    if (Has("abort") && abort_hook != nullptr) {
        Print("fake crash report\n");
        abort_hook();
    }
    functions.FindClass = FindClass;
    functions.ExceptionCheck = ExceptionCheck;
    functions.ExceptionDescribe = ExceptionDescribe;
    functions.ExceptionClear = ExceptionClear;
    functions.GetStaticMethodID = GetStaticMethodID;
    functions.GetMethodID = GetMethodID;
    functions.NewString = NewString;
    functions.NewStringUTF = NewStringUTF;
    functions.NewObjectArray = NewObjectArray;
    functions.SetObjectArrayElement = SetObjectArrayElement;
    functions.NewObjectV = NewObjectV;
    // The C++ wrappers of the variadic calls go through the va_list forms.
    functions.CallStaticVoidMethodV = CallStaticVoidMethodV;
    functions.CallStaticObjectMethodV = CallStaticObjectMethodV;
    functions.DeleteLocalRef = DeleteLocalRef;
    // JNI calls go through this pointer, so the table must be linked before the environment is
    // used.
    environment.functions = &functions;
    invoke.AttachCurrentThread = AttachCurrentThread;
    invoke.DetachCurrentThread = DetachCurrentThread;
    invoke.DestroyJavaVM = DestroyJavaVM;
    machine.functions = &invoke;
    *vm = &machine;
    *env = &environment;
    return 0;
}

#ifndef VX_WITHOUT_DEFAULT_ARGS
// Reports success without touching the caller's structure; defining the macro builds a DLL that
// lacks this export.
extern "C" JNIEXPORT jint JNICALL JNI_GetDefaultJavaVMInitArgs(void*) { return 0; }
#endif
