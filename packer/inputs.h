// The packer's files: inputs it reads (checked first, so a problem is named
// in words), the launcher images it loads, and the output it may write.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "pe_image.h"
#include "resource_tree.h"

namespace veltrix::packer {

/// FILETIME ticks between 1601-01-01 and 1970-01-01.
inline constexpr std::uint64_t kUnixEpochTicks = 116444736000000000ull;

/// Why `path` cannot be used as an input file, in words ("no such file",
/// "is a folder", "permission denied"); empty when it is a plain file.
std::string InputProblem(const std::string& path);
/// Reads a whole input file; false with `why` in words.
bool ReadInputFile(const std::string& path, Bytes* out, std::string* why);
/// The last part of a path.
std::string BaseName(const std::string& path);
/// Maps a stub or launcher and parses its resource tree. False with
/// `error` ("<path>: <what>") when it is no Veltrix launcher.
bool LoadLauncher(const std::string& path, PeImage* image, ResourceTree* tree, std::string* error);
/// The output may be written: not a folder, not read-only, and none of the
/// inputs (role, path) under another name (a link, "sub/../app.ini").
/// False after a line on standard error.
bool OutputIsSafe(const std::string& out, const std::vector<std::pair<std::string, std::string>>& inputs);
/// "x64", "x86" or "other", from the image's machine.
std::string ArchitectureName(const PeImage& image);

}  // namespace veltrix::packer
