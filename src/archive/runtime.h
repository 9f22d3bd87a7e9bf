// The embedded Java runtime on this machine: unpacked once into a cache
// shared by every launcher that carries the same runtime, checked cheaply at
// each start, held while the process runs, and removed when no application
// keeps it any more.
//
// Cache: "<local application data>\Veltrix\runtimes" for a user, or
// "<common application data>\Veltrix\runtimes" for a service. In it:
//   <digest>\             a complete runtime (its marker file written last)
//   <digest>.partial\     an unpack in progress, or one a killed start left
//   <app id hash>.app     an application's current and previous runtime
//   .lock                 byte-range locks: one per digest, one for records
#pragma once

#include <cstdint>
#include <string>

#include "archive/container_win32.h"

namespace veltrix {

/// Shows how a first start's unpack goes; the layer above decides how.
class UnpackProgress {
public:
    virtual ~UnpackProgress() = default;
    /// Called on the starting thread every 100 ms or so once the unpack (or
    /// the wait for another process's) has taken a second; `total` is never 0.
    virtual void Show(std::uint64_t done, std::uint64_t total) = 0;
    /// The unpack has ended; called only after Show.
    virtual void Close() = 0;
};

enum class RuntimeOutcome {
    Absent,  ///< no runtime inside this executable
    Ready,   ///< unpacked, intact and held
    Failed,  ///< `why` says what happened
};

/// Makes sure the embedded runtime is in the cache of `place`, complete and
/// intact (every file there, with its size), unpacking it when it is not,
/// and holds it until the process ends so that no cleanup removes it.
/// Records it as `app_id`'s current runtime; after an upgrade, removes the
/// runtimes no application keeps. Ready: `folder` is the runtime's folder.
/// Failed: `why` says, in words for the user, what happened. Never reports.
/// With MachineFilesReadOnly a service's runtime is only checked and held:
/// one that is not complete as -install left it fails; so does any place
/// with `check_only` (a helper that must use what its start found).
RuntimeOutcome PrepareEmbeddedRuntime(ExtractionPlace place, const char* app_id, UnpackProgress* progress,
                                      std::string* folder, std::string* why, bool check_only = false);

/// For -install, run by an administrator: makes the machine's runtime cache
/// a folder of SYSTEM and the administrators (TakeOverFolder). True at once
/// without an embedded runtime. False after a report.
bool PrepareServiceRuntimeFolder();

}  // namespace veltrix
