#include "ui/java_splash.h"

#include <windows.h>

#include <string>

#include "win32/late_bound.h"
#include "win32/paths.h"

namespace veltrix {

namespace {

// The splash library's interface, as the JDK's own launcher calls it (C
// calling convention, exported by name).
using SplashInitFn = int (*)();
using SplashScaledNameLengthFn = int (*)(const char*);
using SplashScaledNameFn = unsigned char (*)(const char*, const char*, float*, char*, std::size_t);
using SplashSetScaleFn = void (*)(float);
using SplashLoadFileFn = int (*)(const char*);
using SplashSetNamesFn = void (*)(const char*, const char*);

/// The runtime's bin folder: two levels above bin\server\jvm.dll.
std::string BinFolder(const char* jvm_path) {
    char full[kPathBytes];
    char* name = nullptr;
    const DWORD length = GetFullPathNameA(jvm_path, sizeof full, full, &name);
    if (length == 0 || length >= sizeof full || name == nullptr) return "";
    std::string folder(full, static_cast<std::size_t>(name - full));
    if (!folder.empty()) folder.pop_back();  // bin\server
    const std::size_t cut = folder.rfind('\\');
    return cut == std::string::npos ? "" : folder.substr(0, cut);
}

/// `file` as a full path, a relative one taken from the executable's folder.
std::string ImagePath(const char* file) {
    char own[kPathBytes];
    const DWORD length = GetModuleFileNameA(nullptr, own, sizeof own);
    if (length == 0 || length >= sizeof own) return file;
    std::string folder(own, length);
    folder.resize(folder.rfind('\\') + 1);
    const bool absolute = (file[0] != '\0' && file[1] == ':') || file[0] == '\\' || file[0] == '/';
    const std::string joined = absolute ? std::string(file) : folder + file;
    char full[kPathBytes];
    const DWORD full_length = GetFullPathNameA(joined.c_str(), sizeof full, full, nullptr);
    return full_length == 0 || full_length >= sizeof full ? joined : std::string(full, full_length);
}

}  // namespace

bool ShowJavaSplash(const char* jvm_path, const char* file) {
    const std::string bin = BinFolder(jvm_path);
    if (bin.empty()) return false;
    const std::string library = bin + "\\splashscreen.dll";
    HMODULE module = LoadLibraryBeside(library.c_str(), bin.c_str());
    if (module == nullptr) return false;
    const auto find = [module](const char* name) { return reinterpret_cast<void*>(GetProcAddress(module, name)); };
    const auto init = reinterpret_cast<SplashInitFn>(find("SplashInit"));
    const auto name_length = reinterpret_cast<SplashScaledNameLengthFn>(find("SplashGetScaledImgNameMaxPstfixLen"));
    const auto scaled_name = reinterpret_cast<SplashScaledNameFn>(find("SplashGetScaledImageName"));
    const auto set_scale = reinterpret_cast<SplashSetScaleFn>(find("SplashSetScaleFactor"));
    const auto load_file = reinterpret_cast<SplashLoadFileFn>(find("SplashLoadFile"));
    const auto set_names = reinterpret_cast<SplashSetNamesFn>(find("SplashSetFileJarName"));
    if (init == nullptr || load_file == nullptr || set_names == nullptr) return false;
    if (!init()) return false;
    const std::string path = ImagePath(file);
    float scale = 1;
    std::string scaled;
    if (name_length != nullptr && scaled_name != nullptr && set_scale != nullptr) {
        const int room = name_length(path.c_str());
        if (room > 0) {
            scaled.assign(static_cast<std::size_t>(room), '\0');
            if (scaled_name(nullptr, path.c_str(), &scale, &scaled[0], scaled.size()))
                scaled.resize(std::char_traits<char>::length(scaled.c_str()));
            else
                scaled.clear();
        }
    }
    if (!scaled.empty()) {
        set_scale(scale);
        load_file(scaled.c_str());
    } else {
        load_file(path.c_str());
    }
    // What SplashScreen.getImageURL() gives the application.
    set_names(path.c_str(), nullptr);
    return true;
}

}  // namespace veltrix
