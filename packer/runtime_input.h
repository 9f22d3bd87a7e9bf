// [Package] Runtime: a Windows Java runtime read from a folder or a .zip,
// checked, and compressed into the launcher's embedded-runtime resource.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archive/runtime_image.h"
#include "pe_image.h"

namespace veltrix::packer {

/// What the launcher will carry (the resource's pieces, in order) and what
/// inspect shows. The bytes are either made here or mapped from the cache.
struct PackedRuntime {
    RuntimeImage image;
    std::vector<ByteView> pieces;
    std::vector<Bytes> owned;             ///< the header and each file's frames, when made here
    std::shared_ptr<const void> mapping;  ///< the cached runtime, when taken from the cache
};

/// What the runtime must be for this launcher.
struct RuntimeNeeds {
    int bits = 64;                  ///< the stub's word size
    std::uint32_t min_version = 0;  ///< MinJavaVersion as a number
};

/// Reads the runtime at `path` (a folder, or a .zip whose single top folder
/// may hold it), checks it (every name one Windows can create inside the
/// runtime's folder, a bin\server or bin\client jvm.dll of the stub's word
/// size, a release file whose JAVA_VERSION passes MinJavaVersion), and
/// compresses each file. Symbolic links to files are followed and stored
/// as files; a link to a folder, or one that leads nowhere, is refused.
/// A runtime whose files all keep their names, sizes, times and file ids
/// since an earlier pack comes whole from the packer's cache; otherwise each
/// piece's frame does when an earlier pack made it from the same bytes.
/// False with `error`: one line naming the problem.
bool PackRuntime(const std::string& path, const RuntimeNeeds& needs, PackedRuntime* packed, std::string* error);

/// Where compressed frames are kept between packs ("" when there is no
/// such folder): $XDG_CACHE_HOME/veltrix, ~/.cache/veltrix, or on Windows
/// %LOCALAPPDATA%\Veltrix\packer.
std::string FrameCacheDirectory();

}  // namespace veltrix::packer
