#include "pack_config.h"

// UTF-8 passes through unchanged; the packer checks it when it converts values.
#define SI_NO_CONVERSION
#include <SimpleIni.h>

#include <cstring>

#include "jvm/discovery.h"
#include "launcher_resources.h"
#include "platform.h"
#include "shared/layout.h"

namespace veltrix::packer {

namespace {

std::string Resolve(const std::string& base_dir, const std::string& path) {
    if (path.empty() || IsAbsolutePath(path) || base_dir.empty()) return path;
    return base_dir + "/" + path;
}

}  // namespace

std::string CheckConfigValue(const std::string& name, const std::string& value) {
    const ConfigKey* key = FindConfigKey(name.c_str());
    if (key == nullptr) return "unknown key " + name;
    if (key->type == KeyType::Message) {
        int directives = 0;
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (value[i] != '%') continue;
            if (i + 1 < value.size() && value[i + 1] == 's') {
                ++directives;
                ++i;
                continue;
            }
            return name + " has a '%' directive other than %s (the launcher fills one %s)";
        }
        if (directives > 1) return name + " has more than one %s (the launcher fills one)";
    }
    if (key->type == KeyType::Scrambled) {
        if (value.empty()) return "MainClass is empty";
        if (value.size() > static_cast<std::size_t>(kMaxMainClassLength))
            return "MainClass is longer than " + std::to_string(kMaxMainClassLength) + " bytes";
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
    return "";
}

std::string StoredConfigText(const std::string& name, const std::string& value) {
    std::string stored = value, unused;
    if (name == "MinJavaVersion") MinJavaVersionText(value, &stored, &unused);
    return stored;
}

bool LoadPackConfig(const std::string& path, PackConfig* config, std::string* error) {
    CSimpleIniA ini(true /* UTF-8 */, true /* multi-key */, false /* no multi-line */);
    if (ini.LoadFile(path.c_str()) < 0) {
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
            for (const auto& v : values) config->archives.push_back(Resolve(base_dir, v.pItem));
        } else if (name == "Splash") {
            config->splash = value.empty() ? std::string() : Resolve(base_dir, value);
        } else if (name == "Icon") {
            config->icon = Resolve(base_dir, value);
        } else if (name == "ProductName") {
            config->version.product_name = value;
        } else if (name == "Version") {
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
