#include "jvm/discovery.h"

#include <cstring>

#include "shared/text.h"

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

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

/// Where a runtime of Java 9 or later keeps jvm.dll below its home; the last
/// two are the layout of an 8 development kit.
constexpr const char* kModernRelativePaths[] = {
    "bin\\server\\jvm.dll",
    "bin\\client\\jvm.dll",
    "jre\\bin\\server\\jvm.dll",
    "jre\\bin\\client\\jvm.dll",
};

/// Method '5': the keys Oracle's installers write from Java 9 on, version
/// subkeys with "JavaHome" (and "RuntimeLib" for a runtime). Amazon Corretto
/// 11 and later write the JDK key the same way (corretto/corretto-11#301).
constexpr const char* kOracleModernKeys[] = {"Software\\JavaSoft\\JDK", "Software\\JavaSoft\\JRE"};

/// Method '6': the WiX installer that Eclipse Adoptium maintains, also used
/// for AdoptOpenJDK, the Eclipse Foundation builds and Microsoft's build,
/// writes <vendor>\<JDK|JRE>\<version>\<jvm variant>\MSI with "Path", the
/// home directory (adoptium/installer CONFIGURATION.md; adoptium-support#155).
constexpr const char* kMsiVendorKeys[] = {
    "Software\\Eclipse Adoptium\\JDK",   "Software\\Eclipse Adoptium\\JRE", "Software\\Eclipse Foundation\\JDK",
    "Software\\Eclipse Foundation\\JRE", "Software\\AdoptOpenJDK\\JDK",     "Software\\AdoptOpenJDK\\JRE",
    "Software\\Microsoft\\JDK",
};

/// Method '7': Azul's and BellSoft's installers write one subkey per
/// installed package ("zulu-17", ...) with "InstallationPath", the home.
constexpr const char* kInstallationPathKeys[] = {"Software\\Azul Systems\\Zulu", "Software\\BellSoft\\Liberica"};

/// Logs a refusal once: several methods read the same keys, and the
/// details list each candidate a single time.
void Log(JvmSearch* search, const std::string& line) {
    if (search->log == nullptr) return;
    for (const std::string& seen : *search->log)
        if (seen == line) return;
    search->log->push_back(line);
}

/// True when `path` is an existing file of the launcher's word size; a
/// refused candidate is logged with its reason.
bool Acceptable(JvmSearch* search, const char* path) {
    if (!search->host->FileExists(path)) {
        Log(search, std::string(path) + ": not found");
        return false;
    }
    if (search->image_bits == 0) return true;
    const int bits = search->host->ImageBits(path);
    if (bits == 0 || bits == search->image_bits) return true;
    Log(search, std::string(path) + ": a " + std::to_string(bits) + "-bit runtime; this launcher needs a " +
                    std::to_string(search->image_bits) + "-bit one");
    if (search->wrong_bits.empty()) search->wrong_bits = path;
    return false;
}

/// True when the version passes; a refused one is logged against `where`.
bool VersionAccepted(JvmSearch* search, const std::string& where, const std::vector<int>& numbers) {
    const int required = RequiredJavaRelease(search->min_version);
    if (numbers.empty()) {
        Log(search, where + ": not a version name");
        return false;
    }
    if (numbers[0] >= required) return true;
    Log(search,
        where + ": Java " + std::to_string(numbers[0]) + " is below the required Java " + std::to_string(required));
    return false;
}

/// Tries the runtime layouts below `home` (a trailing separator is
/// dropped); true with the jvm.dll path in `result`.
bool TryModernHome(JvmSearch* search, const char* home, char* result, std::size_t length) {
    std::string base = home;
    while (!base.empty() && (base.back() == '\\' || base.back() == '/')) base.pop_back();
    if (base.empty()) return false;
    for (const char* relative : kModernRelativePaths)
        if (JoinPath(base.c_str(), relative, result, length) && Acceptable(search, result)) return true;
    return false;
}

/// The best candidate one method has seen: the highest version wins, and of
/// equal versions the first.
struct Best {
    bool found = false;
    std::vector<int> version;
    std::string path;
    std::string home;

    void Offer(const std::vector<int>& v, const char* p, const char* h) {
        if (found && !(version < v)) return;
        found = true;
        version = v;
        path = p;
        home = h;
    }

    /// Hands the winner over: its path into `result`, its home into the
    /// search's java_home. False when the method found nothing.
    bool Finish(JvmSearch* search, char* result, std::size_t length) const {
        if (!found || path.size() + 1 > length || home.size() + 1 > kJavaHomeSize) return false;
        std::memcpy(result, path.c_str(), path.size() + 1);
        std::memset(search->java_home, 0, kJavaHomeSize);
        std::memcpy(search->java_home, home.c_str(), home.size());
        return true;
    }
};

/// One version entry below `key_path`. `legacy`: the candidates of methods
/// '1' to '4' (RuntimeLib, JavaHome + JvmPath, JavaHome + JvmRelativePath);
/// otherwise RuntimeLib and the modern layouts below JavaHome.
bool TryVersionEntry(JvmSearch* search, const char* key_path, const char* version, bool legacy, char* result,
                     std::size_t length) {
    if (!VersionAccepted(search, std::string("HKLM\\") + key_path + "\\" + version, JavaVersionNumbers(version)))
        return false;
    char entry_key[kRegistryPathSize];
    if (!JoinPath(key_path, version, entry_key, sizeof entry_key)) return false;

    std::memset(search->java_home, 0, kJavaHomeSize);
    if (search->host->ReadString(entry_key, "JavaHome", search->java_home, kJavaHomeSize) != 0)
        std::memset(search->java_home, 0, kJavaHomeSize);
    std::memset(result, 0, length);
    if (search->host->ReadString(entry_key, "RuntimeLib", result, length) != 0) std::memset(result, 0, length);
    if (result[0] != '\0' && Acceptable(search, result)) return true;
    if (search->java_home[0] == '\0') return false;
    if (!legacy) return TryModernHome(search, search->java_home, result, length);

    if (search->jvm_path != nullptr && search->jvm_path[0] != '\0' &&
        JoinPath(search->java_home, search->jvm_path, result, length) && Acceptable(search, result))
        return true;
    if (search->relative_path == nullptr) return false;
    return JoinPath(search->java_home, search->relative_path, result, length) && Acceptable(search, result);
}

/// The subkeys of a vendor's key; a key that is not there is logged.
bool VendorSubkeys(JvmSearch* search, const char* key, std::vector<std::string>* names) {
    if (search->host->Subkeys(key, names)) return true;
    Log(search, std::string("HKLM\\") + key + ": not present");
    return false;
}

/// Reads the home folder that `value_name` of `key` names; false when the
/// key's path is longer than the registry allows or the value is not read.
bool ReadHome(JvmSearch* search, const std::string& key, const char* value_name, char (&home)[kJavaHomeSize]) {
    return key.size() + 1 <= kRegistryPathSize &&
           search->host->ReadString(key.c_str(), value_name, home, sizeof home) == 0;
}

/// CurrentVersion and then every subkey of each key; the best entry wins.
bool SearchVersionKeys(JvmSearch* search, const char* const* keys, int count, bool legacy, char* result,
                       std::size_t length) {
    Best best;
    for (int i = 0; i < count; ++i) {
        const char* key = keys[i];
        char current[256];
        if (search->host->ReadString(key, "CurrentVersion", current, sizeof current) == 0 &&
            TryVersionEntry(search, key, current, legacy, result, length))
            best.Offer(JavaVersionNumbers(current), result, search->java_home);
        std::vector<std::string> names;
        if (!VendorSubkeys(search, key, &names)) continue;
        for (const std::string& name : names)
            if (TryVersionEntry(search, key, name.c_str(), legacy, result, length))
                best.Offer(JavaVersionNumbers(name.c_str()), result, search->java_home);
    }
    return best.Finish(search, result, length);
}

/// Method '6': <key>\<version>\<variant>\MSI "Path".
bool SearchMsiKeys(JvmSearch* search, char* result, std::size_t length) {
    Best best;
    for (const char* key : kMsiVendorKeys) {
        std::vector<std::string> versions;
        if (!VendorSubkeys(search, key, &versions)) continue;
        for (const std::string& version : versions) {
            const std::string version_key = std::string(key) + "\\" + version;
            const std::vector<int> numbers = JavaVersionNumbers(version.c_str());
            if (!VersionAccepted(search, "HKLM\\" + version_key, numbers)) continue;
            std::vector<std::string> variants;
            if (!search->host->Subkeys(version_key.c_str(), &variants)) continue;
            for (const std::string& variant : variants) {
                char home[kJavaHomeSize];
                if (ReadHome(search, version_key + "\\" + variant + "\\MSI", "Path", home) &&
                    TryModernHome(search, home, result, length))
                    best.Offer(numbers, result, home);
            }
        }
    }
    return best.Finish(search, result, length);
}

/// Method '7': <key>\<package> "InstallationPath"; the version is the
/// number in the package name ("zulu-17" is 17).
bool SearchInstallationPathKeys(JvmSearch* search, char* result, std::size_t length) {
    Best best;
    for (const char* key : kInstallationPathKeys) {
        std::vector<std::string> packages;
        if (!VendorSubkeys(search, key, &packages)) continue;
        for (const std::string& package : packages) {
            const std::string package_key = std::string(key) + "\\" + package;
            std::size_t digit = 0;
            while (digit < package.size() && !IsDigit(package[digit])) ++digit;
            const std::vector<int> numbers = JavaVersionNumbers(package.c_str() + digit);
            if (!VersionAccepted(search, "HKLM\\" + package_key, numbers)) continue;
            char home[kJavaHomeSize];
            if (ReadHome(search, package_key, "InstallationPath", home) && TryModernHome(search, home, result, length))
                best.Offer(numbers, result, home);
        }
    }
    return best.Finish(search, result, length);
}

/// Method '8': the runtime JAVA_HOME names; its version comes from the
/// "release" file every runtime since Java 7 carries.
bool TryJavaHomeVariable(JvmSearch* search, char* result, std::size_t length) {
    std::string home;
    if (!search->host->Environment("JAVA_HOME", &home) || home.empty()) {
        Log(search, "JAVA_HOME: not set");
        return false;
    }
    if (home.size() + 1 > kJavaHomeSize) {
        Log(search, "JAVA_HOME: longer than a path may be");
        return false;
    }
    std::string text;
    const std::string release = home + (home.back() == '\\' ? "" : "\\") + "release";
    const std::string version = search->host->ReadTextFile(release.c_str(), &text) ? ReleaseFileVersion(text) : "";
    if (version.empty()) {
        Log(search, "JAVA_HOME=" + home + ": no release file names its version");
        return false;
    }
    const std::vector<int> numbers = JavaVersionNumbers(version.c_str());
    if (!VersionAccepted(search, "JAVA_HOME=" + home, numbers) || !TryModernHome(search, home.c_str(), result, length))
        return false;
    Best found;  // one candidate: Finish hands its home over like every method's winner
    found.Offer(numbers, result, home.c_str());
    return found.Finish(search, result, length);
}

}  // namespace

std::vector<int> JavaVersionNumbers(const char* version) {
    std::vector<int> numbers;
    if (version == nullptr || !IsDigit(*version)) return numbers;
    const char* p = version;
    while (IsDigit(*p)) {
        int value = 0;
        for (; IsDigit(*p); ++p)
            if (value < 100000000) value = value * 10 + (*p - '0');
        numbers.push_back(value);
        // '.' and '_' separate the numbers; anything else ("-ea", "+8") ends them.
        if ((*p == '.' || *p == '_') && IsDigit(p[1]))
            ++p;
        else
            break;
    }
    if (numbers.size() >= 2 && numbers[0] == 1) numbers.erase(numbers.begin());  // the 1.x scheme
    return numbers;
}

int RequiredJavaRelease(std::uint32_t min_version) {
    const std::uint32_t high = min_version >> 16;
    return static_cast<int>(high >= 2 ? high : (min_version & 0xFFFFu));
}

bool JavaVersionPasses(const char* version, std::uint32_t min_version) {
    const std::vector<int> numbers = JavaVersionNumbers(version);
    return !numbers.empty() && numbers[0] >= RequiredJavaRelease(min_version);
}

std::int32_t AttachJniVersion(std::uint32_t min_version) {
    // JNI_VERSION_1_2 to JNI_VERSION_1_8: every runtime of that release or
    // later accepts them. A release number such as 0x00110000 (17) is no JNI
    // version at all and would make AttachCurrentThread fail.
    switch (min_version) {
        case 0x00010002u:
        case 0x00010004u:
        case 0x00010006u:
        case 0x00010008u:
            return static_cast<std::int32_t>(min_version);
        default:
            return 0x00010002;
    }
}

int PeImageBits(const unsigned char* data, std::size_t size) {
    if (size < 0x40 || data[0] != 'M' || data[1] != 'Z') return 0;
    const std::uint32_t pe =
        data[0x3C] | (data[0x3D] << 8) | (data[0x3E] << 16) | (static_cast<std::uint32_t>(data[0x3F]) << 24);
    if (pe > size || size - pe < 6 || std::memcmp(data + pe, "PE\0\0", 4) != 0) return 0;
    const unsigned machine = data[pe + 4] | (data[pe + 5] << 8);
    return machine == 0x14C ? 32 : machine == 0x8664 ? 64 : 0;
}

std::string ReleaseFileVersion(const std::string& text) {
    std::size_t line = 0;
    while (line < text.size()) {
        std::size_t end = text.find('\n', line);
        if (end == std::string::npos) end = text.size();
        std::string row = text.substr(line, end - line);
        if (!row.empty() && row.back() == '\r') row.pop_back();
        static const char kKey[] = "JAVA_VERSION=";
        if (row.compare(0, sizeof kKey - 1, kKey) == 0) {
            std::string value = row.substr(sizeof kKey - 1);
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            return value;
        }
        line = end + 1;
    }
    return "";
}

std::vector<std::string> DescribeSearchOrder(const char* order) {
    std::vector<std::string> lines;
    for (const char* p = order; p != nullptr && *p != '\0'; ++p) {
        const char* what = nullptr;
        switch (*p) {
            case '0':
                what = "the JvmPath list";
                break;
            case '1':
                what = "registry: JavaSoft, IBM and JRockit Java Runtime Environment keys";
                break;
            case '2':
                what = "registry: JavaSoft Java Development Kit (jre\\bin\\client), then JRockit's (jre\\bin\\jrockit)";
                break;
            case '3':
                what = "registry: JavaSoft Java Development Kit (jre\\bin\\server)";
                break;
            case '4':
                what = "registry: JavaSoft and IBM Java Development Kit (jre\\bin\\classic)";
                break;
            case '5':
                what = "registry: JavaSoft JDK and JRE keys of Java 9 and later (Oracle, Amazon Corretto)";
                break;
            case '6':
                what = "registry: Eclipse Adoptium, Eclipse Foundation, AdoptOpenJDK and Microsoft installers";
                break;
            case '7':
                what = "registry: Azul Zulu and BellSoft Liberica installers";
                break;
            case '8':
                what = "the JAVA_HOME environment variable";
                break;
            case kEmbeddedRuntimeDigit:
                what = "the runtime embedded in the executable, unpacked once into a per-user cache";
                break;
            default:
                break;
        }
        lines.push_back(what != nullptr ? std::string(1, *p) + ": " + what
                                        : "'" + std::string(1, *p) + "': not a search method, ignored");
    }
    return lines;
}

bool TryJvmPathList(JvmSearch* search, char* result, std::size_t length) {
    if (search->jvm_path == nullptr || search->jvm_path[0] == '\0') return false;
    char* cursor = nullptr;
    for (char* entry = NextToken(search->jvm_path, ";", &cursor); entry != nullptr;
         entry = NextToken(search->jvm_path, ";", &cursor)) {
        if (std::strlen(entry) + 1 > length) continue;  // would not fit: not a candidate
        if (!Acceptable(search, entry)) continue;
        // A runtime beside the executable runs in every user's launcher (and
        // as SYSTEM in a service): it counts only when nobody else could have
        // put it there.
        std::string why;
        if (IsRelativePath(entry) && !search->host->TrustedBesideExecutable(entry, &why)) {
            Log(search, std::string(entry) + ": skipped, " + why);
            continue;
        }
        std::strcpy(result, entry);
        return true;
    }
    return false;
}

bool TryEmbeddedRuntime(JvmSearch* search, char* result, std::size_t length) {
    std::string folder, why;
    const int ready = search->host->EmbeddedRuntime(&folder, &why);
    if (ready == 0) {
        Log(search, "embedded runtime: this executable carries none");
        return false;
    }
    if (ready < 0) {
        Log(search, "embedded runtime: " + why);
        return false;
    }
    for (const char* dll : {"\\bin\\server\\jvm.dll", "\\bin\\client\\jvm.dll"}) {
        const std::string path = folder + dll;
        if (path.size() + 1 > length || folder.size() + 1 > kJavaHomeSize || !search->host->FileExists(path.c_str()))
            continue;
        std::strcpy(result, path.c_str());
        std::strcpy(search->java_home, folder.c_str());
        return true;
    }
    Log(search, "embedded runtime: " + folder + " has no bin\\server\\jvm.dll or bin\\client\\jvm.dll");
    return false;
}

bool IsRelativePath(const char* path) {
    if (path[0] == '\\' || path[0] == '/') return false;
    return !(path[0] != '\0' && path[1] == ':');
}

bool TryJavaVersionEntry(JvmSearch* search, const char* key_path, const char* version, char* result,
                         std::size_t length) {
    return TryVersionEntry(search, key_path, version, true, result, length);
}

bool SearchJavaRegistry(JvmSearch* search, char* result, std::size_t length, int first, int count) {
    return SearchVersionKeys(search, kJavaRegistryKeys + first, count, true, result, length);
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
            case '5':
                found = SearchVersionKeys(search, kOracleModernKeys, 2, false, result, length);
                break;
            case '6':
                found = SearchMsiKeys(search, result, length);
                break;
            case '7':
                found = SearchInstallationPathKeys(search, result, length);
                break;
            case '8':
                found = TryJavaHomeVariable(search, result, length);
                break;
            case kEmbeddedRuntimeDigit:
                found = TryEmbeddedRuntime(search, result, length);
                break;
            default:
                break;
        }
        if (found) return true;
    }
    return false;
}

}  // namespace veltrix
