// veltrix: makes a configured launcher from a stub (pack) and shows what a
// launcher carries (inspect). Portable C++: no Windows SDK, compiler or Wine.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <algorithm>
#include <set>

#include "archive/container.h"
#include "config/values.h"
#include "jvm/discovery.h"
#include "launcher_resources.h"
#include "pack_config.h"
#include "pe_image.h"
#include "platform.h"
#include "resource_tree.h"
#include "shared/layout.h"
#include "shared/scramble.h"
#include "version_info.h"

namespace veltrix::packer {

namespace {

/// FILETIME ticks between 1601-01-01 and 1970-01-01.
constexpr std::uint64_t kUnixEpochTicks = 116444736000000000ull;

bool ReadFile(const std::string& path, Bytes* out) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return false;
    const std::streamoff size = in.tellg();
    if (size < 0) return false;
    out->resize(static_cast<std::size_t>(size));
    in.seekg(0);
    return size == 0 || static_cast<bool>(in.read(reinterpret_cast<char*>(out->data()), size));
}

std::string BaseName(const std::string& path) { return path.substr(FileNameStart(path)); }

std::string FormatFileTime(std::uint64_t ticks) {
    if (ticks < kUnixEpochTicks) return "(before 1970)";
    const std::time_t seconds = static_cast<std::time_t>((ticks - kUnixEpochTicks) / 10000000ull);
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", std::gmtime(&seconds));
    return text;
}

/// Loads the image and its resource tree; `what` names the file in errors.
bool LoadLauncher(const std::string& path, PeImage* image, ResourceTree* tree, std::string* error) {
    Bytes bytes;
    if (!ReadFile(path, &bytes)) {
        *error = path + ": cannot be read";
        return false;
    }
    std::string problem;
    if (!image->Load(std::move(bytes), &problem)) {
        *error = path + ": " + problem;
        return false;
    }
    std::uint32_t rva = 0;
    const Bytes section = image->ResourceBytes(&rva);
    if (section.empty() || !tree->Parse(section, rva, &problem)) {
        *error = path + ": not a Veltrix launcher (no usable resources)";
        return false;
    }
    if (!LooksLikeLauncher(*tree)) {
        *error = path + ": not a Veltrix launcher";
        return false;
    }
    return true;
}

struct PackOptions {
    std::string config, out, arch = "x64", stub;
    bool console = false;
};

int Pack(const PackOptions& options) {
    std::string error;
    PackConfig config;
    if (!LoadPackConfig(options.config, &config, &error)) {
        std::cerr << "veltrix: " << error << "\n";
        return 1;
    }
    const std::string stub =
        !options.stub.empty() ? options.stub
                              : DirectoryOfSelf() + "/veltrix-" + options.arch + (options.console ? "-console" : "") + ".exe";
    PeImage image;
    ResourceTree tree;
    if (!LoadLauncher(stub, &image, &tree, &error)) {
        std::cerr << "veltrix: " << error << "\n";
        return 1;
    }

    for (const auto& [id, value] : config.strings) {
        const std::string text = id == id::MainClass ? ScrambleMainClass(value) : value;
        std::u16string wide;
        if (!Utf8ToUtf16(text, &wide)) {
            std::cerr << "veltrix: " << options.config << ": " << FindConfigKeyById(id)->name
                      << " is not valid UTF-8\n";
            return 1;
        }
        SetString(&tree, id, wide);
    }

    // The container is assembled in one buffer, each archive read straight
    // into its place: a large archive is copied as few times as possible.
    Bytes container;
    std::set<std::string> names;
    std::vector<FileFacts> infos(config.archives.size());
    std::size_t total = 4;
    for (std::size_t i = 0; i < config.archives.size(); ++i) {
        const std::string& path = config.archives[i];
        if (!StatFile(path, &infos[i]) || !infos[i].regular) {
            std::cerr << "veltrix: " << path << ": archive not found\n";
            return 1;
        }
        const std::string name = BaseName(path);
        std::string why;
        if (!IsPlainArchiveName(name, &why)) {
            std::cerr << "veltrix: " << path << ": the launcher would refuse this archive name (" << why << ")\n";
            return 1;
        }
        if (!names.insert(name).second) {
            std::cerr << "veltrix: " << path << ": another archive has the same name " << name << "\n";
            return 1;
        }
        if (infos[i].size > 0xFFFFFFFFull) {
            std::cerr << "veltrix: " << path << ": archive larger than 4 GiB\n";
            return 1;
        }
        total += name.size() + 1 + 12 + static_cast<std::size_t>(infos[i].size);
    }
    if (!config.archives.empty()) {
        container.reserve(total);
        AppendContainerCount(&container, static_cast<std::uint32_t>(config.archives.size()));
    }
    for (std::size_t i = 0; i < config.archives.size(); ++i) {
        const std::string& path = config.archives[i];
        const FileFacts& info = infos[i];
        const std::uint64_t stamp = info.filetime;
        const std::uint32_t size = static_cast<std::uint32_t>(info.size);
        AppendContainerEntryHeader(&container, BaseName(path), stamp, size);
        const std::size_t at = container.size();
        container.resize(at + size);
        std::ifstream in(path, std::ios::binary);
        if (!in || (size != 0 && !in.read(reinterpret_cast<char*>(container.data() + at), size))) {
            std::cerr << "veltrix: " << path << ": archive cannot be read\n";
            return 1;
        }
    }
    if (!config.archives.empty()) SetContainer(&tree, std::move(container));

    if (config.splash) {
        if (config.splash->empty()) {
            RemoveSplash(&tree);
        } else {
            Bytes bmp;
            if (!ReadFile(*config.splash, &bmp)) {
                std::cerr << "veltrix: " << *config.splash << ": splash file not found\n";
                return 1;
            }
            if (!SetSplash(&tree, bmp, &error)) {
                std::cerr << "veltrix: " << *config.splash << ": " << error << "\n";
                return 1;
            }
        }
    }
    if (config.icon) {
        Bytes ico;
        if (!ReadFile(*config.icon, &ico)) {
            std::cerr << "veltrix: " << *config.icon << ": icon file not found\n";
            return 1;
        }
        if (!SetIcon(&tree, ico, &error)) {
            std::cerr << "veltrix: " << *config.icon << ": " << error << "\n";
            return 1;
        }
    }
    if (config.utf8 && !SetUtf8CodePage(&tree, *config.utf8, &error)) {
        std::cerr << "veltrix: " << stub << ": " << error << "\n";
        return 1;
    }
    if (!config.version.empty()) {
        NameMap& versions = tree.types()[ResourceName::Id(rt::kVersion)];
        versions.clear();
        versions[ResourceName::Id(1)][1033].bytes = BuildVersionInfo(config.version);
    }

    const ResourceSection resources = tree.Layout(image.ResourceRva());
    PeOutput output;
    if (!image.WithResources(resources, &output, &error)) {
        std::cerr << "veltrix: " << stub << ": " << error << "\n";
        return 1;
    }
    // Written under a temporary name and renamed at the end: a failed pack
    // never leaves a half-written launcher behind.
    const std::string temporary = options.out + ".tmp-" + std::to_string(ProcessId());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out || !output.Write(out) || !out.flush()) {
            std::remove(temporary.c_str());
            std::cerr << "veltrix: " << options.out << ": cannot be written\n";
            return 1;
        }
    }
    MakeExecutable(temporary);
    if (!MoveOver(temporary, options.out)) {
        std::remove(temporary.c_str());
        std::cerr << "veltrix: " << options.out << ": cannot be written\n";
        return 1;
    }
    return 0;
}

/// What inspect shows: named sections of key/value lines, in order. The
/// text form prints "key = value" lines (or a line's own text); the JSON
/// form one object per section, with the archives as a list.
struct Report {
    struct Line {
        Line(std::string k, std::string v, bool n = false, std::optional<std::string> s = std::nullopt)
            : key(std::move(k)), value(std::move(v)), number(n), shown(std::move(s)) {}
        std::string key, value;
        bool number;                       ///< a JSON number rather than a string
        std::optional<std::string> shown;  ///< the text form's whole line instead ("": none)
    };
    std::vector<std::pair<std::string, std::vector<Line>>> sections;
    std::vector<ContainerEntry> archives;

    std::vector<Line>& Section(const std::string& name) {
        sections.emplace_back(name, std::vector<Line>());
        return sections.back().second;
    }
};

std::string JsonText(const std::string& text) {
    std::string out = "\"";
    for (const unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

/// The fixed file version of a VS_VERSIONINFO block ("1.2.3.4"), or empty.
std::string FixedFileVersion(const Bytes& block) {
    static const std::uint8_t kSignature[4] = {0xBD, 0x04, 0xEF, 0xFE};
    for (std::size_t at = 0; at + 16 <= block.size(); at += 4) {
        if (!std::equal(kSignature, kSignature + 4, block.begin() + static_cast<std::ptrdiff_t>(at))) continue;
        const std::uint32_t ms = GetU32(block, at + 8), ls = GetU32(block, at + 12);
        return std::to_string(ms >> 16) + "." + std::to_string(ms & 0xFFFF) + "." + std::to_string(ls >> 16) + "." +
               std::to_string(ls & 0xFFFF);
    }
    return "";
}

int Inspect(const std::string& path, bool json) {
    PeImage image;
    ResourceTree tree;
    std::string error;
    if (!LoadLauncher(path, &image, &tree, &error)) {
        std::cerr << "veltrix: " << error << "\n";
        return 1;
    }
    Report report;
    auto& executable = report.Section("Executable");
    executable.push_back(
        {"Architecture", image.machine() == 0x8664 ? "x64" : image.machine() == 0x14C ? "x86" : "other"});
    executable.push_back(
        {"Subsystem", image.subsystem() == 3 ? "console" : image.subsystem() == 2 ? "GUI" : "other"});

    auto& launcher = report.Section("Launcher");
    for (const ConfigKey& key : kConfigKeys) {
        std::optional<std::string> value = GetString(tree, key.id);
        if (value && key.type == KeyType::Scrambled) {
            char decoded[kUnscrambleBufferSize];
            UnscrambleMainClass(value->c_str(), decoded);
            value = decoded;
        }
        launcher.push_back({key.name, value.value_or("")});
    }

    // The runtime search in words, for whoever must make a runtime findable.
    auto& search = report.Section("Runtime search");
    const std::string order = GetString(tree, id::JvmSearchOrder).value_or("");
    int step = 0;
    for (const std::string& line : DescribeSearchOrder(order.c_str()))
        search.push_back({"Method " + std::to_string(++step), line, false, line});
    if (order.empty()) search.push_back({"Method", "none: no runtime can be found", false, "(no method: no runtime can be found)"});
    const std::string minimum = GetString(tree, id::MinJavaVersion).value_or("");
    search.push_back({"Lowest Java release accepted from the registry and JAVA_HOME",
                      std::to_string(RequiredJavaRelease(ParseHex(minimum.c_str()))), true});

    auto& archives = report.Section("Archives");
    // Where the launcher extracts them: a user looking for the files needs
    // the stored (scrambled) text, not the class name.
    const std::optional<std::string> stored = GetString(tree, id::MainClass);
    const ResourceData* container = tree.Find(ResourceName::Id(rt::kRcData), ResourceName::Id(kArchiveContainerId));
    ContainerContents contents;
    std::string problem;
    const ContainerStatus status =
        container == nullptr ? ContainerStatus::Absent
                             : ReadContainer(container->bytes.data(), container->bytes.size(), &contents, &problem);
    archives.push_back(
        {"Extraction folder", "%TEMP%\\" + ExtractionFolderName(stored.value_or(""), ContainerDigest(contents))});
    if (status == ContainerStatus::Absent)
        archives.push_back({"Container", "none", false, "(none)"});
    else if (status == ContainerStatus::Malformed)
        archives.push_back({"Container", "malformed: " + problem, false, "malformed container: " + problem});
    else
        archives.push_back({"Container", "present", false, ""});
    report.archives = contents.entries;

    auto& resources = report.Section("Resources");
    const ResourceData* splash = tree.Find(ResourceName::Id(rt::kBitmap), ResourceName::Id(kSplashBitmapId));
    if (splash != nullptr && splash->bytes.size() >= 16 && GetU32(splash->bytes, 0) >= 40)
        resources.push_back({"Splash", "present, " + std::to_string(static_cast<std::int32_t>(GetU32(splash->bytes, 4))) +
                                           " x " + std::to_string(static_cast<std::int32_t>(GetU32(splash->bytes, 8))) +
                                           ", " + std::to_string(GetU16(splash->bytes, 14)) + "-bit"});
    else
        resources.push_back({"Splash", splash != nullptr ? "present" : "absent"});
    const ResourceData* icon = tree.Find(ResourceName::Id(rt::kGroupIcon), ResourceName::String(kIconGroupName));
    resources.push_back({"Icon", icon != nullptr && icon->bytes.size() >= 6
                                     ? "present, " + std::to_string(GetU16(icon->bytes, 4)) + " images"
                                     : "absent"});
    resources.push_back({"Code page", HasUtf8CodePage(tree) ? "UTF-8" : "the system's ANSI code page"});
    const ResourceData* version = tree.Find(ResourceName::Id(rt::kVersion), ResourceName::Id(1));
    resources.push_back({"Version information", version != nullptr ? "present" : "absent"});
    if (version != nullptr) {
        const std::string fixed = FixedFileVersion(version->bytes);
        // Indented in the text form: they belong to the version information.
        if (!fixed.empty()) resources.push_back({"Fixed file version", fixed, false, "  Fixed file version = " + fixed});
        for (const auto& [key, value] : ReadVersionStrings(version->bytes))
            resources.push_back({key, value, false, "  " + key + " = " + value});
    }

    if (json) {
        std::cout << "{";
        bool first_section = true;
        for (const auto& [name, lines] : report.sections) {
            std::cout << (first_section ? "\n  " : ",\n  ") << JsonText(name) << ": {";
            first_section = false;
            bool first = true;
            for (const Report::Line& line : lines) {
                std::cout << (first ? "" : ", ") << JsonText(line.key) << ": "
                          << (line.number ? line.value : JsonText(line.value));
                first = false;
            }
            if (name == "Archives") {
                std::cout << ", \"Entries\": [";
                for (std::size_t i = 0; i < report.archives.size(); ++i) {
                    const ContainerEntry& e = report.archives[i];
                    std::cout << (i ? ", " : "") << "{\"Name\": " << JsonText(e.name) << ", \"Size\": " << e.size
                              << ", \"Time\": " << JsonText(FormatFileTime(e.last_write_time)) << "}";
                }
                std::cout << "]";
            }
            std::cout << "}";
        }
        std::cout << "\n}\n";
    } else {
        bool first_section = true;
        for (const auto& [name, lines] : report.sections) {
            std::cout << (first_section ? "" : "\n") << "[" << name << "]\n";
            first_section = false;
            for (const Report::Line& line : lines) {
                if (!line.shown)
                    std::cout << line.key << " = " << line.value << "\n";
                else if (!line.shown->empty())
                    std::cout << *line.shown << "\n";
            }
            if (name == "Archives")
                for (const ContainerEntry& e : report.archives)
                    std::cout << e.name << "  " << e.size << " bytes  " << FormatFileTime(e.last_write_time) << "\n";
        }
    }
    return status == ContainerStatus::Malformed ? 1 : 0;
}

/// Every configuration key with its kind, the stub's shipped value and its
/// meaning, from the table the packer checks values with.
int Keys(bool json) {
    auto kind = [](KeyType type) {
        switch (type) {
            case KeyType::Text: return "text";
            case KeyType::Flag: return "flag";
            case KeyType::Integer: return "integer";
            case KeyType::Hex: return "Java release";
            case KeyType::Scrambled: return "class name";
            case KeyType::Message: return "message";
        }
        return "text";
    };
    if (json) std::cout << "[";
    bool first = true;
    for (const ConfigKey& key : kConfigKeys) {
        const std::string shipped = key.shipped != nullptr ? key.shipped : "";
        if (json) {
            std::cout << (first ? "\n  " : ",\n  ") << "{\"Name\": " << JsonText(key.name) << ", \"Kind\": "
                      << JsonText(kind(key.type)) << ", \"Shipped\": " << JsonText(shipped)
                      << ", \"Meaning\": " << JsonText(key.meaning) << "}";
        } else {
            std::cout << key.name << " (" << kind(key.type) << ")" << (shipped.empty() ? "" : ", shipped: " + shipped)
                      << "\n    " << key.meaning << "\n";
        }
        first = false;
    }
    if (json) std::cout << "\n]\n";
    return 0;
}

}  // namespace

}  // namespace veltrix::packer

int main(int argc, char** argv) {
    using namespace veltrix::packer;
    CLI::App app{"Veltrix: packs a Java application into a Windows launcher executable"};
    app.require_subcommand(1);
    PackOptions pack;
    CLI::App* pack_command = app.add_subcommand("pack", "Write a configured launcher .exe");
    pack_command->add_option("--config", pack.config, "INI file with [Launcher] and [Package]")->required();
    pack_command->add_option("--out", pack.out, "The launcher to write")->required();
    pack_command->add_option("--arch", pack.arch, "Stub to start from: x64 or x86")
        ->check(CLI::IsMember({"x64", "x86"}));
    pack_command->add_option("--stub", pack.stub, "Start from this stub instead of the one beside veltrix");
    pack_command->add_flag("--console", pack.console,
                           "A console launcher for command-line tools: output in the terminal, exit code to the caller");
    std::string inspected;
    bool json = false;
    CLI::App* inspect_command = app.add_subcommand("inspect", "Show what a launcher carries");
    inspect_command->add_option("launcher", inspected, "The launcher .exe")->required();
    inspect_command->add_flag("--json", json, "Print it as JSON, for scripts and CI");
    bool keys_json = false;
    CLI::App* keys_command = app.add_subcommand("keys", "List every [Launcher] key: kind, shipped value, meaning");
    keys_command->add_flag("--json", keys_json, "Print it as JSON");
    app.set_version_flag("--version", std::string("veltrix ") + VELTRIX_VERSION);
    std::vector<std::string> words = CommandLineArguments(argc, argv);
    std::vector<char*> pointers;
    for (std::string& word : words) pointers.push_back(&word[0]);
    CLI11_PARSE(app, static_cast<int>(pointers.size()), pointers.data());
    if (*pack_command) return Pack(pack);
    if (*keys_command) return Keys(keys_json);
    return Inspect(inspected, json);
}
