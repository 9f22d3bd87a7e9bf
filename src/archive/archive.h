// Extraction of the embedded archives and their removal by the cleanup child.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "archive/container_win32.h"
#include "config/config.h"

namespace veltrix {

/// Set once, before extraction, for a service whose account may only read
/// the machine's folders: its archives and runtime are used as -install
/// left them, checked but never written, and nothing removes them when the
/// service ends. Read by the extraction, the runtime cache and the exit
/// steps.
extern bool MachineFilesReadOnly;

/// What ExtractArchives did for this run. Start-up keeps it and hands it
/// down: the class path and the class-data archive's folder come from it.
struct Extraction {
    /// FolderDigest of the container; 0 without one. Names the extraction
    /// folder and the instance mutex.
    std::uint64_t digest = 0;
    ExtractionPlace place = ExtractionPlace::User;
    /// The folder, once every archive is in place there; empty otherwise.
    std::string folder;
    /// The archives' paths, each followed by ';', once every one is in
    /// place; they follow the configured class path.
    std::string class_path;
};

/// For start-up's exit steps, which the JVM's exit and abort hooks run on a
/// thread of the JVM's: set once every archive of this process is in place,
/// with their place, so that the cleanup child is started for them.
struct ExtractedRecord {
    std::atomic<bool> done{false};
    std::atomic<ExtractionPlace> place{ExtractionPlace::User};
};
extern ExtractedRecord ArchivesExtracted;

/// Writes the archives into the extraction directory of `place` (only what
/// differs from what is there) and tells `extraction` where they are. With
/// MachineFilesReadOnly a service's archives are only checked: one that is
/// not as -install left it is reported.
/// Reports its own failures; folder and class path stay empty after any
/// failure. False after a report; true also without archives.
bool ExtractArchives(const LauncherConfig& config, ExtractionPlace place, Extraction* extraction);

/// For -install, run by an administrator: makes the service's extraction
/// folder and "<common application data>\\Veltrix" above it folders of
/// SYSTEM and the administrators (TakeOverFolder), taking over either one
/// when someone else made it first, so that no user can block the service
/// or plant archives for it. True without a container. False after a report.
bool PrepareServiceFolder();

/// Starts a copy of this executable with the cleanup switch, our process id
/// and, after a service's extraction (ArchivesExtracted), kMachineWord; the
/// child deletes the extracted archives once we have ended.
void StartCleanupChild();

/// The cleanup child: waits at most 5000 ms for `parent_id` to end, then
/// deletes the container's files from the extraction directory of `place`
/// and the directory itself if it is empty. A directory that fails
/// TestFolderTrust (a link put in its place) is left alone.
void RemoveExtractedArchives(std::uint32_t parent_id, ExtractionPlace place);

/// For an elevated helper: every archive of `contents` (this executable's
/// container) in `directory` holds exactly the bytes the executable
/// carries, and each is held against change until the process ends. False
/// when one differs.
bool HoldArchivesAsCarried(const std::string& directory, const ContainerContents& contents);

/// The words that name a place on a helper's command line: the cleanup
/// command line's third word after a service's extraction, and the class-data
/// helpers' place.
inline constexpr const char* kMachineWord = "machine";
inline constexpr const char* kUserWord = "user";
/// The place a word names; false for any other word.
bool PlaceFromWord(const char* word, ExtractionPlace* place);

/// The extraction folder this executable makes in `place`, named from its
/// own container and MainClass text as extraction names it: a helper works
/// only there, never in a folder its command line names. `contents` gets
/// the container. False without one, or after a report.
bool OwnExtractionFolder(ExtractionPlace place, ContainerContents* contents, std::string* directory);

}  // namespace veltrix
