// veltrix: makes a configured launcher from a stub (pack) and shows what a
// launcher carries (inspect). Portable C++: no Windows SDK, compiler or Wine.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <algorithm>
#include <map>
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
#include "zip_reader.h"

namespace veltrix::packer {

namespace {

/// FILETIME ticks between 1601-01-01 and 1970-01-01.
constexpr std::uint64_t kUnixEpochTicks = 116444736000000000ull;

/// Why `path` cannot be used as an input file, in words ("no such file",
/// "is a folder", "permission denied"); empty when it is a plain file.
std::string InputProblem(const std::string& path) {
    FileFacts facts;
    if (!StatFile(path, &facts)) return LastFailureWords();
    if (facts.directory) return "is a folder, not a file";
    if (!facts.regular) return "is not a plain file";
    return "";
}

/// Reads a whole input file; false with `why` in words.
bool ReadFile(const std::string& path, Bytes* out, std::string* why) {
    *why = InputProblem(path);
    if (!why->empty()) return false;
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        *why = LastFailureWords();
        return false;
    }
    const std::streamoff size = in.tellg();
    out->resize(size > 0 ? static_cast<std::size_t>(size) : 0);
    in.seekg(0);
    if (size < 0 || (size > 0 && !in.read(reinterpret_cast<char*>(out->data()), size))) {
        *why = "cannot be read";
        return false;
    }
    return true;
}

std::string BaseName(const std::string& path) { return path.substr(FileNameStart(path)); }

/// Why Windows cannot create a file of this name, or empty: characters it
/// refuses, a device name (CON, NUL, COM1, ... with any extension), a
/// trailing dot or space.
std::string WindowsNameProblem(const std::string& name) {
    if (name.find_first_of("<>:\"|?*") != std::string::npos) return "it holds one of < > : \" | ? *";
    if (!name.empty() && (name.back() == '.' || name.back() == ' ')) return "it ends with a dot or a space";
    std::string stem = name.substr(0, name.find('.'));
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    for (char& c : stem) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (const char* device : kDevices)
        if (stem == device) return stem + " is a device name";
    if (stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) && stem[3] >= '1' &&
        stem[3] <= '9')
        return stem + " is a device name";
    return "";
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
    // Mapped, not read: only the headers and the resource tables are
    // touched, so a launcher carrying a large archive costs little memory.
    std::string why = InputProblem(path);
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::shared_ptr<const void> mapping;
    if (why.empty() && !(mapping = MapFile(path, &data, &size))) why = LastFailureWords();
    if (!why.empty()) {
        *error = path + ": cannot be read (" + why + ")";
        return false;
    }
    std::string problem;
    if (!image->Load(ByteView(data, size), mapping, &problem)) {
        *error = path + ": " + problem;
        return false;
    }
    std::uint32_t rva = 0;
    const ByteView section = image->ResourceBytes(&rva);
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

/// An archive to pack: its facts, checked name and mapped bytes.
struct PackedArchive {
    std::string name;
    FileFacts facts;
    std::shared_ptr<const void> mapping;
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
};

struct PackOptions {
    std::string config, out, arch = "x64", stub;
    bool console = false;
    bool arch_given = false;
    std::vector<std::string> settings;  ///< --set Key=Value, in order
};

/// The output may be written: not a folder, not read-only, and none of the
/// inputs under another name (a link, "sub/../app.ini"). False after a line.
bool OutputIsSafe(const std::string& out, const std::vector<std::pair<std::string, std::string>>& inputs) {
    FileFacts target;
    if (!StatFile(out, &target)) return true;  // a new file
    if (target.directory) {
        std::cerr << "veltrix: " << out << ": is a folder; --out names the launcher file to write\n";
        return false;
    }
    if (target.read_only) {
        std::cerr << "veltrix: " << out << ": is read-only; it is not replaced\n";
        return false;
    }
    for (const auto& [role, path] : inputs) {
        FileFacts input;
        if (StatFile(path, &input) && (input.volume != 0 || input.index != 0) && input.volume == target.volume &&
            input.index == target.index) {
            std::cerr << "veltrix: " << out << ": is the " << role << " (" << path
                      << "); packing would overwrite it\n";
            return false;
        }
    }
    return true;
}

int Pack(const PackOptions& options) {
    std::string error;
    PackConfig config;
    const std::string config_problem = InputProblem(options.config);
    if (!config_problem.empty()) {
        std::cerr << "veltrix: " << options.config << ": cannot be read (" << config_problem << ")\n";
        return 1;
    }
    if (!LoadPackConfig(options.config, &config, &error)) {
        std::cerr << "veltrix: " << error << "\n";
        return 1;
    }
    for (const std::string& setting : options.settings) {
        if (!ApplySetting(setting, &config, &error)) {
            std::cerr << "veltrix: " << error << "\n";
            return 2;
        }
    }
    const std::string stub =
        !options.stub.empty() ? options.stub
                              : DirectoryOfSelf() + "/veltrix-" + options.arch + (options.console ? "-console" : "") + ".exe";
    std::vector<std::pair<std::string, std::string>> inputs = {{"config", options.config}, {"stub", stub}};
    for (const std::string& archive : config.archives) inputs.emplace_back("archive", archive);
    if (config.splash && !config.splash->empty()) inputs.emplace_back("splash", *config.splash);
    if (config.icon) inputs.emplace_back("icon", *config.icon);
    if (!OutputIsSafe(options.out, inputs)) return 1;
    PeImage image;
    ResourceTree tree;
    if (!LoadLauncher(stub, &image, &tree, &error)) {
        std::cerr << "veltrix: " << error << "\n";
        return 1;
    }
    // Each archive is checked, then mapped once: the look into it below
    // and the container read the same mapping.
    std::set<std::string> names;
    std::vector<PackedArchive> archives(config.archives.size());
    std::uint64_t total = 4;
    for (std::size_t i = 0; i < config.archives.size(); ++i) {
        const std::string& path = config.archives[i];
        PackedArchive& archive = archives[i];
        const std::string problem = InputProblem(path);
        if (!problem.empty() || !StatFile(path, &archive.facts)) {
            std::cerr << "veltrix: " << path << ": archive not found (" << problem << ")\n";
            return 1;
        }
        archive.name = BaseName(path);
        const std::string& name = archive.name;
        std::string why;
        if (!IsPlainArchiveName(name, &why)) {
            std::cerr << "veltrix: " << path << ": the launcher would refuse this archive name (" << why << ")\n";
            return 1;
        }
        const std::string windows_problem = WindowsNameProblem(name);
        if (!windows_problem.empty()) {
            std::cerr << "veltrix: " << path << ": Windows cannot create a file of this name (" << windows_problem
                      << ")\n";
            return 1;
        }
        // Windows file names ignore case: App.jar and app.jar are one file.
        std::string folded = name;
        for (char& c : folded) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        if (!names.insert(folded).second) {
            std::cerr << "veltrix: " << path << ": another archive has the same name " << name
                      << " (Windows does not tell names apart by case)\n";
            return 1;
        }
        if (archive.facts.size > 0xFFFFFFFFull) {
            std::cerr << "veltrix: " << path << ": archive larger than 4 GiB\n";
            return 1;
        }
        total += name.size() + 1 + 12 + archive.facts.size;
        // The container's own sizes and the resource section are 32-bit.
        if (total > 0xFFFFFFFFull - 0x100000ull) {
            std::cerr << "veltrix: " << path << ": the archives together exceed what a launcher can hold (4 GiB)\n";
            return 1;
        }
        archive.mapping = MapFile(path, &archive.data, &archive.size);
        if (!archive.mapping) {
            std::cerr << "veltrix: " << path << ": archive cannot be read (" << LastFailureWords() << ")\n";
            return 1;
        }
        if (archive.size != archive.facts.size) {
            std::cerr << "veltrix: " << path << ": archive changed while it was packed\n";
            return 1;
        }
    }

    // What the archives hold, read in place from their central directories:
    // the manifest's Main-Class stands in for an unset MainClass, and a main
    // class no archive holds is caught here rather than at the first start.
    bool every_jar_read = !config.archives.empty();
    std::set<std::string> archived_names;
    std::optional<std::string> manifest_main_class;
    std::string archive_list;
    for (const PackedArchive& archive : archives) {
        archive_list += (archive_list.empty() ? "" : ", ") + archive.name;
        JarFacts jar;
        if (!ReadJar(archive.data, archive.size, &jar)) {
            every_jar_read = false;
            continue;
        }
        archived_names.insert(jar.names.begin(), jar.names.end());
        if (!manifest_main_class && jar.main_class) manifest_main_class = jar.main_class;
    }
    if (!config.strings.count(id::MainClass) && manifest_main_class) {
        const std::string problem = CheckConfigValue("MainClass", *manifest_main_class);
        if (!problem.empty()) {
            std::cerr << "veltrix: the archives' manifest: " << problem << "\n";
            return 1;
        }
        config.strings[id::MainClass] = *manifest_main_class;
    }
    const auto main_class = config.strings.find(id::MainClass);
    if (main_class != config.strings.end() && every_jar_read) {
        std::string file = main_class->second;
        for (char& c : file) c = c == '.' ? '/' : c;
        if (!archived_names.count(file + ".class")) {
            const bool class_path = config.strings.count(id::ClassPath) && !config.strings[id::ClassPath].empty();
            if (!class_path) {
                std::cerr << "veltrix: " << options.config << ": MainClass " << main_class->second
                          << " is in none of the archives (" << archive_list << ") and no ClassPath is set\n";
                return 1;
            }
            std::cerr << "veltrix: warning: MainClass " << main_class->second << " is in none of the archives ("
                      << archive_list << "); ClassPath must supply it\n";
        }
    }

    const std::string stub_arch = image.machine() == 0x8664 ? "x64" : image.machine() == 0x14C ? "x86" : "other";
    if (options.arch_given && stub_arch != options.arch) {
        std::cerr << "veltrix: " << stub << ": is an " << stub_arch << " stub, but --arch says " << options.arch
                  << "\n";
        return 2;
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

    // The container is written from the archives where they lie: each
    // entry's header is a small buffer of its own, each archive its mapping.
    // Nothing large is copied in memory.
    std::uint64_t latest = ~0ull;  // reproducible builds: no stored time after SOURCE_DATE_EPOCH
    if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH")) {
        char* end = nullptr;
        const unsigned long long seconds = std::strtoull(epoch, &end, 10);
        if (end != epoch && *end == '\0') latest = kUnixEpochTicks + seconds * 10000000ull;
    }
    std::vector<Bytes> headers(archives.size());
    std::vector<ByteView> pieces;
    for (std::size_t i = 0; i < archives.size(); ++i) {
        const PackedArchive& archive = archives[i];
        if (i == 0) AppendContainerCount(&headers[i], static_cast<std::uint32_t>(archives.size()));
        AppendContainerEntryHeader(&headers[i], archive.name, std::min(archive.facts.filetime, latest),
                                   static_cast<std::uint32_t>(archive.size));
        pieces.emplace_back(headers[i]);
        pieces.emplace_back(archive.data, archive.size);
        // A jar is a zip file; anything else gives Java no classes.
        const std::uint8_t* data = archive.data;
        if (archive.size < 4 || data[0] != 'P' || data[1] != 'K' ||
            !((data[2] == 3 && data[3] == 4) || (data[2] == 5 && data[3] == 6)))
            std::cerr << "veltrix: warning: " << config.archives[i] << ": not a zip file; Java finds no classes in it\n";
    }
    if (!archives.empty()) SetContainerPieces(&tree, std::move(pieces));

    // The stub's picture is a sample: an application shows a splash only
    // when its config names one (or keeps the stub's with "Splash = stub").
    if (!config.keep_stub_splash) {
        if (!config.splash || config.splash->empty()) {
            RemoveSplash(&tree);
        } else {
            Bytes bmp;
            std::string why;
            if (!ReadFile(*config.splash, &bmp, &why)) {
                std::cerr << "veltrix: " << *config.splash << ": splash file not found (" << why << ")\n";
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
        std::string why;
        if (!ReadFile(*config.icon, &ico, &why)) {
            std::cerr << "veltrix: " << *config.icon << ": icon file not found (" << why << ")\n";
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
        Bytes block = BuildVersionInfo(config.version);
        // Its length fields are 16-bit: a longer block would be read wrong.
        if (block.size() > 0xFFFF) {
            std::cerr << "veltrix: " << options.config
                      << ": the version information is too long (its fields together must fit 65535 bytes)\n";
            return 1;
        }
        versions[ResourceName::Id(1)][1033].bytes = std::move(block);
    }

    if (!config.strings.count(id::MainClass)) {
        std::cerr << "veltrix: " << options.config
                  << ": MainClass is not set, and no archive's manifest names a Main-Class\n";
        return 1;
    }
    const ResourceSection resources = tree.Layout(image.ResourceRva());
    PeOutput output;
    if (!image.WithResources(resources, &output, &error)) {
        std::cerr << "veltrix: " << stub << ": " << error << "\n";
        return 1;
    }
    // Written under a temporary name and renamed at the end: a failed pack
    // never leaves a half-written launcher behind.
    // An interrupt while writing removes the temporary file too.
    const std::string temporary = options.out + ".tmp-" + std::to_string(ProcessId());
    RemoveOnInterrupt(temporary);
    std::uint64_t written = 0;
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) {
            const std::string why = LastFailureWords();
            KeepOnInterrupt();
            std::cerr << "veltrix: " << options.out << ": cannot be written (" << why << ")\n";
            return 1;
        }
        if (!output.Write(out) || !out.flush()) {
            out.close();
            std::remove(temporary.c_str());
            KeepOnInterrupt();
            std::cerr << "veltrix: " << options.out << ": cannot be written (the disk may be full)\n";
            return 1;
        }
        written = static_cast<std::uint64_t>(out.tellp());
    }
    MakeExecutable(temporary);
    if (!MoveOver(temporary, options.out)) {
        const std::string why = LastFailureWords();
        std::remove(temporary.c_str());
        KeepOnInterrupt();
        std::cerr << "veltrix: " << options.out << ": cannot be written (" << why << ")\n";
        return 1;
    }
    KeepOnInterrupt();
    std::cout << "veltrix: wrote " << options.out << " (" << (image.machine() == 0x8664 ? "x64" : "x86") << ", "
              << (image.subsystem() == 3 ? "console" : "GUI") << ", " << written << " bytes)\n";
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

/// Text from a launcher as the terminal may show it: control characters
/// (C0, DEL and the C1 range, which terminals read as escape sequences)
/// are written as \r, \n, \t or \xNN / \u00NN, and a backslash before
/// one of those letters stays unambiguous as "\\". A crafted launcher then
/// cannot make inspect show anything but what it carries.
std::string Shown(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const unsigned char next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        static const char kHex[] = "0123456789abcdef";
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {
            out += "\\u00";
            out += kHex[next >> 4];
            out += kHex[next & 15];
            ++i;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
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
                             : ReadContainer(container->contents().data(), container->contents().size(), &contents, &problem);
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
    const ByteView picture = splash != nullptr ? splash->contents() : ByteView();
    if (picture.size() >= 16 && GetU32(picture, 0) >= 40)
        resources.push_back({"Splash", "present, " + std::to_string(static_cast<std::int32_t>(GetU32(picture, 4))) +
                                           " x " + std::to_string(static_cast<std::int32_t>(GetU32(picture, 8))) +
                                           ", " + std::to_string(GetU16(picture, 14)) + "-bit"});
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
                    std::cout << Shown(line.key) << " = " << Shown(line.value) << "\n";
                else if (!line.shown->empty())
                    std::cout << Shown(*line.shown) << "\n";
            }
            if (name == "Archives")
                for (const ContainerEntry& e : report.archives)
                    std::cout << Shown(e.name) << "  " << e.size << " bytes  " << FormatFileTime(e.last_write_time)
                              << "\n";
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
    pack_command->add_option("-c,--config", pack.config, "INI file with [Launcher] and [Package]")->required();
    pack_command->add_option("-o,--out", pack.out, "The launcher to write")->required();
    CLI::Option* arch =
        pack_command->add_option("--arch", pack.arch, "Stub to start from: x64 (amd64, x86_64) or x86 (i386, i686)");
    pack_command->add_option("--stub", pack.stub, "Start from this stub instead of the one beside veltrix");
    pack_command->add_flag("--console", pack.console,
                           "A console launcher for command-line tools: output in the terminal, exit code to the caller");
    pack_command->add_option("--set", pack.settings,
                             "Key=Value: set a [Launcher] key or a version field (Version, ProductName, ...) over "
                             "the config file; may be repeated");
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
    if (words.size() > 1 && words[1][0] != '-' && words[1] != "pack" && words[1] != "inspect" && words[1] != "keys") {
        std::cerr << "veltrix: unknown command " << words[1] << " (the commands are pack, inspect and keys)\n";
        return 2;
    }
    try {
        app.parse(static_cast<int>(pointers.size()), pointers.data());
    } catch (const CLI::Success& done) {
        return app.exit(done);  // --help, --version
    } catch (const CLI::ParseError& problem) {
        // A usage error is one line and exit code 2, as with other tools.
        std::cerr << "veltrix: " << problem.what() << " (veltrix --help lists what it takes)\n";
        return 2;
    }
    pack.arch_given = arch->count() > 0;
    static const std::map<std::string, std::string> kArchNames = {
        {"x64", "x64"}, {"amd64", "x64"}, {"x86_64", "x64"}, {"x86", "x86"}, {"i386", "x86"}, {"i686", "x86"}};
    const auto known = kArchNames.find(pack.arch);
    if (known == kArchNames.end()) {
        std::cerr << "veltrix: --arch " << pack.arch << ": use x64 (or amd64, x86_64) or x86 (or i386, i686)\n";
        return 2;
    }
    pack.arch = known->second;
    if (*pack_command) return Pack(pack);
    if (*keys_command) return Keys(keys_json);
    return Inspect(inspected, json);
}
