#include "win32/late_bound.h"

#include <cstring>

namespace veltrix {

HMODULE LoadSystemLibrary(const char* library) {
    char path[MAX_PATH + 1];
    const UINT length = GetSystemDirectoryA(path, sizeof path);
    if (length == 0 || length + 1 + std::strlen(library) >= sizeof path) return nullptr;
    path[length] = '\\';
    std::strcpy(path + length + 1, library);
    return LoadLibraryA(path);
}

void SetLibraryFolder(const char* folder) {
    using SetDllDirectoryFn = BOOL(WINAPI*)(LPCSTR);
    if (const auto set = LookUpFunction<SetDllDirectoryFn>("KERNEL32.DLL", "SetDllDirectoryA")) set(folder);
}

}  // namespace veltrix
