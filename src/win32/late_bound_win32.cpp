/*
 * Loads DLLs by full path and looks up newer KERNEL32 functions at run time, so a system without
 * them takes a fallback. RestrictLibrarySearch must come before LoadLibraryBeside for the
 * flag-based search to be chosen there. LoadRuntimeLibrary makes its path absolute, then hands
 * over to LoadLibraryBeside with the bin folder.
 */
#include "win32/late_bound.h"

#include <cstring>

namespace veltrix {

HMODULE LoadSystemLibrary(const char* library) {
    char path[MAX_PATH + 1];
    const UINT length = GetSystemDirectoryA(path, sizeof path);
    // The separator and the NUL must fit too: a 19-character directory and a 12-character name put
    // the NUL at index 32 of 261 bytes.
    if (length == 0 || length + 1 + std::strlen(library) >= sizeof path) return nullptr;
    path[length] = '\\';
    std::strcpy(path + length + 1, library);
    return LoadLibraryA(path);
}

namespace {

// Flags of SetDefaultDllDirectories and LoadLibraryEx, named here for older
// headers.
constexpr DWORD kSearchDllLoadDir = 0x00000100;  // LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR
constexpr DWORD kSearchUserDirs = 0x00000400;    // LOAD_LIBRARY_SEARCH_USER_DIRS
constexpr DWORD kSearchSystem32 = 0x00000800;    // LOAD_LIBRARY_SEARCH_SYSTEM32

/// True once SetDefaultDllDirectories has taken effect.
bool SearchRestricted = false;

void SetLibraryFolder(const char* folder) {
    using SetDllDirectoryFn = BOOL(WINAPI*)(LPCSTR);
    if (const auto set = LookUpFunction<SetDllDirectoryFn>("KERNEL32.DLL", "SetDllDirectoryA")) set(folder);
}

}  // namespace

void RestrictLibrarySearch() {
    SetLibraryFolder("");
    using SetDefaultFn = BOOL(WINAPI*)(DWORD);
    if (const auto set = LookUpFunction<SetDefaultFn>("KERNEL32.DLL", "SetDefaultDllDirectories"))
        SearchRestricted = set(kSearchSystem32 | kSearchUserDirs) != FALSE;
}

HMODULE LoadLibraryBeside(const char* path, const char* folder) {
    using AddFn = void*(WINAPI*)(LPCWSTR);
    const auto add = LookUpFunction<AddFn>("KERNEL32.DLL", "AddDllDirectory");
    wchar_t wide[MAX_PATH];
    if (SearchRestricted && add != nullptr && MultiByteToWideChar(CP_ACP, 0, folder, -1, wide, MAX_PATH) > 0 &&
        add(wide) != nullptr)
        return LoadLibraryExA(path, nullptr, kSearchDllLoadDir | kSearchUserDirs | kSearchSystem32);
    // Taken when the restriction is not in force or the folder cannot be added. This replaces the
    // folder set earlier, and the altered search starts in the library's own folder, so `path`
    // must be absolute.
    SetLibraryFolder(folder);
    return LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

bool RuntimeBinFolder(const char* jvm_path, char (&bin)[kPathBytes]) {
    char* name = nullptr;
    const DWORD length = GetFullPathNameA(jvm_path, kPathBytes, bin, &name);
    if (length == 0 || length >= kPathBytes || name == nullptr || name == bin) return false;
    // C:\jre\bin\server\jvm.dll becomes C:\jre\bin\server here and C:\jre\bin after the second
    // cut.
    name[-1] = '\0';  // the library's own folder, bin\server
    char* parent = std::strrchr(bin, '\\');
    if (parent == nullptr) return false;
    *parent = '\0';
    return true;
}

HMODULE LoadRuntimeLibrary(const char* path, const char* bin) {
    char full[kPathBytes];
    const DWORD length = GetFullPathNameA(path, sizeof full, full, nullptr);
    if (length == 0 || length >= sizeof full || bin == nullptr) return nullptr;
    return LoadLibraryBeside(full, bin);
}

}  // namespace veltrix
