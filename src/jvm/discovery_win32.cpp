#include <windows.h>

#include <cstdio>
#include <cstring>

#include "config/config.h"
#include "jvm/discovery.h"
#include "jvm/jvm.h"
#include "win32/handles.h"

namespace veltrix {

char JavaHomeDirectory[260];

namespace {

/// The registry view is the process's own: a 64-bit launcher sees the 64-bit
/// keys, a 32-bit one the 32-bit keys, so only loadable runtimes are found.
class Win32SearchHost : public JvmSearchHost {
public:
    bool FileExists(const char* path) override {
        FILE* file = std::fopen(path, "rt");
        if (file == nullptr) return false;
        std::fclose(file);
        return true;
    }

    int ReadString(const char* key_path, const char* value_name, char* buffer, std::size_t size) override {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key_path, 0, KEY_READ, &key) != ERROR_SUCCESS) return -1;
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
            if (bytes >= size) return 1;
            buffer[bytes] = '\0';
        }
        return 0;
    }

    bool Subkeys(const char* key_path, std::vector<std::string>* names) override {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key_path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
        RegKeyCloser closer(key);
        for (DWORD index = 0;; ++index) {
            char name[256];
            DWORD length = sizeof name;
            if (RegEnumKeyExA(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
            names->emplace_back(name, length);
        }
        return true;
    }
};

}  // namespace

bool LocateJvm(char* result) {
    static Win32SearchHost host;
    JvmSearch search{&host, Config.JvmPath, Config.JvmSearchOrder, Config.MinJavaVersion, JavaHomeDirectory};
    return LocateJvm(&search, result, 260);
}

}  // namespace veltrix
