// Finding a jvm.dll: configured paths first, then the registry entries that
// three vendors write, by the configured search order. The search itself is
// platform-free; the registry and the file test come through JvmSearchHost.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace veltrix {

/// What the search needs of the system. Key paths are below HKEY_LOCAL_MACHINE.
class JvmSearchHost {
public:
    virtual ~JvmSearchHost() = default;
    /// True when `path` names a file that opens for reading (not a directory).
    virtual bool FileExists(const char* path) = 0;
    /// Reads a string value (REG_SZ, or REG_EXPAND_SZ unexpanded) into
    /// `buffer`, NUL-terminated. 0 read; -1 the key cannot be opened; 1 the
    /// value is missing, of another type, or does not fit with its NUL.
    virtual int ReadString(const char* key_path, const char* value_name, char* buffer, std::size_t size) = 0;
    /// The subkey names of `key_path` in enumeration order; false when the
    /// key cannot be opened.
    virtual bool Subkeys(const char* key_path, std::vector<std::string>* names) = 0;
};

inline constexpr std::size_t kJavaHomeSize = 260;
inline constexpr std::size_t kRegistryPathSize = 256;

/// The vendors' keys, in search order.
inline constexpr const char* kJavaRegistryKeys[6] = {
    "Software\\JavaSoft\\Java Runtime Environment", "Software\\IBM\\Java2 Runtime Environment",
    "Software\\JRockit\\Java Runtime Environment",  "Software\\JavaSoft\\Java Development Kit",
    "Software\\IBM\\Java Development Kit",          "Software\\JRockit\\Java Development Kit",
};

/// The state one search reads and leaves behind.
struct JvmSearch {
    JvmSearchHost* host;
    char* jvm_path;                       ///< the JvmPath text; method '0' cuts it in place
    const char* search_order;             ///< JvmSearchOrder
    std::uint32_t min_version;            ///< MinJavaVersion as a number
    char* java_home;                      ///< JavaHomeDirectory, kJavaHomeSize bytes
    const char* relative_path = nullptr;  ///< JvmRelativePath, kept across methods
};

/// True when `version` passes the test against `min_version`: the first and
/// third characters, as signed bytes minus '0', at least the required major
/// (min_version >> 16) and minor (min_version & 15) versions respectively.
bool JavaVersionPasses(const char* version, std::uint32_t min_version);

/// Runs the methods of the search order; true with the path in `result`.
bool LocateJvm(JvmSearch* search, char* result, std::size_t length);
bool TryJvmPathList(JvmSearch* search, char* result, std::size_t length);
bool SearchJavaRegistry(JvmSearch* search, char* result, std::size_t length, int first, int count);
bool TryJavaVersionEntry(JvmSearch* search, const char* key_path, const char* version, char* result,
                         std::size_t length);

}  // namespace veltrix
