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

/// The options that give the class path what the main jar's manifest gives
/// it under `java -jar`, each after a blank, for a runtime of `release`:
/// "--add-opens=<module>/<package>=ALL-UNNAMED" for each word of
/// `add_opens` (AddOpens), the same with "--add-exports" (AddExports), from
/// Java 9; "--enable-native-access=ALL-UNNAMED" with `native_access`, from
/// Java 21. A word that is not one module and one package is left out, as
/// `java -jar` leaves it; an older runtime gets none of them.
std::string ManifestAccessOptions(const char* add_opens, const char* add_exports, bool native_access, int release);

}  // namespace veltrix
