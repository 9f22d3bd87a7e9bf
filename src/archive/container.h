// The archive container: RT_RCDATA 16000, a little-endian entry count followed
// by entries of (NUL-terminated file name, 8-byte FILETIME, 4-byte size, data).
// The reader checks every read against the resource's size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace veltrix {

struct ContainerEntry {
    std::string name;
    std::uint64_t last_write_time = 0;  ///< FILETIME as one 64-bit number
    std::uint32_t size = 0;
    const unsigned char* data = nullptr;  ///< points into the resource
};

/// What a container resource holds, once checked.
struct ContainerContents {
    std::int32_t count = 0;  ///< the stored count, as a signed number
    std::vector<ContainerEntry> entries;
};

enum class ContainerStatus {
    Absent,     ///< no resource, or 1 byte or less: nothing to extract
    Valid,      ///< every entry checked
    Malformed,  ///< `problem` says why; nothing may be written or deleted
};

/// Reads and checks the whole container before anything uses it: a count of
/// at least 1, every entry inside the resource, every name a plain file name
/// (IsPlainArchiveName). `contents->count` is set whenever the count could be
/// read, also for a malformed container.
ContainerStatus ReadContainer(const void* data, std::size_t size, ContainerContents* contents, std::string* problem);

/// Why Windows cannot create a file of this name, or empty: characters it
/// refuses, a device name (CON, NUL, COM1, ... with any extension), a
/// trailing dot or space.
std::string WindowsNameProblem(const std::string& name);

/// True for a name that stays inside its directory: not empty, no '\\' or
/// '/', no ':', no "..", no control characters, and one Windows can create
/// (WindowsNameProblem). Otherwise `why` says which.
bool IsPlainArchiveName(const std::string& name, std::string* why);

/// A digest of what the container holds (each entry's name, size and time):
/// two launchers with different archives get different digests without the
/// archives' bytes being read. 0 for an empty or absent container.
std::uint64_t ContainerDigest(const ContainerContents& contents);
/// The digest that names the extraction folder and the instance mutex: the
/// first 8 bytes (little-endian) of the content digest the packer stored,
/// or, for a launcher packed before there was one (`stored` null or short),
/// ContainerDigest.
std::uint64_t FolderDigest(const ContainerContents& contents, const void* stored, std::size_t stored_size);
/// The extraction folder's name: the MainClass text as stored, a dot and the
/// container digest in 16 hex digits, so two launchers with the same main
/// class but different archives (two versions of one application, two
/// applications on one framework's launcher class) never share a folder.
std::string ExtractionFolderName(const std::string& main_class_text, std::uint64_t digest);
/// Whether `other` is the extraction folder name of another build of the
/// application whose folder is named `name`: the same MainClass text and
/// dot, another digest.
bool IsOtherBuildFolderName(const std::string& name, const std::string& other);
/// The single-instance mutex's name: in the session's own namespace
/// ("Local\"), from the class name and the container digest, so another
/// application with the same main class (a framework's launcher class) runs
/// beside this one. At most 240 bytes.
std::string InstanceMutexName(const char* main_class_name, std::uint64_t digest);

/// The name of the mutex a helper holds while its JVM has the jars of the
/// extraction folder `folder` open (the class-data-sharing helper): in the
/// session's own namespace, from the folder's path in either case. A start
/// that cannot replace a jar waits for it.
std::string FolderHelperMutexName(const std::string& folder);

/// Serialises entries in the container layout (the packer's side).
std::vector<unsigned char> WriteContainer(const std::vector<ContainerEntry>& entries);
/// Appends the entry count, which starts a container.
void AppendContainerCount(std::vector<unsigned char>* out, std::uint32_t count);
/// Appends what precedes an entry's data: name, NUL, time, size. The caller
/// appends `size` data bytes next.
void AppendContainerEntryHeader(std::vector<unsigned char>* out, const std::string& name, std::uint64_t last_write_time,
                                std::uint32_t size);

}  // namespace veltrix
