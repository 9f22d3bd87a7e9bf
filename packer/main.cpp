// veltrix: makes a configured launcher from a stub (pack) and shows what a
// launcher carries (inspect). Portable C++: no Windows SDK, compiler or Wine.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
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

std::string BaseName(const std::string& path) {
    std::size_t at = path.size();
    while (at > 0 && !IsPathSeparator(path[at - 1])) --at;
    return path.substr(at);
}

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

int Inspect(const std::string& path) {
    PeImage image;
    ResourceTree tree;
    std::string error;
    if (!LoadLauncher(path, &image, &tree, &error)) {
        std::cerr << "veltrix: " << error << "\n";
        return 1;
    }
    std::cout << "[Executable]\n";
    std::cout << "Architecture = " << (image.machine() == 0x8664 ? "x64" : image.machine() == 0x14C ? "x86" : "other")
              << "\n";
    std::cout << "Subsystem = " << (image.subsystem() == 3 ? "console" : image.subsystem() == 2 ? "GUI" : "other")
              << "\n\n";
    std::cout << "[Launcher]\n";
    for (const ConfigKey& key : kConfigKeys) {
        std::optional<std::string> value = GetString(tree, key.id);
        if (value && key.type == KeyType::Scrambled) {
            char decoded[kUnscrambleBufferSize];
            UnscrambleMainClass(value->c_str(), decoded);
            value = decoded;
        }
        std::cout << key.name << " = " << value.value_or("") << "\n";
    }
    // The runtime search in words, for whoever must make a runtime findable.
    std::cout << "\n[Runtime search]\n";
    const std::string order = GetString(tree, id::JvmSearchOrder).value_or("");
    for (const std::string& line : DescribeSearchOrder(order.c_str())) std::cout << line << "\n";
    if (order.empty()) std::cout << "(no method: no runtime can be found)\n";
    const std::string minimum = GetString(tree, id::MinJavaVersion).value_or("");
    std::cout << "Lowest Java release accepted from the registry and JAVA_HOME = "
              << RequiredJavaRelease(ParseHex(minimum.c_str())) << "\n";
    std::cout << "\n[Archives]\n";
    // Where the launcher extracts them: a user looking for the files needs
    // the stored (scrambled) text, not the class name.
    const std::optional<std::string> stored = GetString(tree, id::MainClass);
    std::cout << "Extraction folder = %TEMP%\\" << stored.value_or("") << "\n";
    const ResourceData* container = tree.Find(ResourceName::Id(rt::kRcData), ResourceName::Id(kArchiveContainerId));
    ContainerContents contents;
    std::string problem;
    const ContainerStatus status =
        container == nullptr ? ContainerStatus::Absent
                             : ReadContainer(container->bytes.data(), container->bytes.size(), &contents, &problem);
    if (status == ContainerStatus::Absent) std::cout << "(none)\n";
    if (status == ContainerStatus::Malformed) std::cout << "malformed container: " << problem << "\n";
    for (const ContainerEntry& e : contents.entries)
        std::cout << e.name << "  " << e.size << " bytes  " << FormatFileTime(e.last_write_time) << "\n";

    std::cout << "\n[Resources]\n";
    const ResourceData* splash = tree.Find(ResourceName::Id(rt::kBitmap), ResourceName::Id(kSplashBitmapId));
    std::cout << "Splash = ";
    if (splash != nullptr && splash->bytes.size() >= 16 && GetU32(splash->bytes, 0) >= 40)
        std::cout << "present, " << static_cast<std::int32_t>(GetU32(splash->bytes, 4)) << " x "
                  << static_cast<std::int32_t>(GetU32(splash->bytes, 8)) << ", " << GetU16(splash->bytes, 14)
                  << "-bit\n";
    else
        std::cout << (splash != nullptr ? "present\n" : "absent\n");
    const ResourceData* icon = tree.Find(ResourceName::Id(rt::kGroupIcon), ResourceName::String(kIconGroupName));
    std::cout << "Icon = ";
    if (icon != nullptr && icon->bytes.size() >= 6)
        std::cout << "present, " << GetU16(icon->bytes, 4) << " images\n";
    else
        std::cout << "absent\n";
    const ResourceData* version = tree.Find(ResourceName::Id(rt::kVersion), ResourceName::Id(1));
    std::cout << "Code page = " << (HasUtf8CodePage(tree) ? "UTF-8" : "the system's ANSI code page") << "\n";
    std::cout << "Version information = " << (version != nullptr ? "present" : "absent") << "\n";
    if (version != nullptr)
        for (const auto& [key, value] : ReadVersionStrings(version->bytes))
            std::cout << "  " << key << " = " << value << "\n";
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
    CLI::App* inspect_command = app.add_subcommand("inspect", "Show what a launcher carries");
    inspect_command->add_option("launcher", inspected, "The launcher .exe")->required();
    std::vector<std::string> words = CommandLineArguments(argc, argv);
    std::vector<char*> pointers;
    for (std::string& word : words) pointers.push_back(&word[0]);
    CLI11_PARSE(app, static_cast<int>(pointers.size()), pointers.data());
    if (*pack_command) return Pack(pack);
    return Inspect(inspected);
}
