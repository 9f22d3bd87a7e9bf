/*
 * Turns the text of an INI config file into a PackConfig and layers other settings over it. The
 * raw text is checked line by line before SimpleIni sees it, because the parser passes over lines
 * it cannot make sense of; then the launcher keys are read, then the package keys, and the first
 * problem ends the work. Messages grow on the way out, as callers put the section and the file
 * path in front. Single assignments overwrite what the file set, while defaults go only where
 * nothing is set yet.
 */
#include "pack_config.h"

#include <algorithm>
#include <cstdio>

// UTF-8 passes through unchanged; the packer checks it when it converts values.
#define SI_NO_CONVERSION
#include <SimpleIni.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "config/values.h"
#include "launcher_resources.h"
#include "platform.h"

namespace veltrix::packer {

namespace {

// With an empty base_dir the path is left as it is, relative to the working directory. With
// base_dir conf, lib/a.jar becomes conf/lib/a.jar.
std::string Resolve(const std::string& base_dir, const std::string& path) {
    if (path.empty() || IsAbsolutePath(path) || base_dir.empty()) return path;
    return base_dir + "/" + path;
}

/// The [Package] keys that fill version-information fields.
constexpr std::pair<const char*, std::string VersionFields::*> kVersionKeys[] = {
    {"Version", &VersionFields::version},     {"ProductName", &VersionFields::product_name},
    {"CompanyName", &VersionFields::company}, {"FileDescription", &VersionFields::description},
    {"Copyright", &VersionFields::copyright}, {"ProductVersion", &VersionFields::product_version},
};

/// The version-information field a [Package] key fills, or null.
std::string* VersionField(VersionFields* fields, const std::string& name) {
    for (const auto& [key, member] : kVersionKeys)
        if (name == key) return &(fields->*member);
    return nullptr;
}

/// One [Package] key's values (in file order), checked by its kind and kept.
/// False with `error`.
bool ReadPackageKey(const KeyRow& key, const std::vector<std::string>& values, const std::string& base_dir,
                    PackConfig* config, std::string* error) {
    for (const std::string& value : values) {
        std::u16string unused;
        // Converted only for the verdict; config keeps the UTF-8 text. In these returns the
        // assignment binds tighter than the comma, so the message is stored first and false is
        // what is returned.
        if (!Utf8ToUtf16(value, &unused)) return *error = std::string(key.name) + " is not valid UTF-8", false;
        const std::string problem = CheckKeyValue(key, value);
        if (!problem.empty()) return *error = problem, false;
    }
    // Only Archives may repeat. Past this check every other kind has a single value, which makes
    // values.back() that value; the list must not be empty, and the caller passes only keys the
    // file holds.
    if (key.kind != KeyKind::Archives && values.size() > 1)
        return *error = std::string("sets ") + key.name + " more than once", false;
    const std::string& value = values.back();
    switch (key.kind) {
        case KeyKind::Archives:
            // A folder stands for its *.jar files, a pattern for what it
            // matches, each in name order (a Maven target/lib in one line).
            for (const std::string& v : values) {
                if (v.empty()) return *error = std::string(key.name) + " is empty: name an archive", false;
                const std::string path = Resolve(base_dir, v);
                FileFacts facts;
                const bool folder = StatFile(path, &facts) && facts.directory;
                // A plain path is taken without asking whether the file exists. Only a folder or a
                // name with * or ? goes to ListArchives, where finding nothing is an error.
                if (!folder && path.find_first_of("*?") == std::string::npos) {
                    config->archives.push_back(path);
                    continue;
                }
                const std::vector<std::string> found = ListArchives(path);
                if (found.empty())
                    return *error =
                               "Archives = " + v + (folder ? " is a folder without .jar files" : " matches no file"),
                           false;
                config->archives.insert(config->archives.end(), found.begin(), found.end());
            }
            return true;
        // An empty value still sets the optional, to an empty path. That differs from no Splash
        // line at all, which leaves it unset: FillDefaults replaces the second but not the first.
        case KeyKind::Splash:
            // "stub" keeps the stub's own picture; "" (or no Splash line at
            // all) means no splash.
            if (value == "stub")
                config->keep_stub_splash = true;
            else
                config->splash = value.empty() ? std::string() : Resolve(base_dir, value);
            return true;
        case KeyKind::File:
            if (value.empty()) return *error = std::string(key.name) + " is empty: name an .ico file", false;
            config->icon = Resolve(base_dir, value);
            return true;
        // The key's name picks the field, and a flag other than DpiAware is stored in utf8, so a
        // new key of this kind needs its own branch here.
        case KeyKind::Flag:
            (std::string(key.name) == "DpiAware" ? config->dpi_aware : config->utf8) = ParseFlagWord(value).value;
            return true;
        case KeyKind::Runtime:
            if (value.empty())
                return *error = std::string(key.name) + " is empty: name a runtime folder or .zip", false;
            config->runtime = Resolve(base_dir, value);
            return true;
        default:
            if (std::string* field = VersionField(&config->version, key.name)) *field = value;
            return true;
    }
}

/// The [Launcher] section: each key once, checked and stored by id.
bool ReadLauncherSection(CSimpleIniA& ini, PackConfig* config, std::string* error) {
    CSimpleIniA::TNamesDepend keys;
    ini.GetAllKeys("Launcher", keys);
    keys.sort(CSimpleIniA::Entry::LoadOrder());
    for (const auto& entry : keys) {
        const std::string name = entry.pItem;
        CSimpleIniA::TNamesDepend values;
        ini.GetAllValues("Launcher", entry.pItem, values);
        // CSimpleIniA compares names without regard to case, so MainClass and mainclass are one
        // key with two values here and are refused rather than one silently winning.
        if (values.size() > 1) return *error = "[Launcher] sets " + name + " more than once", false;
        const std::string value = values.front().pItem;
        const std::string problem = CheckConfigValue(name, value);
        if (!problem.empty()) return *error = "[Launcher] " + problem, false;
        // FindKey can return null, and this dereference relies on CheckConfigValue having refused
        // names without a row, so the check has to stay in front.
        const KeyRow& key = *FindKey(veltrix::Section::Launcher, name.c_str());
        config->strings[key.id] = StoredKeyText(key, value);
    }
    return true;
}

bool ReadPackageSection(CSimpleIniA& ini, const std::string& base_dir, PackConfig* config, std::string* error) {
    CSimpleIniA::TNamesDepend keys;
    ini.GetAllKeys("Package", keys);
    for (const auto& entry : keys) {
        const std::string name = entry.pItem;
        const KeyRow* key = FindKey(veltrix::Section::Package, name.c_str());
        if (key == nullptr) return *error = UnknownKey(veltrix::Section::Package, name), false;
        CSimpleIniA::TNamesDepend found;
        ini.GetAllValues("Package", entry.pItem, found);
        // ReadPackageKey expects file order, and for Archives this sort is what provides it.
        found.sort(CSimpleIniA::Entry::LoadOrder());
        std::vector<std::string> values;
        for (const auto& v : found) values.emplace_back(v.pItem);
        if (!ReadPackageKey(*key, values, base_dir, config, error)) return *error = "[Package] " + *error, false;
    }
    return true;
}

}  // namespace

bool ApplySetting(const std::string& assignment, PackConfig* config, std::string* error) {
    // Split at the first '=', so the value may hold more of them: Key=-Da=b gives the name Key and
    // the value -Da=b. A text starting with '=' has no name and is refused.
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
    const KeyRow* key = FindKey(veltrix::Section::Launcher, name.c_str());
    std::string* field = VersionField(&config->version, name);
    if (key == nullptr && field != nullptr) key = FindKey(veltrix::Section::Package, name.c_str());
    const std::string problem =
        key != nullptr ? CheckKeyValue(*key, value) : UnknownKey(veltrix::Section::Launcher, name);
    if (!problem.empty()) {
        *error = "--set " + problem;
        return false;
    }
    // A [Package] row comes only from the lookup above, which needs a non-null field, so field can
    // be written through. Nothing in config changes before this point, so a refused setting leaves
    // it as it was.
    if (key->section == veltrix::Section::Package)
        *field = value;
    else
        config->strings[key->id] = StoredKeyText(*key, value);
    return true;
}

void FillDefaults(const PackConfig& defaults, PackConfig* config) {
    for (const auto& [id, value] : defaults.strings) config->strings.emplace(id, value);
    if (config->archives.empty()) config->archives = defaults.archives;
    // The two splash members are one setting and move together. If the config says Splash = stub
    // and the defaults name a picture, copying the path alone would leave both set.
    if (!config->splash && !config->keep_stub_splash) {
        config->splash = defaults.splash;
        config->keep_stub_splash = defaults.keep_stub_splash;
    }
    if (!config->icon) config->icon = defaults.icon;
    if (!config->runtime) config->runtime = defaults.runtime;
    // These tests ask whether the optional is set, not what it holds: Utf8 switched off in the
    // config stays off when the defaults switch it on.
    if (!config->utf8) config->utf8 = defaults.utf8;
    if (!config->dpi_aware) config->dpi_aware = defaults.dpi_aware;
    for (const auto& [key, member] : kVersionKeys)
        if ((config->version.*member).empty()) config->version.*member = defaults.version.*member;
}

std::string CheckConfigText(const std::string& text) {
    if (text.empty()) return "is empty: it needs a [Launcher] section with MainClass";
    // UTF-16 (a byte order mark, or NULs from the first line on) and binary
    // files (control characters) are no config; a NUL further down, in an
    // otherwise readable file, is named with its line.
    const std::size_t nul = text.find('\0');
    std::size_t control = std::string::npos;
    for (std::size_t i = 0; i < text.size() && control == std::string::npos; ++i) {
        const char c = text[i];
        // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative and
        // pass for control characters. NUL is left out because it has its own search and message.
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\0' && c != '\t' && c != '\r' && c != '\n') || c == '\x7F')
            control = i;
    }
    const std::size_t first_end = text.find('\n');
    if ((text.size() >= 2 && ((text[0] == '\xFF' && text[1] == '\xFE') || (text[0] == '\xFE' && text[1] == '\xFF'))) ||
        control < first_end || nul < first_end)
        return "is UTF-16 or binary, not text: save it as UTF-8";
    const auto line_of = [&text](std::size_t at) {
        return std::to_string(1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
    };
    if (nul != std::string::npos) return "line " + line_of(nul) + ": holds a NUL byte, which no value may hold";
    if (control != std::string::npos) {
        // Named with its line and key: the one character an editor hides.
        const std::size_t start = text.rfind('\n', control) + 1;  // npos + 1 is 0
        const std::string before = text.substr(start, control - start);
        const std::size_t equals = before.find('=');
        std::string key = equals == std::string::npos ? std::string() : before.substr(0, equals);
        key.erase(0, std::min(key.size(), key.find_first_not_of(" \t")));
        key.erase(key.find_last_not_of(" \t") + 1);
        char code[8];
        std::snprintf(code, sizeof code, "0x%02X", static_cast<unsigned char>(text[control]));
        return "line " + line_of(control) + ": " + (key.empty() ? std::string() : "the value of " + key + " ") +
               "holds the control character " + code + ", which no value may hold";
    }
    bool in_section = false, launcher = false;
    std::size_t number = 0;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        ++number;
        // Without this, a file saved with a UTF-8 byte order mark would not have '[' as the first
        // character of its first header.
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
            if (line != "[Launcher]" && line != "[Package]")
                return where + "unknown section " + line + " (the sections are [Launcher] and [Package])";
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
        // Binary mode hands CheckConfigText the bytes as stored; text mode on Windows would fold
        // CR LF and could end at a 0x1A byte. The enclosing block closes the file before the
        // parse.
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            *error = path + ": cannot be read";
            return false;
        }
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return ReadPackConfig(path, text, config, error);
}

// Keys are stored as they are read, so after false config may hold part of the file.
bool ReadPackConfig(const std::string& path, const std::string& text, PackConfig* config, std::string* error) {
    const std::string text_problem = CheckConfigText(text);
    if (!text_problem.empty()) {
        *error = path + ": " + text_problem;
        return false;
    }
    // Multi-key keeps repeated keys apart, which Archives needs and which lets other duplicates be
    // refused; without it a later value would replace the earlier.
    CSimpleIniA ini(true /* UTF-8 */, true /* multi-key */, false /* no multi-line */);
    if (ini.LoadData(text.data(), text.size()) < 0) {
        *error = path + ": cannot be read as an INI file";
        return false;
    }
    const std::size_t file_name_at = FileNameStart(path);
    // The - 1 drops the separator: in conf/app.ini the name starts at 5, and the first 4
    // characters give conf.
    const std::string base_dir = file_name_at == 0 ? "" : path.substr(0, file_name_at - 1);
    CSimpleIniA::TNamesDepend sections;
    ini.GetAllSections(sections);
    std::string problem;
    for (const auto& section : sections) {
        const std::string name = section.pItem;
        if (name != "Launcher" && name != "Package") {
            problem = "unknown section [" + name + "]";
            break;
        }
    }
    if (problem.empty() && ReadLauncherSection(ini, config, &problem) &&
        ReadPackageSection(ini, base_dir, config, &problem))
        return true;
    *error = path + ": " + problem;
    return false;
}

}  // namespace veltrix::packer
