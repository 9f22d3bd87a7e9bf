#include "jvm/discovery.h"

#include <cstring>

#include "config/text.h"

namespace veltrix {

namespace {

/// Writes a + "\" + b into `out` when it fits with its NUL; a candidate that
/// does not fit fails rather than being cut into another path.
bool JoinPath(const char* a, const char* b, char* out, std::size_t size) {
    const std::size_t la = std::strlen(a), lb = std::strlen(b);
    if (la + 1 + lb + 1 > size) return false;
    std::memcpy(out, a, la);
    out[la] = '\\';
    std::memcpy(out + la + 1, b, lb + 1);
    return true;
}

}  // namespace

bool JavaVersionPasses(const char* version, std::uint32_t min_version) {
    if (version == nullptr || std::strlen(version) < 3) return false;
    const int major = static_cast<int>(min_version >> 16);
    const int minor = static_cast<int>(min_version & 15);
    const int first = static_cast<signed char>(version[0]) - '0';
    const int third = static_cast<signed char>(version[2]) - '0';
    return first >= major && third >= minor;
}

bool TryJvmPathList(JvmSearch* search, char* result, std::size_t length) {
    if (search->jvm_path == nullptr || search->jvm_path[0] == '\0') return false;
    char* cursor = nullptr;
    for (char* entry = NextToken(search->jvm_path, ";", &cursor); entry != nullptr;
         entry = NextToken(search->jvm_path, ";", &cursor)) {
        if (std::strlen(entry) + 1 > length) continue;  // would not fit: not a candidate
        if (search->host->FileExists(entry)) {
            std::strcpy(result, entry);
            return true;
        }
    }
    return false;
}

bool TryJavaVersionEntry(JvmSearch* search, const char* key_path, const char* version, char* result,
                         std::size_t length) {
    if (!JavaVersionPasses(version, search->min_version)) return false;
    char entry_key[kRegistryPathSize];
    if (!JoinPath(key_path, version, entry_key, sizeof entry_key)) return false;

    std::memset(search->java_home, 0, kJavaHomeSize);
    if (search->host->ReadString(entry_key, "JavaHome", search->java_home, kJavaHomeSize) != 0)
        std::memset(search->java_home, 0, kJavaHomeSize);
    std::memset(result, 0, length);
    if (search->host->ReadString(entry_key, "RuntimeLib", result, length) != 0) std::memset(result, 0, length);
    if (result[0] != '\0' && search->host->FileExists(result)) return true;
    if (search->java_home[0] == '\0') return false;

    if (search->jvm_path != nullptr && search->jvm_path[0] != '\0' &&
        JoinPath(search->java_home, search->jvm_path, result, length) && search->host->FileExists(result))
        return true;
    if (search->relative_path == nullptr) return false;
    return JoinPath(search->java_home, search->relative_path, result, length) && search->host->FileExists(result);
}

bool SearchJavaRegistry(JvmSearch* search, char* result, std::size_t length, int first, int count) {
    for (int i = first; i < first + count; ++i) {
        const char* key = kJavaRegistryKeys[i];
        char current[256];
        if (search->host->ReadString(key, "CurrentVersion", current, sizeof current) == 0 &&
            TryJavaVersionEntry(search, key, current, result, length))
            return true;
        std::vector<std::string> names;
        if (!search->host->Subkeys(key, &names)) continue;
        for (const std::string& name : names)
            if (TryJavaVersionEntry(search, key, name.c_str(), result, length)) return true;
    }
    return false;
}

bool LocateJvm(JvmSearch* search, char* result, std::size_t length) {
    for (const char* method = search->search_order; method != nullptr && *method != '\0'; ++method) {
        bool found = false;
        switch (*method) {
            case '0':
                found = TryJvmPathList(search, result, length);
                break;
            case '1':
                found = SearchJavaRegistry(search, result, length, 0, 3);
                break;
            case '2':
                search->relative_path = "jre\\bin\\client\\jvm.dll";
                found = SearchJavaRegistry(search, result, length, 3, 1);
                if (!found) {
                    search->relative_path = "jre\\bin\\jrockit\\jvm.dll";
                    found = SearchJavaRegistry(search, result, length, 5, 1);
                }
                break;
            case '3':
                search->relative_path = "jre\\bin\\server\\jvm.dll";
                found = SearchJavaRegistry(search, result, length, 3, 1);
                break;
            case '4':
                search->relative_path = "jre\\bin\\classic\\jvm.dll";
                found = SearchJavaRegistry(search, result, length, 3, 2);
                break;
            default:
                break;
        }
        if (found) return true;
    }
    return false;
}

}  // namespace veltrix
