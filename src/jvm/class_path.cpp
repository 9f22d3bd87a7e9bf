/*
 * Turns configuration text into JVM option text, using string work alone. BuildJvmOptions passes
 * the finished class path to ComposeOptionString, and ResolveJvm then appends
 * ManifestAccessOptions, whose leading blanks keep the joined options apart.
 */
#include "jvm/class_path.h"

#include <cctype>
#include <cstring>

namespace veltrix {

bool IsArchiveFileName(const char* name) {
    const std::size_t length = std::strlen(name);
    if (length < 4) return false;
    char tail[5];
    // The unsigned char cast matters: tolower is undefined for negative char values, which
    // non-ASCII names can hold.
    for (int i = 0; i < 4; ++i)
        tail[i] =
            static_cast<char>(std::tolower(static_cast<unsigned char>(name[length - 4 + static_cast<std::size_t>(i)])));
    tail[4] = '\0';
    return std::strcmp(tail, ".jar") == 0 || std::strcmp(tail, ".zip") == 0;
}

std::string ComposeOptionString(const char* jvm_options, std::string class_path) {
    std::string options = jvm_options != nullptr ? jvm_options : "";
    // BuildJvmOptions ends each configured entry with ';', so one is left over when no extracted
    // archives follow.
    if (!class_path.empty() && class_path.back() == ';') class_path.pop_back();
    if (!class_path.empty()) options += " \"-Djava.class.path=" + class_path + "\"";
    return options;
}

std::string ManifestAccessOptions(const char* add_opens, const char* add_exports, bool native_access, int release) {
    std::string options;
    // CreateResolvedJvm sets ignoreUnrecognized to JNI_FALSE, so an option unknown to an older
    // runtime would make creation fail.
    if (release < 9) return options;
    const auto each_word = [&options](const char* words, const char* option) {
        std::string word;
        // NUL also ends a word, so the last one is handled before returning; repeated blanks give
        // empty words, which add nothing.
        for (const char* p = words;; ++p) {
            if (*p != ' ' && *p != '\t' && *p != '\0') {
                word += *p;
                continue;
            }
            const std::size_t slash = word.find('/');
            // "java.base/java.lang" passes; "java.base", "/java.lang" and "a/b/c" do not.
            if (slash != std::string::npos && slash > 0 && slash + 1 < word.size() &&
                word.find('/', slash + 1) == std::string::npos && word.find('=') == std::string::npos)
                options += std::string(" ") + option + "=" + word + "=ALL-UNNAMED";
            word.clear();
            if (*p == '\0') return;
        }
    };
    each_word(add_opens != nullptr ? add_opens : "", "--add-opens");
    each_word(add_exports != nullptr ? add_exports : "", "--add-exports");
    if (native_access && release >= 21) options += " --enable-native-access=ALL-UNNAMED";
    return options;
}

}  // namespace veltrix
