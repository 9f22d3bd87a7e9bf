#include "ui/java_splash.h"

#include <windows.h>

#include <cstring>
#include <string>

#include "shared/layout.h"
#include "win32/late_bound.h"
#include "win32/paths.h"
#include "win32/process.h"

namespace veltrix {

namespace {

// The splash library's interface, as the JDK's own launcher calls it (C
// calling convention, exported by name).
using SplashInitFn = int (*)();
using SplashScaledNameLengthFn = int (*)(const char*);
using SplashScaledNameFn = unsigned char (*)(const char*, const char*, float*, char*, std::size_t);
using SplashSetScaleFn = void (*)(float);
using SplashLoadFileFn = int (*)(const char*);
using SplashLoadMemoryFn = int (*)(void*, int);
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

/// The runtime's splash library, initialised; null when the runtime has
/// none, or it lacks what the JDK's launcher calls.
HMODULE OpenSplashLibrary(const char* jvm_path) {
    const std::string bin = BinFolder(jvm_path);
    if (bin.empty()) return nullptr;
    const std::string library = bin + "\\splashscreen.dll";
    HMODULE module = LoadLibraryBeside(library.c_str(), bin.c_str());
    if (module == nullptr) return nullptr;
    const auto init = reinterpret_cast<SplashInitFn>(reinterpret_cast<void*>(GetProcAddress(module, "SplashInit")));
    if (init == nullptr || GetProcAddress(module, "SplashSetFileJarName") == nullptr || !init()) return nullptr;
    return module;
}

}  // namespace

bool ShowStoredJavaSplash(const char* jvm_path) {
    HRSRC found = FindResourceA(ModuleInstance, MAKEINTRESOURCEA(kJavaSplashId), MAKEINTRESOURCEA(10) /* RT_RCDATA */);
    HGLOBAL loaded = found != nullptr ? LoadResource(ModuleInstance, found) : nullptr;
    const char* data = loaded != nullptr ? static_cast<const char*>(LockResource(loaded)) : nullptr;
    const DWORD size = found != nullptr ? SizeofResource(ModuleInstance, found) : 0;
    const void* end = data != nullptr ? std::memchr(data, '\0', size) : nullptr;
    if (end == nullptr) return false;
    const char* image = static_cast<const char*>(end) + 1;
    HMODULE module = OpenSplashLibrary(jvm_path);
    if (module == nullptr) return false;
    const auto load =
        reinterpret_cast<SplashLoadMemoryFn>(reinterpret_cast<void*>(GetProcAddress(module, "SplashLoadMemory")));
    const auto set_names =
        reinterpret_cast<SplashSetNamesFn>(reinterpret_cast<void*>(GetProcAddress(module, "SplashSetFileJarName")));
    if (load == nullptr) return false;
    load(const_cast<char*>(image), static_cast<int>(size - static_cast<DWORD>(image - data)));
    set_names(data, nullptr);
    return true;
}

bool ShowJavaSplash(const char* jvm_path, const char* file) {
    HMODULE module = OpenSplashLibrary(jvm_path);
    if (module == nullptr) return false;
    const auto find = [module](const char* name) { return reinterpret_cast<void*>(GetProcAddress(module, name)); };
    const auto name_length = reinterpret_cast<SplashScaledNameLengthFn>(find("SplashGetScaledImgNameMaxPstfixLen"));
    const auto scaled_name = reinterpret_cast<SplashScaledNameFn>(find("SplashGetScaledImageName"));
    const auto set_scale = reinterpret_cast<SplashSetScaleFn>(find("SplashSetScaleFactor"));
    const auto load_file = reinterpret_cast<SplashLoadFileFn>(find("SplashLoadFile"));
    const auto set_names = reinterpret_cast<SplashSetNamesFn>(find("SplashSetFileJarName"));
    if (load_file == nullptr) return false;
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
