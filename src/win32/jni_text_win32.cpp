#include "win32/jni_text.h"

#include <windows.h>

#include <vector>

namespace veltrix {

bool CheckJniException(JNIEnv* env) {
    if (!env->ExceptionCheck()) return false;
    env->ExceptionDescribe();
    env->ExceptionClear();
    return true;
}

jstring NewJavaString(JNIEnv* env, const char* text) {
    // ANSI text becomes UTF-16 first, so characters outside ASCII reach Java
    // as the same characters (the bytes are not modified UTF-8).
    const int length = static_cast<int>(lstrlenA(text));
    static const jchar kEmpty = 0;
    if (length == 0) return env->NewString(&kEmpty, 0);
    const int wide = MultiByteToWideChar(CP_ACP, 0, text, length, nullptr, 0);
    if (wide <= 0) return nullptr;
    std::vector<WCHAR> buffer(static_cast<std::size_t>(wide));
    MultiByteToWideChar(CP_ACP, 0, text, length, buffer.data(), wide);
    static_assert(sizeof(WCHAR) == sizeof(jchar), "UTF-16 code units");
    return env->NewString(reinterpret_cast<const jchar*>(buffer.data()), wide);
}

}  // namespace veltrix
