// The folder walks of the native packers (Linux, Windows), through
// std::filesystem; the WebAssembly packer has its own (platform_posix.cpp).
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform.h"

namespace veltrix::packer {

namespace fs = std::filesystem;

bool ListFolderFiles(const std::string& root, std::vector<FolderFile>* files, std::string* error) {
    std::error_code code;
    const fs::path base = fs::u8path(root);
    const fs::path real_base = fs::weakly_canonical(base, code);
    fs::recursive_directory_iterator it(base, code), end;
    for (; !code && it != end; it.increment(code)) {
        const fs::directory_entry& entry = *it;
        const std::string relative = entry.path().lexically_relative(base).u8string();
        std::string name = relative;
        std::replace(name.begin(), name.end(), '/', '\\');
        std::error_code status_code;
        const fs::file_status target = fs::status(entry.path(), status_code);
        if (entry.is_symlink(status_code)) {
            if (!fs::exists(target)) return *error = root + ": " + relative + " is a link that leads nowhere", false;
            if (fs::is_directory(target))
                return *error = root + ": " + relative + " is a link to a folder; copy the folder in its place", false;
            // What the link leads to must lie in the runtime's own folder:
            // anything else would carry a file from elsewhere into the exe.
            const fs::path led_to = fs::canonical(entry.path(), status_code);
            const auto inside = std::mismatch(real_base.begin(), real_base.end(), led_to.begin(), led_to.end());
            if (status_code || inside.first != real_base.end())
                return *error = root + ": " + relative + " is a link to a file outside the runtime's folder", false;
        }
        if (fs::is_directory(target)) continue;
        if (!fs::is_regular_file(target))
            return *error = root + ": " + relative + " is neither a file nor a folder", false;
        files->push_back(FolderFile{name, entry.path().u8string()});
    }
    if (code) return *error = root + ": cannot be read (" + code.message() + ")", false;
    return true;
}

void MakeFolders(const std::string& path) {
    std::error_code code;
    fs::create_directories(fs::u8path(path), code);
}

}  // namespace veltrix::packer
