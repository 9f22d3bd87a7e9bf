/*
 * Answers the platform-free jvm.dll search from the Windows registry, files and environment, and
 * wraps it for the launcher. LocateJvm here fills a JvmSearch from the configuration, hands it to
 * the overload that walks the search order, and on failure turns the logged refusals into text for
 * the user. IsLauncherRuntime repeats that search from the folder a start would use and compares
 * the result with a given path. One static host holds pointers to the current caller's arguments,
 * so searches must not overlap.
 */
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "config/config.h"
#include "jvm/discovery.h"
#include "jvm/jvm.h"
#include "win32/handles.h"
#include "win32/paths.h"
#include "win32/process.h"
#include "win32/security.h"

namespace veltrix {

namespace {

/// The word size of this launcher: only a runtime of the same size loads.
constexpr int kLauncherBits = sizeof(void*) == 8 ? 64 : 32;
/// The registry view of that word size, named explicitly: a 32-bit launcher
/// on 64-bit Windows reads the 32-bit keys, a 64-bit one the 64-bit keys.
constexpr REGSAM kRegistryView = sizeof(void*) == 8 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY;

class Win32SearchHost : public JvmSearchHost {
public:
    // Both pointers are borrowed from the running LocateJvm call, which sets them before it
    // searches. EmbeddedRuntime dereferences config without a test; a null check_only means an
    // ordinary start.
    const LauncherConfig* config = nullptr;
    const ExtractionPlace* check_only = nullptr;

    bool FileExists(const char* path) override {
        FILE* file = std::fopen(path, "rt");
        if (file == nullptr) return false;
        std::fclose(file);
        return true;
    }

    int ReadString(const char* key_path, const char* value_name, char* buffer, std::size_t size) override {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key_path, 0, KEY_READ | kRegistryView, &key) != ERROR_SUCCESS) return -1;
        RegKeyCloser closer(key);
        DWORD type = 0;
        DWORD bytes = static_cast<DWORD>(size);
        if (RegQueryValueExA(key, value_name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &bytes) !=
                ERROR_SUCCESS ||
            (type != REG_SZ && type != REG_EXPAND_SZ))
            return 1;
        // A value stored without its NUL is terminated here when there is
        // room; one that fills the buffer completely counts as too large.
        if (bytes == 0 || buffer[bytes - 1] != '\0') {
            // The byte count includes a NUL only if the value was stored with one. With size 4,
            // "1.8" without NUL gives 3 and buffer[3] takes the NUL; "17.0" gives 4 and is
            // refused, as buffer[4] lies outside.
            if (bytes >= size) return 1;
            buffer[bytes] = '\0';
        }
        return 0;
    }

    bool Subkeys(const char* key_path, std::vector<std::string>* names) override {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key_path, 0, KEY_READ | kRegistryView, &key) != ERROR_SUCCESS)
            return false;
        RegKeyCloser closer(key);
        for (DWORD index = 0;; ++index) {
            char name[256];
            // Reset on each pass: the call takes the buffer size in and writes the name's length,
            // without NUL, over it.
            DWORD length = sizeof name;
            if (RegEnumKeyExA(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
            names->emplace_back(name, length);
        }
        return true;
    }

    int ImageBits(const char* path) override {
        FileCloser file(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) return 0;
        unsigned char header[4096];
        DWORD got = 0;
        if (!::ReadFile(file.get(), header, sizeof header, &got, nullptr)) return 0;
        return PeImageBits(header, got);
    }

    bool Environment(const char* name, std::string* value) override {
        char buffer[1024];
        const DWORD n = GetEnvironmentVariableA(name, buffer, sizeof buffer);
        // On success n leaves out the NUL; for a short buffer it is the size needed with it. So
        // 1023 characters give 1023 and pass, 1024 give 1025 and fail. An empty variable gives 0
        // and counts as not set.
        if (n == 0 || n >= sizeof buffer) return false;
        value->assign(buffer, n);
        return true;
    }

    bool ReadTextFile(const char* path, std::string* text) override {
        FILE* file = std::fopen(path, "rb");
        if (file == nullptr) return false;
        char buffer[4096];
        const std::size_t n = std::fread(buffer, 1, sizeof buffer, file);  // release files are a few hundred bytes
        std::fclose(file);
        text->assign(buffer, n);
        return true;
    }

    int EmbeddedRuntime(std::string* folder, std::string* why) override {
        return PrepareRuntimeForSearch(*config, folder, why, check_only);
    }

    bool TrustedBesideExecutable(const char* path, std::string* why) override {
        UntrustedPart failed;
        if (TestBesideExecutable(path, false, &failed)) return true;
        *why = UntrustedText(failed);
        return false;
    }
};

}  // namespace

bool LocateJvm(const LauncherConfig& config, char* result, std::string* details, const ExtractionPlace* check_only,
               std::string* java_home) {
    static Win32SearchHost host;
    host.config = &config;
    host.check_only = check_only;
    std::vector<std::string> log;
    // Method '0' cuts the text it walks: its own copy, never the configuration.
    std::string jvm_path = config.JvmPath;
    // Zeroed, so a method that passes without writing a JavaHome leaves an empty string for the
    // caller.
    char home[kJavaHomeSize] = {};
    JvmSearch search{};
    search.host = &host;
    search.jvm_path = &jvm_path[0];
    search.search_order = config.JvmSearchOrder;
    search.min_version = config.MinJavaVersion;
    search.java_home = home;
    search.image_bits = kLauncherBits;
    search.log = &log;
    if (LocateJvm(&search, result, kJavaHomeSize)) {
        if (java_home != nullptr) *java_home = home;
        return true;
    }
    details->clear();
    // The two word sizes add up to 96, so the subtraction names the other one: a 64-bit launcher
    // reports 96 - 64 = 32.
    if (!search.wrong_bits.empty())
        *details += "Found a " + std::to_string(96 - kLauncherBits) + "-bit Java runtime at " + search.wrong_bits +
                    "; this launcher needs a " + std::to_string(kLauncherBits) + "-bit one.\r\n\r\n";
    *details += "Searched (Java " + std::to_string(RequiredJavaRelease(config.MinJavaVersion)) + " or later, " +
                std::to_string(kLauncherBits) + "-bit):\r\n";
    for (const std::string& line : log) *details += line + "\r\n";
    if (log.empty()) *details += "no search method is configured\r\n";
    return false;
}

bool IsLauncherRuntime(const LauncherConfig& config, const char* path, ExtractionPlace place) {
    const std::string folder = ExecutableFolder();
    if (folder.empty() || !SetCurrentDirectoryA(folder.c_str())) return false;
    // A relative WorkingDirectory resolves against the executable's folder entered just above. If
    // this change fails the process is still in that folder, so the early return has nothing to
    // restore.
    if (config.ChdirBeforeJvm && config.WorkingDirectory[0] != '\0' && !SetCurrentDirectoryA(config.WorkingDirectory))
        return false;
    char found[kJavaHomeSize];
    std::string details;
    const bool located = LocateJvm(config, found, &details, &place);
    // Made absolute before the folder is switched back: a relative result would name another file
    // from there.
    const std::string absolute = located ? FullPath(found) : std::string();
    SetCurrentDirectoryA(folder.c_str());
    // CompareStringA gives 0 when it fails, which is not CSTR_EQUAL, so an error counts as a
    // different file. The invariant locale keeps the user's language settings out of the case
    // matching.
    return !absolute.empty() &&
           CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, absolute.c_str(), -1, path, -1) == CSTR_EQUAL;
}

}  // namespace veltrix
