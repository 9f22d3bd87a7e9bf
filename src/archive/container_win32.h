// The container resource of this executable and the directory it extracts to,
// shared by the extraction and the cleanup child.
#pragma once

#include <string>

#include "archive/container.h"

namespace veltrix {

/// The bytes of RT_RCDATA `id` of this executable; null when it has none.
const void* OwnData(int id, unsigned long* size);

/// Finds and checks the container of the running executable. A malformed one
/// is reported (MsgFileAccess-style text through `access_message`).
/// `folder_digest` gets FolderDigest of the container and the stored content
/// digest: reading it costs one resource lookup, never the archives' bytes.
ContainerStatus LoadOwnContainer(ContainerContents* contents, const char* access_message, std::uint64_t* folder_digest);

/// Where the archives go: the user's temporary folder, or for a service run
/// "<common application data>\Veltrix" (C:\ProgramData\Veltrix), a
/// per-machine folder only administrators can change.
enum class ExtractionPlace { User, Machine };

/// "<the shell's folder `csidl`>\Veltrix" (CSIDL_COMMON_APPDATA,
/// CSIDL_LOCAL_APPDATA); false when the shell cannot name a usable path.
/// Reports nothing.
bool VeltrixShellFolder(int csidl, std::string* folder);

/// The place's folder + ExtractionFolderName of the MainClass text and the
/// container's digest (ContainerDigest). False after a report (MsgFileAccess
/// with "TEMP_PATH" or "CSIDL_COMMON_APPDATA", or a directory too long for a
/// path).
bool ExtractionDirectoryPath(const char* main_class_text, std::uint64_t digest, ExtractionPlace place,
                             const char* access_message, std::string* directory);

/// "%s\%s" of directory and name; false after a report when the result would
/// not be a usable path (MAX_PATH), so nothing is ever cut into another path.
bool ArchivePath(const std::string& directory, const std::string& name, const char* message, std::string* path);

}  // namespace veltrix
