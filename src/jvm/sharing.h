// Class-data sharing: an archive of the application's classes that the JVM
// maps at start instead of loading and verifying each class. The launcher
// records the classes a start loads, has the archive made after that run
// ends, and offers it to the next start. The archive lives with the
// extracted archives, in the application's owner-only folder.
#pragma once

#include <cstdint>
#include <string>

namespace veltrix {

/// The feature release from which the launcher keeps an archive: the first
/// long-term release with class lists and archives of the application's
/// own classes.
inline constexpr int kSharingMinRelease = 11;
/// The feature release from which the archive is an AOT cache: made from
/// the class list with the classes linked ahead of time
/// (-XX:+AOTClassLinking), used with -XX:AOTCache. It keeps the class-data
/// archive's file names.
inline constexpr int kAotMinRelease = 24;
/// From this release the JVM logs its AOT cache under the "aot" tag.
inline constexpr int kAotLogTagRelease = 25;

/// True when one of the application's own JVM options chooses class-data
/// sharing (an -Xshare mode, or an archive or class list of its own): the
/// launcher then leaves sharing to it.
bool OptionChoosesSharing(const char* option);
/// True for an -Xlog option that names the cds tag (or every tag): the
/// JVM's own sharing messages are then the user's to see.
bool OptionLogsSharing(const char* option);

/// The name stem of the sharing files for the runtime whose jvm.dll is at
/// `jvm_path` (letters in either case), of `size` bytes, last written at
/// `time`: "cds-" and 16 hex digits. Another runtime, or the same one
/// updated in place, gets files of its own.
std::string SharingStem(const std::string& jvm_path, std::uint64_t size, std::uint64_t time);
/// The name of the empty file that marks a folder's sharing files as
/// those of the executable at `executable` (letters in either case):
/// "cds-<16 hex>.owner". A new build removes the sharing files of other
/// folders only where it finds its own mark: another application of the
/// same main class (a framework's launcher class) keeps its archive.
std::string SharingOwnerName(const std::string& executable);
/// True for the name of a sharing file of any runtime: the archive
/// ("cds-<16 hex>.jsa"), its class list, the options it is made with, the
/// marks of a refused archive, of a failed attempt and of the owner, and
/// unfinished ones ("...tmp").
bool IsSharingFileName(const std::string& name);

}  // namespace veltrix
