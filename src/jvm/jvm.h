// The one Java virtual machine of the process: discovery, creation, hooks,
// invocation of the main class.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>

#include <jni.h>

#include "jvm/discovery.h"

namespace veltrix {

extern bool Win9xPlatform;
extern JavaVM* JvmInstance;
extern JNIEnv* JvmEnv;
extern HMODULE JvmModule;
/// "JavaHome" of the last registry entry that passed the version test.
extern char JavaHomeDirectory[kJavaHomeSize];

/// True when a Java exception was pending; describes and clears it.
bool CheckJniException(JNIEnv* env);

/// Searches for jvm.dll by the configured order into `result` (kJavaHomeSize bytes).
/// On failure `details` says, for the user, every candidate refused and why.
bool LocateJvm(char* result, std::string* details);

/// Loads the runtime and creates the JVM with the option string and hooks.
/// False after a report; nothing is undone.
bool CreateJvm();
/// Detaches the calling thread, destroys the JVM (waiting for the
/// application's non-daemon threads) and unloads the runtime.
void DestroyJvm();
/// Builds the complete option string into JvmOptions. False after a report.
bool BuildJvmOptions();

/// Calls the main class's main(String[]) with the words given (AppOptions
/// when there are none). `attach`: on a thread not yet in the JVM (the stop
/// call of a service). True when main returned without an exception.
bool InvokeMainClass(int count, char** arguments, bool attach);
/// Attaches and calls System.exit(0); true only if that returns cleanly.
bool StopJvmByExit();
bool SetSystemProperty(JNIEnv* env, const char* name, const char* value);
BOOL WINAPI ServiceConsoleHandler(DWORD event);

/// The steps both JVM hooks run before the process ends: instance mutex,
/// service hand-over, cleanup child.
void RunExitSteps();

}  // namespace veltrix
