// Functions looked up at run time, so that the executable neither imports a
// library that may be missing (SHELL32) nor a function an old USER32 lacks.
#pragma once

#include <windows.h>

#include "win32/paths.h"

namespace veltrix {

/// Loads the system library `library` by its full path in the system
/// directory (never from the current directory), kept loaded for the life of
/// the process; null when it cannot be loaded.
HMODULE LoadSystemLibrary(const char* library);

/// From here on, libraries named by file name alone come from System32 and
/// the folders added by LoadLibraryBeside only: neither the launcher's
/// folder (a download folder, where anyone may have left a WINSPOOL.DRV)
/// nor the current one is searched. Where the system lacks
/// SetDefaultDllDirectories (Windows 7 without KB2533623, and earlier), the
/// current folder alone is taken out.
void RestrictLibrarySearch();

/// Loads the library at full path `path`, its own imports taken from its
/// folder, then from `folder` (added to the search for the rest of the run:
/// the runtime's bin folder, whose libraries the runtime loads later), then
/// from System32.
HMODULE LoadLibraryBeside(const char* path, const char* folder);

/// Loads the runtime library at `path` (its jvm.dll, bin\server\jvm.dll, or
/// a library in its bin folder) by its full path, with the libraries it
/// needs taken from the runtime itself: first its own folder, then the
/// runtime's bin folder (where the C runtime libraries are), then the
/// system's. Neither the launcher's folder nor the current one is searched,
/// so nothing planted there is loaded in their place. `bin` is that bin
/// folder; null when it cannot be worked out from `path`.
HMODULE LoadRuntimeLibrary(const char* path, const char* bin);
/// The bin folder of the runtime whose jvm.dll is at `jvm_path`, full, two
/// levels above the library; false when `jvm_path` is too long.
bool RuntimeBinFolder(const char* jvm_path, char (&bin)[kPathBytes]);

/// The export `name` of the loaded `module` as a typed pointer, or null.
template <typename Fn>
Fn ExportOf(HMODULE module, const char* name) {
    return module != nullptr ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

/// The export `name` of system library `library` as a typed pointer, or null
/// when either is missing.
template <typename Fn>
Fn LookUpFunction(const char* library, const char* name) {
    return ExportOf<Fn>(LoadSystemLibrary(library), name);
}

/// The export `name` of a module the process has already loaded (by
/// another component, such as the Java runtime), or null. Never loads it.
template <typename Fn>
Fn FunctionOfLoadedModule(const char* module_name, const char* name) {
    return ExportOf<Fn>(GetModuleHandleA(module_name), name);
}

}  // namespace veltrix
