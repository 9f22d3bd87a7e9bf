// Extraction of the embedded archives and their removal by the cleanup child.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace veltrix {

/// Entry count of the container; 0 without one. Read by the JVM exit steps.
extern std::atomic<std::int32_t> ArchiveCount;
/// ContainerDigest of the container; 0 without one. Names the instance mutex.
extern std::uint64_t ArchiveDigest;

/// Writes the archives into the extraction directory (only what differs from
/// what is there), then appends them to ClassPath. Reports its own failures;
/// ClassPath stays as configured after any failure.
void ExtractArchives();

/// Starts a copy of this executable with the cleanup switch and our process
/// id; the child deletes the extracted archives once we have ended.
void StartCleanupChild();

/// The cleanup child: waits at most 5000 ms for `parent_id` to end, then
/// deletes the container's files from the extraction directory and the
/// directory itself if it is empty.
void RemoveExtractedArchives(std::uint32_t parent_id);

}  // namespace veltrix
