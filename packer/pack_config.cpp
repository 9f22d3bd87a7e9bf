#include "pack_config.h"

// UTF-8 passes through unchanged; the packer checks it when it converts values.
#define SI_NO_CONVERSION
#include <SimpleIni.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>

#include "jvm/discovery.h"
#include "launcher_resources.h"
#include "platform.h"
#include "shared/layout.h"
#include "ui/format.h"

namespace veltrix::packer {

namespace {

std::string Resolve(const std::string& base_dir, const std::string& path) {
    if (path.empty() || IsAbsolutePath(path) || base_dir.empty()) return path;
    return base_dir + "/" + path;
}

}  // namespace

std::optional<bool> ReadFlagWord(const std::string& value) {
    std::string word;
    for (const char c : value) word += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (word == "1" || word == "true" || word == "yes" || word == "on") return true;
    if (word == "0" || word == "false" || word == "no" || word == "off") return false;
    return std::nullopt;
}

namespace {

/// The whole text as a decimal integer (one leading '-' allowed), or nothing.
std::optional<long> ReadWholeInteger(const std::string& value) {
    std::size_t at = value.size() > 1 && value[0] == '-' ? 1 : 0;
    if (at == value.size() || value.size() - at > 9) return std::nullopt;
    long number = 0;
    for (; at < value.size(); ++at) {
        if (value[at] < '0' || value[at] > '9') return std::nullopt;
        number = number * 10 + (value[at] - '0');
    }
    return value[0] == '-' ? -number : number;
}

/// What each integer key accepts, in words, and the test.
struct IntegerRule {
    const char* name;
    long low, high;
    const char* allowed;
};
constexpr IntegerRule kIntegerRules[] = {
    {"StdoutMode", 0, 2, "0 (as is), 1 (to StdoutFile) or 2 (captured for the error report)"},
    {"StderrMode", 0, 2, "0 (as is), 1 (to StderrFile) or 2 (captured for the error report)"},
    {"PriorityClass", -1, 5,
     "0 (real-time), 1 (high), 2 (above normal), 3 (normal), 4 (below normal), 5 (idle) or -1 (as started)"},
    {"SplashSeconds", 0, 86400, "a number of seconds from 0 (none) to 86400"},
};

/// A Java class name as the launcher hands it to the runtime: identifiers
/// joined by '.', each made of letters, digits, '_' and '$' (any non-ASCII
/// letter too) and not starting with a digit.
std::string CheckClassName(const std::string& value) {
    if (value.size() > 6 && value.compare(value.size() - 6, 6, ".class") == 0)
        return "MainClass \"" + value + "\" names a file: write the class name without .class";
    bool segment_start = true;
    for (const char c : value) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '.') {
            if (segment_start) return "MainClass \"" + value + "\" has an empty part between dots";
            segment_start = true;
            continue;
        }
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$' || u >= 0x80;
        const bool digit = c >= '0' && c <= '9';
        if (!letter && !digit)
            return "MainClass \"" + value + "\" is not a Java class name (it holds '" + std::string(1, c) +
                   "'; write it as com.example.Main)";
        if (segment_start && digit) return "MainClass \"" + value + "\" has a part starting with a digit";
        segment_start = false;
    }
    if (segment_start) return "MainClass \"" + value + "\" ends with a dot";
    return "";
}

/// UTF-16 units the text takes in the string table.
std::size_t Utf16Units(const std::string& value) {
    std::size_t units = 0;
    for (const char c : value) {
        const unsigned char u = static_cast<unsigned char>(c);
        if ((u & 0xC0) != 0x80) ++units;
        if ((u & 0xF8) == 0xF0) ++units;  // a four-byte character is a surrogate pair
    }
    return units;
}

}  // namespace

std::string CheckVersionText(const std::string& value) {
    // The fixed version holds four 16-bit numbers.
    std::size_t parts = 1;
    long part = -1;
    bool ok = !value.empty();
    for (const char c : value) {
        if (c == '.') {
            ok = ok && part >= 0 && ++parts <= 4;
            part = -1;
        } else if (c >= '0' && c <= '9') {
            // Past 65535 the number only has to stay large, not exact.
            part = std::min<long>((part < 0 ? 0 : part) * 10 + (c - '0'), 65536);
            ok = ok && part <= 65535;
        } else {
            ok = false;
        }
    }
    if (ok && part >= 0) return "";
    return "Version is \"" + value + "\": it must be up to four numbers from 0 to 65535 joined by dots, such as 1.2.0.0";
}

bool ApplySetting(const std::string& assignment, PackConfig* config, std::string* error) {
    const std::size_t equals = assignment.find('=');
    if (equals == std::string::npos || equals == 0) {
        *error = "--set " + assignment + ": write it as Key=Value";
        return false;
    }
    const std::string name = assignment.substr(0, equals), value = assignment.substr(equals + 1);
    std::u16string unused;
    if (!Utf8ToUtf16(value, &unused)) {
        *error = "--set " + name + ": the value is not valid UTF-8";
        return false;
    }
    std::string* field = name == "Version"           ? &config->version.version
                         : name == "ProductName"     ? &config->version.product_name
                         : name == "CompanyName"     ? &config->version.company
                         : name == "FileDescription" ? &config->version.description
                         : name == "Copyright"       ? &config->version.copyright
                                                     : nullptr;
    if (field != nullptr) {
        const std::string problem = name == "Version" ? CheckVersionText(value) : "";
        if (!problem.empty()) {
            *error = "--set " + problem;
            return false;
        }
        *field = value;
        return true;
    }
    const std::string problem = CheckConfigValue(name, value);
    if (!problem.empty()) {
        *error = "--set " + problem;
        return false;
    }
    config->strings[FindConfigKey(name.c_str())->id] = StoredConfigText(name, value);
    return true;
}

std::string CheckConfigValue(const std::string& name, const std::string& value) {
    const ConfigKey* key = FindConfigKey(name.c_str());
    if (key == nullptr) return "unknown key " + name;
    for (const char c : value) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F)
            return name + " holds a control character (code " + std::to_string(u) + "), which no value may hold";
    }
    // A string-table entry counts its UTF-16 units in 16 bits.
    if (Utf16Units(value) > kStringTableUnits)
        return name + " is longer than a launcher value can be (" + std::to_string(kStringTableUnits) +
               " UTF-16 units)";
    if (key->type == KeyType::Flag && !ReadFlagWord(value))
        return name + " is \"" + value + "\": a flag is 1, true, yes or on, or 0, false, no or off";
    if (key->type == KeyType::Integer) {
        for (const IntegerRule& rule : kIntegerRules) {
            if (name != rule.name) continue;
            const std::optional<long> number = ReadWholeInteger(value);
            if (!number || *number < rule.low || *number > rule.high)
                return name + " is \"" + value + "\": it must be " + rule.allowed;
        }
    }
    if (key->type == KeyType::Message) {
        if (value.size() > kReasonMessageLimit)
            return name + " is longer than the launcher's report holds (" + std::to_string(kReasonMessageLimit) +
                   " bytes)";
        int directives = 0;
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (value[i] != '%') continue;
            if (i + 1 < value.size() && value[i + 1] == '%') {
                ++i;  // a literal '%'
                continue;
            }
            if (i + 1 < value.size() && value[i + 1] == 's') {
                ++directives;
                ++i;
                continue;
            }
            return name + " has a '%' directive other than %s (the launcher fills one %s; write %% for a '%')";
        }
        if (directives > 1) return name + " has more than one %s (the launcher fills one)";
    }
    if (key->type == KeyType::Scrambled) {
        if (value.empty()) return "MainClass is empty";
        if (value.size() > static_cast<std::size_t>(kMaxMainClassLength))
            return "MainClass is longer than " + std::to_string(kMaxMainClassLength) + " bytes";
        const std::string shape = CheckClassName(value);
        if (!shape.empty()) return shape;
    }
    if (name == "MinJavaVersion") {
        std::string hex, error;
        if (!MinJavaVersionText(value, &hex, &error)) return error;
    }
    if (name == "JvmSearchOrder") {
        for (const char c : value)
            if (c < '0' || c > kLastSearchMethod)
                return std::string("JvmSearchOrder holds '") + c + "': only the search methods 0 to " +
                       kLastSearchMethod + " are known (veltrix inspect explains each)";
    }
    if (name == "ServiceName" && value.find_first_of("\\/") != std::string::npos)
        return "ServiceName holds a path separator, which would name other registry keys";
    // The launcher's own limits: a service name is at most 256 characters,
    // a runtime path must fit the buffer the runtime's folder is kept in.
    if (name == "ServiceName" && Utf16Units(value) > 256)
        return "ServiceName is longer than a service name can be (256 characters)";
    if (name == "JvmPath") {
        for (std::size_t start = 0; start <= value.size();) {
            std::size_t end = value.find(';', start);
            if (end == std::string::npos) end = value.size();
            if (end - start + 1 > kJavaHomeSize)
                return "JvmPath has an entry longer than the launcher takes (" + std::to_string(kJavaHomeSize - 1) +
                       " bytes)";
            start = end + 1;
        }
    }
    return "";
}

std::string StoredConfigText(const std::string& name, const std::string& value) {
    std::string stored = value, unused;
    if (name == "MinJavaVersion") MinJavaVersionText(value, &stored, &unused);
    const ConfigKey* key = FindConfigKey(name.c_str());
    // The launcher reads a flag as false only when it starts with '0'.
    if (key != nullptr && key->type == KeyType::Flag) stored = ReadFlagWord(value).value_or(true) ? "1" : "0";
    return stored;
}

std::string CheckConfigText(const std::string& text) {
    if (text.empty()) return "is empty: it needs a [Launcher] section with MainClass";
    if ((text.size() >= 2 && ((text[0] == '\xFF' && text[1] == '\xFE') || (text[0] == '\xFE' && text[1] == '\xFF'))) ||
        text.find('\0') != std::string::npos)
        return "is UTF-16 or binary, not text: save it as UTF-8";
    bool in_section = false, launcher = false;
    std::size_t number = 0;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        ++number;
        if (number == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
        const std::size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos) continue;
        line = line.substr(first, line.find_last_not_of(" \t\r") + 1 - first);
        const std::string where = "line " + std::to_string(number) + ": ";
        // Only a whole line is a comment: ';' and '#' inside a value are kept
        // (-Dpath=a;b, a class path, a message).
        if (line[0] == ';' || line[0] == '#') continue;
        if (line[0] == '[') {
            if (line.back() != ']') return where + "the section header " + line + " has no closing ']'";
            in_section = true;
            launcher = launcher || line == "[Launcher]";
            continue;
        }
        if (line.find('=') == std::string::npos)
            return where + "\"" + line + "\" is not Key = Value (a comment line starts with ';' or '#')";
        if (!in_section) return where + "\"" + line + "\" comes before any section ([Launcher] or [Package])";
    }
    if (!launcher) return "has no [Launcher] section (it holds MainClass and the other launcher keys)";
    return "";
}

bool LoadPackConfig(const std::string& path, PackConfig* config, std::string* error) {
    std::string text;
    {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            *error = path + ": cannot be read";
            return false;
        }
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return ReadPackConfig(path, text, config, error);
}

bool ReadPackConfig(const std::string& path, const std::string& text, PackConfig* config, std::string* error) {
    const std::string text_problem = CheckConfigText(text);
    if (!text_problem.empty()) {
        *error = path + ": " + text_problem;
        return false;
    }
    CSimpleIniA ini(true /* UTF-8 */, true /* multi-key */, false /* no multi-line */);
    if (ini.LoadData(text.data(), text.size()) < 0) {
        *error = path + ": cannot be read as an INI file";
        return false;
    }
    const std::size_t file_name_at = FileNameStart(path);
    const std::string base_dir = file_name_at == 0 ? "" : path.substr(0, file_name_at - 1);
    auto fail = [&](const std::string& what) {
        *error = path + ": " + what;
        return false;
    };
    CSimpleIniA::TNamesDepend sections;
    ini.GetAllSections(sections);
    for (const auto& section : sections) {
        const std::string name = section.pItem;
        if (name != "Launcher" && name != "Package") return fail("unknown section [" + name + "]");
    }
    CSimpleIniA::TNamesDepend keys;
    ini.GetAllKeys("Launcher", keys);
    keys.sort(CSimpleIniA::Entry::LoadOrder());
    for (const auto& key : keys) {
        const std::string name = key.pItem;
        CSimpleIniA::TNamesDepend values;
        ini.GetAllValues("Launcher", key.pItem, values);
        if (values.size() > 1) return fail("[Launcher] sets " + name + " more than once");
        const std::string value = values.front().pItem;
        const std::string problem = CheckConfigValue(name, value);
        if (!problem.empty()) return fail("[Launcher] " + problem);
        config->strings[FindConfigKey(name.c_str())->id] = StoredConfigText(name, value);
    }
    keys.clear();
    ini.GetAllKeys("Package", keys);
    for (const auto& key : keys) {
        const std::string name = key.pItem;
        CSimpleIniA::TNamesDepend values;
        ini.GetAllValues("Package", key.pItem, values);
        values.sort(CSimpleIniA::Entry::LoadOrder());
        const std::string value = values.back().pItem;
        if (name != "Archives" && values.size() > 1) return fail("[Package] sets " + name + " more than once");
        for (const auto& v : values) {
            std::u16string unused;
            if (!Utf8ToUtf16(v.pItem, &unused)) return fail("[Package] " + name + " is not valid UTF-8");
        }
        if (name == "Archives") {
            // A folder stands for its *.jar files, a pattern for what it
            // matches, each in name order (a Maven target/lib in one line).
            for (const auto& v : values) {
                const std::string path = Resolve(base_dir, v.pItem);
                FileFacts facts;
                const bool folder = StatFile(path, &facts) && facts.directory;
                if (!folder && path.find_first_of("*?") == std::string::npos) {
                    config->archives.push_back(path);
                    continue;
                }
                const std::vector<std::string> found = ListArchives(path);
                if (found.empty())
                    return fail("[Package] Archives = " + std::string(v.pItem) +
                                (folder ? " is a folder without .jar files" : " matches no file"));
                config->archives.insert(config->archives.end(), found.begin(), found.end());
            }
        } else if (name == "Splash") {
            // "stub" keeps the stub's own picture; "" (or no Splash line at
            // all) means no splash.
            if (value == "stub")
                config->keep_stub_splash = true;
            else
                config->splash = value.empty() ? std::string() : Resolve(base_dir, value);
        } else if (name == "Icon") {
            config->icon = Resolve(base_dir, value);
        } else if (name == "ProductName") {
            config->version.product_name = value;
        } else if (name == "Version") {
            const std::string problem = CheckVersionText(value);
            if (!problem.empty()) return fail("[Package] " + problem);
            config->version.version = value;
        } else if (name == "CompanyName") {
            config->version.company = value;
        } else if (name == "FileDescription") {
            config->version.description = value;
        } else if (name == "Copyright") {
            config->version.copyright = value;
        } else if (name == "Utf8") {
            if (value != "0" && value != "1") return fail("[Package] Utf8 must be 1 (UTF-8 code page) or 0 (the system's ANSI code page)");
            config->utf8 = value == "1";
        } else {
            return fail("unknown key " + name + " in [Package]");
        }
    }
    return true;
}

}  // namespace veltrix::packer
