// The embedded Java runtime: RT_RCDATA 16002, written by the packer and
// unpacked by the launcher into a per-user cache. Platform-free: the layout,
// the checks on what it holds, the cache's names and the bookkeeping that
// decides which cached runtimes stay.
//
// Layout (little-endian):
//   "VXRT", u32 format (1), 16-byte digest, u64 unpacked size,
//   u32 info length, info (the runtime's "release" file),
//   u32 file count, then per file: u16 path length, path (UTF-8, '\'
//   between folders), u64 size, u64 packed size;
//   then each file's Zstandard frame, in the same order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace veltrix {

inline constexpr std::uint32_t kRuntimeFormat = 1;
inline constexpr std::size_t kRuntimeDigestBytes = 16;

struct RuntimeFile {
    std::string path;  ///< relative, '\'-separated, checked by RuntimePathProblem
    std::uint64_t size = 0;
    std::uint64_t packed_size = 0;
    const unsigned char* packed = nullptr;  ///< its frame, inside the resource
};

struct RuntimeImage {
    unsigned char digest[kRuntimeDigestBytes] = {};
    std::uint64_t unpacked_size = 0;
    std::string info;  ///< the runtime's release file
    std::vector<RuntimeFile> files;
};

/// Why `path` may not be written below the runtime's folder, or empty: it
/// must be relative, every part non-empty, not "." or "..", free of ':' and
/// control characters, and a name Windows can create (WindowsNameProblem).
/// '/' and '\' both separate parts.
std::string RuntimePathProblem(const std::string& path);

/// `path` as Windows compares file names: ASCII letters in lower case, '/'
/// as '\'.
std::string FoldedRuntimePath(std::string path);

/// Reads and checks the whole image: every path (RuntimePathProblem), no
/// path twice (case folded as Windows folds ASCII), no file a folder of
/// another, every frame inside the resource, the sizes adding up. False
/// with `problem` in words.
bool ReadRuntimeImage(const void* data, std::size_t size, RuntimeImage* image, std::string* problem);

/// Everything before the frames; the packer appends them in file order.
std::vector<unsigned char> WriteRuntimeHeader(const RuntimeImage& image);

/// The digest as 32 lower-case hex digits: the cache folder's name.
std::string RuntimeDigestText(const unsigned char* digest);

/// A value of the release file ("JAVA_VERSION", "IMPLEMENTOR", "MODULES"),
/// without its quotes; empty when absent.
std::string ReleaseValue(const std::string& release, const std::string& name);

/// The folders the files need, parents first, each once.
std::vector<std::string> RuntimeFolders(const RuntimeImage& image);

/// One file found in a cached runtime.
struct FoundFile {
    std::string path;  ///< relative, '\'-separated, as found
    std::uint64_t size = 0;
};
/// The first file of the image the cache lacks or holds with another size,
/// or empty when every file is there (names compared without case; files
/// the cache has besides are allowed).
std::string MissingRuntimeFile(const RuntimeImage& image, std::vector<FoundFile> found);

/// An application's record in the cache: the runtime it uses now and the
/// one before, as digest texts ("" for none).
struct RuntimeRecord {
    std::string current, previous;
};
/// Two lines, current then previous; anything unreadable reads as empty.
RuntimeRecord ParseRuntimeRecord(const std::string& text);
std::string RuntimeRecordText(const RuntimeRecord& record);
/// The record after a start that uses `digest`: an upgrade moves the
/// current one to previous; the same runtime changes nothing.
RuntimeRecord RecordUse(const RuntimeRecord& record, const std::string& digest);
/// The record file's name for an application: 16 hex digits of the FNV-1a
/// hash of its id and its executable's full path (letters in either case)
/// and ".app". Two applications of one id (the same ProductName, the same
/// framework main class) have records of their own, so neither upgrade
/// removes the other's runtime; one executable upgraded in place keeps its.
std::string RuntimeRecordName(const std::string& app_id, const std::string& executable);
/// True for a cache entry named like a runtime folder: 32 hex digits.
bool IsRuntimeFolderName(const std::string& name);
/// The runtime folders (by name) that no record keeps: what a cleanup may
/// remove, unless a running process holds one.
std::vector<std::string> UnkeptRuntimes(const std::vector<std::string>& folders,
                                        const std::vector<RuntimeRecord>& records);

}  // namespace veltrix
