#include "ui/java_splash.h"

#include <windows.h>

#include <cstring>
#include <string>

#include "shared/layout.h"
#include "ui/scaled_image.h"
#include "ui/splash.h"
#include "win32/late_bound.h"
#include "win32/paths.h"
#include "win32/security.h"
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

/// `file` as a full path, a relative one taken from the executable's folder
/// (`beside`).
std::string ImagePath(const char* file, bool* beside) {
    const bool absolute = (file[0] != '\0' && file[1] == ':') || file[0] == '\\' || file[0] == '/';
    *beside = !absolute;
    char own[kPathBytes];
    const DWORD length = GetModuleFileNameA(nullptr, own, sizeof own);
    if (length == 0 || length >= sizeof own) return file;
    std::string folder(own, length);
    folder.resize(folder.rfind('\\') + 1);
    const std::string joined = absolute ? std::string(file) : folder + file;
    char full[kPathBytes];
    const DWORD full_length = GetFullPathNameA(joined.c_str(), sizeof full, full, nullptr);
    return full_length == 0 || full_length >= sizeof full ? joined : std::string(full, full_length);
}

/// The runtime's splash library, initialised; null when the runtime has
/// none, or it lacks what the JDK's launcher calls.
HMODULE OpenSplashLibrary(const char* jvm_path) {
    char bin[kPathBytes];
    if (!RuntimeBinFolder(jvm_path, bin)) return nullptr;
    const std::string library = std::string(bin) + "\\splashscreen.dll";
    HMODULE module = LoadRuntimeLibrary(library.c_str(), bin);
    const auto init = ExportOf<SplashInitFn>(module, "SplashInit");
    if (init == nullptr || ExportOf<SplashSetNamesFn>(module, "SplashSetFileJarName") == nullptr || !init())
        return nullptr;
    return module;
}

/// The primary display's DPI as the splash library reads it when it picks a
/// scaled image: the monitor's effective DPI where the system can tell it,
/// else the screen's.
int PrimaryMonitorDpi() {
    using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
    const auto get_dpi = LookUpFunction<GetDpiForMonitorFn>("SHCORE.DLL", "GetDpiForMonitor");
    UINT x = 0, y = 0;
    if (get_dpi != nullptr &&
        get_dpi(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY), 0 /* MDT_EFFECTIVE_DPI */, &x, &y) == S_OK && x > 0)
        return static_cast<int>(x);
    return ScreenDpi();
}

/// An image the packer stored: its name, and its bytes after the name's
/// zero byte.
struct StoredImage {
    const char* name = nullptr;
    const char* bytes = nullptr;
    int size = 0;
};

StoredImage FindStoredImage(int id) {
    HRSRC found = FindResourceA(ModuleInstance, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(10) /* RT_RCDATA */);
    HGLOBAL loaded = found != nullptr ? LoadResource(ModuleInstance, found) : nullptr;
    const char* data = loaded != nullptr ? static_cast<const char*>(LockResource(loaded)) : nullptr;
    const DWORD size = found != nullptr ? SizeofResource(ModuleInstance, found) : 0;
    const void* end = data != nullptr ? std::memchr(data, '\0', size) : nullptr;
    if (end == nullptr) return {};
    const char* bytes = static_cast<const char*>(end) + 1;
    return {data, bytes, static_cast<int>(size - static_cast<DWORD>(bytes - data))};
}

}  // namespace

bool ShowStoredJavaSplash(const char* jvm_path) {
    const StoredImage base = FindStoredImage(kJavaSplashId);
    if (base.name == nullptr) return false;
    HMODULE module = OpenSplashLibrary(jvm_path);
    const auto load = ExportOf<SplashLoadMemoryFn>(module, "SplashLoadMemory");
    const auto set_scale = ExportOf<SplashSetScaleFn>(module, "SplashSetScaleFactor");
    if (load == nullptr) return false;
    // The variant the library would take from a folder for this display,
    // picked among those the packer stored, in the library's order.
    StoredImage shown = base;
    const int dpi = PrimaryMonitorDpi();
    for (const std::string& wanted : ScaledImageNames(base.name, dpi)) {
        for (int id = kJavaSplashId + 1; id <= kJavaSplashId + kJavaSplashVariants && shown.name == base.name; ++id) {
            const StoredImage variant = FindStoredImage(id);
            if (variant.name == nullptr) break;
            if (lstrcmpiA(variant.name, wanted.c_str()) == 0) shown = variant;
        }
    }
    if (shown.name != base.name && set_scale != nullptr) set_scale(static_cast<float>(dpi) / 96.0f);
    load(const_cast<char*>(shown.bytes), shown.size);
    ExportOf<SplashSetNamesFn>(module, "SplashSetFileJarName")(base.name, nullptr);
    return true;
}

bool ShowJavaSplash(const char* jvm_path, const char* file) {
    bool beside = false;
    const std::string path = ImagePath(file, &beside);
    // The image library parses what it is given in this process: an image
    // beside the executable must pass the trust test an INI file passes.
    UntrustedPart failed;
    const auto trusted = [&](const std::string& image) {
        return !beside || TestBesideExecutable(image.c_str(), false, &failed);
    };
    if (!trusted(path)) return false;
    HMODULE module = OpenSplashLibrary(jvm_path);
    const auto name_length = ExportOf<SplashScaledNameLengthFn>(module, "SplashGetScaledImgNameMaxPstfixLen");
    const auto scaled_name = ExportOf<SplashScaledNameFn>(module, "SplashGetScaledImageName");
    const auto set_scale = ExportOf<SplashSetScaleFn>(module, "SplashSetScaleFactor");
    const auto load_file = ExportOf<SplashLoadFileFn>(module, "SplashLoadFile");
    if (load_file == nullptr) return false;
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
    if (!scaled.empty() && !trusted(scaled)) return false;
    if (!scaled.empty()) {
        set_scale(scale);
        load_file(scaled.c_str());
    } else {
        load_file(path.c_str());
    }
    // What SplashScreen.getImageURL() gives the application.
    ExportOf<SplashSetNamesFn>(module, "SplashSetFileJarName")(path.c_str(), nullptr);
    return true;
}

}  // namespace veltrix
