// JNI helpers every layer that talks to Java uses: the exception check after
// each call, and Java strings from the launcher's ANSI texts.
#pragma once

#include <jni.h>

namespace veltrix {

/// True when a Java exception was pending; describes and clears it.
bool CheckJniException(JNIEnv* env);

/// A new Java string holding `text` (ANSI code page) as the same characters;
/// null with a pending exception when the JVM cannot create it.
jstring NewJavaString(JNIEnv* env, const char* text);

}  // namespace veltrix
