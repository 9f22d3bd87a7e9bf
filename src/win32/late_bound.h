// Functions looked up at run time, so that the executable neither imports a
// library that may be missing (SHELL32) nor a function an old USER32 lacks.
#pragma once

#include <windows.h>

namespace veltrix {

/// Loads the system library `library` by its full path in the system
/// directory (never from the current directory), kept loaded for the life of
/// the process; null when it cannot be loaded.
HMODULE LoadSystemLibrary(const char* library);

/// Sets the one extra folder the loader searches for libraries ("" takes the
/// current folder out of the search), where the system has SetDllDirectoryA.
void SetLibraryFolder(const char* folder);

/// The export `name` of system library `library` as a typed pointer, or null
/// when either is missing.
template <typename Fn>
Fn LookUpFunction(const char* library, const char* name) {
    HMODULE module = LoadSystemLibrary(library);
    if (module == nullptr) return nullptr;
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

/// The export `name` of a module the process has already loaded (by
/// another component, such as the Java runtime), or null. Never loads it.
template <typename Fn>
Fn FunctionOfLoadedModule(const char* module_name, const char* name) {
    HMODULE module = GetModuleHandleA(module_name);
    if (module == nullptr) return nullptr;
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace veltrix
