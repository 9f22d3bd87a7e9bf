// Finding a jvm.dll: configured paths first, then the registry entries that
// Java vendors write and the JAVA_HOME variable, by the configured search
// order. The search itself is platform-free; the registry, the environment
// and the file tests come through JvmSearchHost.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "shared/keys.h"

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
    /// The word size of the PE image at `path`: 32 or 64, or 0 when it
    /// cannot be told (not a PE image, unreadable). 0 never refuses a file:
    /// loading it reports the real problem.
    virtual int ImageBits(const char* /*path*/) { return 0; }
    /// An environment variable's value; false when it is not set.
    virtual bool Environment(const char* /*name*/, std::string* /*value*/) { return false; }
    /// The whole text of a small file; false when it cannot be read.
    virtual bool ReadTextFile(const char* /*path*/, std::string* /*text*/) { return false; }
    /// For a JvmPath entry relative to the executable's folder: true when
    /// nobody but the trusted owners could have put the file there; false
    /// with the reason, naming the folder, link or file that fails.
    virtual bool TrustedBesideExecutable(const char* /*path*/, std::string* /*why*/) { return true; }
    /// The runtime embedded in the executable, made ready to load: 1 with
    /// its folder, 0 when there is none, -1 with the reason in words.
    virtual int EmbeddedRuntime(std::string* /*folder*/, std::string* /*why*/) { return 0; }
};

/// A Java home and the result buffer: a path of MAX_PATH characters
/// in UTF-8 (three bytes for one UTF-16 unit at most), with its NUL.
inline constexpr std::size_t kJavaHomeSize = kJvmPathEntryBytes + 1;
inline constexpr std::size_t kRegistryPathSize = 256;

/// The legacy vendors' keys of methods '1' to '4', in search order.
inline constexpr const char* kJavaRegistryKeys[6] = {
    "Software\\JavaSoft\\Java Runtime Environment", "Software\\IBM\\Java2 Runtime Environment",
    "Software\\JRockit\\Java Runtime Environment",  "Software\\JavaSoft\\Java Development Kit",
    "Software\\IBM\\Java Development Kit",          "Software\\JRockit\\Java Development Kit",
};

/// Highest search-order digit the launcher knows; JvmSearchOrder holds only
/// '0' to this one (the packer refuses others).
inline constexpr char kLastSearchMethod = static_cast<char>('0' + kLastSearchDigit);

/// The state one search reads and leaves behind.
struct JvmSearch {
    JvmSearchHost* host;
    char* jvm_path;                           ///< a copy of the JvmPath text; method '0' cuts it in place
    const char* search_order;                 ///< JvmSearchOrder
    std::uint32_t min_version;                ///< MinJavaVersion as a number
    char* java_home;                          ///< the passing entry's "JavaHome", kJavaHomeSize bytes
    const char* relative_path = nullptr;      ///< JvmRelativePath, kept across methods
    int image_bits = 0;                       ///< 32 or 64: candidates of the other size are skipped; 0 checks nothing
    std::vector<std::string>* log = nullptr;  ///< when set, one line per candidate refused, with the reason, each once
    std::string wrong_bits;                   ///< the first candidate refused for its word size
};

/// The numbers of a Java version name in Java's own order: the feature
/// release first ("1.8.0_202" gives 8, 0, 202; "17.0.2" gives 17, 0, 2).
/// Empty when the name does not begin with a number.
std::vector<int> JavaVersionNumbers(const char* version);
/// The feature release MinJavaVersion asks for: V >> 16 when that is 2 or
/// more (0x00110000 is 17), else the low 16 bits (0x00010008 is 8).
int RequiredJavaRelease(std::uint32_t min_version);
/// True when `version`'s feature release is at least the required one.
bool JavaVersionPasses(const char* version, std::uint32_t min_version);
/// The JNI version to attach threads with: MinJavaVersion itself when it is
/// a JNI version number every runtime that passes the test accepts, else
/// JNI_VERSION_1_2, which every runtime accepts.
std::int32_t AttachJniVersion(std::uint32_t min_version);
/// The word size of a PE image from its first bytes: 32 (i386), 64 (x86-64)
/// or 0 when the bytes are no PE header of either machine.
int PeImageBits(const unsigned char* data, std::size_t size);
/// JAVA_VERSION of a runtime's "release" file text; empty when absent.
std::string ReleaseFileVersion(const std::string& text);

/// One line per search-order digit saying what it does, in order; unknown
/// characters are named as ignored.
std::vector<std::string> DescribeSearchOrder(const char* order);

/// Runs the methods of the search order; true with the path in `result`.
/// Within one method the passing entry with the highest version wins.
bool LocateJvm(JvmSearch* search, char* result, std::size_t length);
/// True for a path that names a file relative to the current folder (the
/// executable's): no drive, no leading separator.
bool IsRelativePath(const char* path);
bool TryJvmPathList(JvmSearch* search, char* result, std::size_t length);
bool SearchJavaRegistry(JvmSearch* search, char* result, std::size_t length, int first, int count);
/// Method '9': the embedded runtime's bin\\server or bin\\client jvm.dll;
/// JavaHome becomes its folder.
bool TryEmbeddedRuntime(JvmSearch* search, char* result, std::size_t length);
bool TryJavaVersionEntry(JvmSearch* search, const char* key_path, const char* version, char* result,
                         std::size_t length);

}  // namespace veltrix
