// Pieces of the JVM option string that need no system calls.
#pragma once

#include <string>

namespace veltrix {

/// True for a name ending in ".jar" or ".zip", compared without case.
bool IsArchiveFileName(const char* name);

/// JvmOptions followed, when the class path is not empty, by a space and the
/// quoted "-Djava.class.path=" option; one trailing ';' of the class path is
/// removed first.
std::string ComposeOptionString(const char* jvm_options, std::string class_path);

}  // namespace veltrix
