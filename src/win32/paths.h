// Path buffers in the process code page. Under UTF-8 one UTF-16 unit of a
// path takes up to three bytes, so a buffer of MAX_PATH bytes would refuse
// paths the system accepts; these hold any path of MAX_PATH characters.
#pragma once

#include <windows.h>

#include <string>

namespace veltrix {

/// Bytes for any path of fewer than MAX_PATH characters, with its NUL.
inline constexpr DWORD kPathBytes = MAX_PATH * 3 + 1;

/// True when the system can use `path` as a plain (not \\?\) path: fewer
/// than MAX_PATH UTF-16 units, however many bytes it takes here.
inline bool PathFits(const char* path) {
    const int units = MultiByteToWideChar(CP_ACP, 0, path, -1, nullptr, 0);  // counts the NUL
    return units > 0 && units <= MAX_PATH;
}

/// `path` made absolute against the current folder, as the system would
/// resolve it now; empty when it cannot be, or would not fit (PathFits).
inline std::string FullPath(const char* path) {
    char full[kPathBytes];
    const DWORD length = GetFullPathNameA(path, sizeof full, full, nullptr);
    if (length == 0 || length >= sizeof full || !PathFits(full)) return std::string();
    return std::string(full, length);
}

}  // namespace veltrix
