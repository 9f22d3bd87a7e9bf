#include "jvm/class_path.h"

#include <cctype>
#include <cstring>

namespace veltrix {

bool IsArchiveFileName(const char* name) {
    const std::size_t length = std::strlen(name);
    if (length < 4) return false;
    char tail[5];
    for (int i = 0; i < 4; ++i)
        tail[i] =
            static_cast<char>(std::tolower(static_cast<unsigned char>(name[length - 4 + static_cast<std::size_t>(i)])));
    tail[4] = '\0';
    return std::strcmp(tail, ".jar") == 0 || std::strcmp(tail, ".zip") == 0;
}

std::string ComposeOptionString(const char* jvm_options, std::string class_path) {
    std::string options = jvm_options != nullptr ? jvm_options : "";
    if (!class_path.empty() && class_path.back() == ';') class_path.pop_back();
    if (!class_path.empty()) options += " \"-Djava.class.path=" + class_path + "\"";
    return options;
}

}  // namespace veltrix
