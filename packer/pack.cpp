#include "pack.h"

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>

#include "archive/container.h"
#include "shared/text.h"
#include "inputs.h"
#include "launcher_resources.h"
#include "pack_config.h"
#include "pe_image.h"
#include "platform.h"
#include "resource_tree.h"
#include "runtime_input.h"
#include "shared/layout.h"
#include "shared/scramble.h"
#include "ui/scaled_image.h"
#include "zip_reader.h"

namespace veltrix::packer {

namespace {

/// An output stream's bytes into a C file, counted: the one way to write a
/// descriptor through a stream that every C++ library here has.
class FileWriter : public std::streambuf {
public:
    explicit FileWriter(std::FILE* file) : file_(file) {}
    ~FileWriter() override { Close(); }
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

    std::uint64_t written() const { return written_; }
    /// Closes the file; false when it was never open or a write failed.
    bool Close() {
        if (file_ == nullptr) return false;
        const bool closed = std::fclose(file_) == 0;
        file_ = nullptr;
        return closed;
    }

protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        const char byte = traits_type::to_char_type(c);
        return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
    }
    std::streamsize xsputn(const char* data, std::streamsize size) override {
        if (file_ == nullptr) return 0;
        // A megabyte at a time: a WebAssembly runtime copies each write
        // through a buffer of its size, and one of an archive's size costs
        // more than the write.
        std::size_t put = 0, left = static_cast<std::size_t>(size);
        while (left > 0) {
            const std::size_t chunk = std::min(left, kWriteChunk);
            const std::size_t done = std::fwrite(data + put, 1, chunk, file_);
            put += done;
            left -= done;
            if (done != chunk) break;
        }
        written_ += put;
        return static_cast<std::streamsize>(put);
    }
    int sync() override { return file_ != nullptr && std::fflush(file_) == 0 ? 0 : -1; }

private:
    static constexpr std::size_t kWriteChunk = std::size_t{1} << 20;
    std::FILE* file_;
    std::uint64_t written_ = 0;
};

/// An archive to pack: its facts, checked name and mapped bytes.
struct PackedArchive {
    std::string path, name;
    FileFacts facts;
    std::shared_ptr<const void> mapping;
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
};

/// What the steps hand on to each other.
struct PackJob {
    explicit PackJob(const PackOptions& o) : options(o) {}
    const PackOptions& options;
    PackConfig config;
    std::string stub;
    PeImage image;
    ResourceTree tree;
    std::vector<PackedArchive> archives;
    std::vector<Bytes> headers;  ///< the container's entry headers, pieces of the output
    PackedRuntime runtime;       ///< its frames are pieces of the output
    /// The SplashScreen-Image of the archive that holds MainClass, then its
    /// variants for scaled displays, shown when the config names no splash.
    std::vector<NamedImage> manifest_splash;
};

/// A refusal: its line on standard error, and the exit code to end with.
int Refuse(const std::string& line, int code = 1) {
    std::cerr << "veltrix: " << line << "\n";
    return code;
}

/// Checks one archive's path and name (against `names`, folded for case as
/// Windows folds them), then maps it. 0 or the exit code after a line.
int MapArchive(PackedArchive* archive, std::set<std::string>* names, std::uint64_t* total) {
    const std::string& path = archive->path;
    const std::string problem = InputProblem(path);
    if (!problem.empty() || !StatFile(path, &archive->facts))
        return Refuse(path + ": archive not found (" + problem + ")");
    archive->name = BaseName(path);
    const std::string& name = archive->name;
    const std::string windows_problem = WindowsNameProblem(name);
    if (!windows_problem.empty())
        return Refuse(path + ": Windows cannot create a file of this name (" + windows_problem + ")");
    std::string why;
    if (!IsPlainArchiveName(name, &why))
        return Refuse(path + ": the launcher would refuse this archive name (" + why + ")");
    // Windows file names ignore case: App.jar and app.jar are one file.
    std::string folded = name;
    for (char& c : folded) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (!names->insert(folded).second)
        return Refuse(path + ": another archive has the same name " + name +
                      " (Windows does not tell names apart by case)");
    if (archive->facts.size > 0xFFFFFFFFull) return Refuse(path + ": archive larger than 4 GiB");
    if (archive->facts.size == 0) return Refuse(path + ": the archive is empty (0 bytes); no jar is");
    *total += name.size() + 1 + 12 + archive->facts.size;
    // The container's own sizes and the resource section are 32-bit.
    if (*total > 0xFFFFFFFFull - 0x100000ull)
        return Refuse(path + ": the archives together exceed what a launcher can hold (4 GiB)");
    archive->mapping = MapFile(path, &archive->data, &archive->size);
    if (!archive->mapping) return Refuse(path + ": archive cannot be read (" + LastFailureWords() + ")");
    if (archive->size != archive->facts.size) return Refuse(path + ": archive changed while it was packed");
    return 0;
}

/// Step 1: the config (with --set over it), the stub and the archives, each
/// checked; the output must not be one of them. Each archive is mapped once:
/// the look into it and the container read the same mapping.
int ReadInputs(PackJob* job) {
    const PackOptions& options = job->options;
    std::string error;
    const std::string config_problem = InputProblem(options.config);
    if (!config_problem.empty()) return Refuse(options.config + ": cannot be read (" + config_problem + ")");
    if (!LoadPackConfig(options.config, &job->config, &error)) return Refuse(error);
    if (!options.defaults.empty()) {
        const std::string defaults_problem = InputProblem(options.defaults);
        if (!defaults_problem.empty()) return Refuse(options.defaults + ": cannot be read (" + defaults_problem + ")");
        PackConfig defaults;
        if (!LoadPackConfig(options.defaults, &defaults, &error)) return Refuse(error);
        FillDefaults(defaults, &job->config);
    }
    for (const std::string& setting : options.settings)
        if (!ApplySetting(setting, &job->config, &error)) return Refuse(error, 2);
    if (!options.runtime.empty()) job->config.runtime = options.runtime;
    if (!options.splash.empty()) {
        job->config.splash = options.splash;
        job->config.keep_stub_splash = false;
    }
    if (!options.icon.empty()) job->config.icon = options.icon;
    const PackConfig& config = job->config;
    // An embedded runtime needs a stub that can unpack it.
    job->stub = !options.stub.empty()
                    ? options.stub
                    : DirectoryOfSelf() + "/veltrix-" + options.arch + (config.runtime ? "-runtime" : "") +
                          (options.console ? "-console" : "") + ".exe";
    std::vector<std::pair<std::string, std::string>> inputs = {{"config", options.config}, {"stub", job->stub}};
    if (!options.defaults.empty()) inputs.emplace_back("defaults", options.defaults);
    for (const std::string& archive : config.archives) inputs.emplace_back("archive", archive);
    if (config.splash && !config.splash->empty()) inputs.emplace_back("splash", *config.splash);
    if (config.icon) inputs.emplace_back("icon", *config.icon);
    if (config.runtime) inputs.emplace_back("runtime", *config.runtime);
    if (!OutputIsSafe(options.out, inputs)) return 1;
    if (!LoadLauncher(job->stub, &job->image, &job->tree, &error)) return Refuse(error);
    std::set<std::string> names;
    std::uint64_t total = 4;
    for (const std::string& path : config.archives) {
        job->archives.push_back(PackedArchive{path, "", {}, nullptr, nullptr, 0});
        if (const int code = MapArchive(&job->archives.back(), &names, &total)) return code;
    }
    const std::string stub_arch = ArchitectureName(job->image);
    if (options.arch_given && stub_arch != options.arch)
        return Refuse(job->stub + ": is an " + stub_arch + " stub, but --arch says " + options.arch, 2);
    return 0;
}

/// Adds `image` to `images` as a variant for scaled displays when it is an
/// image the splash library shows and there is room; a warning otherwise.
void AddScaledVariant(const std::string& where, NamedImage image, std::vector<NamedImage>* images) {
    if (!IsJavaSplashImage(image.bytes))
        std::cerr << "veltrix: warning: " << where << ": no PNG, GIF or JPEG; not used for scaled displays\n";
    else if (const std::string problem = JavaSplashImageProblem(image.bytes); !problem.empty())
        std::cerr << "veltrix: warning: " << where << ": " << problem << "; not used for scaled displays\n";
    else if (images->size() > static_cast<std::size_t>(kJavaSplashVariants))
        std::cerr << "veltrix: warning: " << where << ": more than " << kJavaSplashVariants
                  << " scaled splash images; this one is left out\n";
    else
        images->push_back(std::move(image));
}

/// The SplashScreen-Image that `jar`'s manifest names, read from `archive`
/// into the job with its variants for scaled displays beside it in the jar
/// (named exactly, as java.exe looks them up); a warning when it names
/// nothing shown. Always 0.
int ReadManifestSplash(PackJob* job, const PackedArchive& archive, const JarFacts& jar) {
    if (!jar.splash_image) return 0;
    std::vector<ZipMember> members;
    if (!ReadZipDirectory(archive.data, archive.size, &members)) members.clear();
    const auto read = [&archive](const ZipMember& member) {
        const auto image = ReadZipMember(archive.data, archive.size, member, 64u << 20);
        return NamedImage{BaseName(member.name), image ? Bytes(image->begin(), image->end()) : Bytes()};
    };
    for (const ZipMember& member : members)
        if (member.name == *jar.splash_image) job->manifest_splash.push_back(read(member));
    if (job->manifest_splash.empty() || !IsJavaSplashImage(job->manifest_splash.front().bytes)) {
        std::cerr << "veltrix: warning: " << archive.name << ": its SplashScreen-Image " << *jar.splash_image
                  << " is no PNG, GIF or JPEG in it; no splash from it\n";
        job->manifest_splash.clear();
        return 0;
    }
    if (const std::string problem = JavaSplashImageProblem(job->manifest_splash.front().bytes); !problem.empty()) {
        std::cerr << "veltrix: warning: " << archive.name << ": its SplashScreen-Image " << *jar.splash_image << ": "
                  << problem << "; no splash from it\n";
        job->manifest_splash.clear();
        return 0;
    }
    for (const ZipMember& member : members)
        if (IsScaledImageName(*jar.splash_image, member.name, false))
            AddScaledVariant(archive.name + ": " + member.name, read(member), &job->manifest_splash);
    return 0;
}

/// What `java -jar` takes from the main jar's manifest besides its
/// Main-Class and splash, wherever the configuration sets nothing itself:
/// the packages it opens and exports to the class path, native access for
/// it, and the archive whose Launcher-Agent-Class starts before main.
void TakeManifestAccess(PackConfig* config, const PackedArchive& archive, const JarFacts& jar) {
    const auto take = [config](int key_id, const std::optional<std::string>& value) {
        if (value && !config->strings.count(key_id)) config->strings[key_id] = *value;
    };
    take(id::AddOpens, jar.add_opens);
    take(id::AddExports, jar.add_exports);
    // ALL-UNNAMED is the one value the attribute takes.
    if (jar.native_access && *jar.native_access == "ALL-UNNAMED") take(id::EnableNativeAccess, std::string("1"));
    if (jar.launcher_agent) take(id::LauncherAgentJar, archive.name);
}

/// The image file `path` for the runtime's splash library, then its
/// variants for scaled displays in its folder ("splash@2x.png"; letters in
/// either case, as Windows finds files, on any build host).
std::vector<NamedImage> ReadSplashFiles(const std::string& path, Bytes image) {
    const std::string name = BaseName(path);
    std::vector<NamedImage> images{{name, std::move(image)}};
    for (const std::string& file : ListArchives(path.substr(0, FileNameStart(path)) + "*@*")) {
        Bytes bytes;
        std::string why;
        if (IsScaledImageName(name, BaseName(file), true) && ReadInputFile(file, &bytes, &why))
            AddScaledVariant(file, {BaseName(file), std::move(bytes)}, &images);
    }
    return images;
}

/// Step 2: what the archives hold, read in place from their central
/// directories. The manifest's Main-Class stands in for an unset MainClass,
/// and a main class no archive holds is caught here rather than at the
/// first start.
int ResolveMainClass(PackJob* job) {
    PackConfig& config = job->config;
    bool every_jar_read = !job->archives.empty();
    std::set<std::string> archived_names;
    std::optional<std::string> manifest_main_class;
    std::string archive_list;
    std::vector<JarFacts> jars(job->archives.size());  // empty for one that is no jar
    for (std::size_t i = 0; i < job->archives.size(); ++i) {
        const PackedArchive& archive = job->archives[i];
        archive_list += (archive_list.empty() ? "" : ", ") + archive.name;
        JarFacts& jar = jars[i];
        if (!ReadJar(archive.data, archive.size, &jar)) {
            every_jar_read = false;
            continue;
        }
        archived_names.insert(jar.names.begin(), jar.names.end());
        if (!manifest_main_class && jar.main_class) manifest_main_class = jar.main_class;
    }
    if (!config.strings.count(id::MainClass) && manifest_main_class) {
        const std::string problem = CheckConfigValue("MainClass", *manifest_main_class);
        if (!problem.empty()) return Refuse("the archives' manifest: " + problem);
        config.strings[id::MainClass] = *manifest_main_class;
    }
    const auto main_class = config.strings.find(id::MainClass);
    if (main_class == config.strings.end() || !every_jar_read) return 0;  // BuildResources refuses the first
    std::string file = main_class->second;
    for (char& c : file) c = c == '.' ? '/' : c;
    if (archived_names.count(file + ".class")) {
        // As java.exe -jar shows the splash its jar's manifest names.
        for (std::size_t i = 0; i < jars.size(); ++i) {
            if (!jars[i].names.count(file + ".class")) continue;
            TakeManifestAccess(&config, job->archives[i], jars[i]);
            return ReadManifestSplash(job, job->archives[i], jars[i]);
        }
        return 0;
    }
    const auto class_path = config.strings.find(id::ClassPath);
    if (class_path == config.strings.end() || class_path->second.empty())
        return Refuse(job->options.config + ": MainClass " + main_class->second + " is in none of the archives (" +
                      archive_list + ") and no ClassPath is set");
    std::cerr << "veltrix: warning: MainClass " << main_class->second << " is in none of the archives (" << archive_list
              << "); ClassPath must supply it\n";
    return 0;
}

/// The container, written from the archives where they lie: each entry's
/// header is a small buffer of its own, each archive its mapping. Nothing
/// large is copied in memory.
void SetArchives(PackJob* job) {
    std::uint64_t latest = ~0ull;  // reproducible builds: no stored time after SOURCE_DATE_EPOCH
    if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH")) {
        char* end = nullptr;
        const unsigned long long seconds = std::strtoull(epoch, &end, 10);
        if (end != epoch && *end == '\0') latest = kUnixEpochTicks + seconds * 10000000ull;
    }
    const std::vector<PackedArchive>& archives = job->archives;
    job->headers.assign(archives.size(), Bytes());
    std::vector<ByteView> pieces;
    for (std::size_t i = 0; i < archives.size(); ++i) {
        const PackedArchive& archive = archives[i];
        Bytes& header = job->headers[i];
        if (i == 0) AppendContainerCount(&header, static_cast<std::uint32_t>(archives.size()));
        AppendContainerEntryHeader(&header, archive.name, std::min(archive.facts.filetime, latest),
                                   static_cast<std::uint32_t>(archive.size));
        pieces.emplace_back(header);
        pieces.emplace_back(archive.data, archive.size);
        // A jar is a zip file; anything else gives Java no classes.
        const std::uint8_t* data = archive.data;
        if (archive.size < 4 || data[0] != 'P' || data[1] != 'K' ||
            !((data[2] == 3 && data[3] == 4) || (data[2] == 5 && data[3] == 6)))
            std::cerr << "veltrix: warning: " << archive.path << ": not a zip file; Java finds no classes in it\n";
    }
    if (!archives.empty()) SetContainerPieces(&job->tree, std::move(pieces));
}

/// The splash and the icon the config names. The stub's picture is a
/// sample: an application shows a splash only when its config names one
/// (or keeps the stub's with "Splash = stub").
int SetPictures(PackJob* job) {
    const PackConfig& config = job->config;
    std::string error, why;
    if (!config.keep_stub_splash && (!config.splash || config.splash->empty())) RemoveSplash(&job->tree);
    // [Package] Splash wins over the manifest's, as -splash: does for java.exe.
    if (!config.keep_stub_splash && !config.splash && !job->manifest_splash.empty())
        SetJavaSplash(&job->tree, job->manifest_splash);
    if (!config.keep_stub_splash && config.splash && !config.splash->empty()) {
        Bytes bmp;
        if (!ReadInputFile(*config.splash, &bmp, &why))
            return Refuse(*config.splash + ": splash file not found (" + why + ")");
        if (IsJavaSplashImage(bmp)) {
            // Shown by the runtime's splash library, as java.exe shows it.
            if (const std::string problem = JavaSplashImageProblem(bmp); !problem.empty())
                return Refuse(*config.splash + ": " + problem);
            SetJavaSplash(&job->tree, ReadSplashFiles(*config.splash, std::move(bmp)));
        } else if (!SetSplash(&job->tree, bmp, &error)) {
            return Refuse(*config.splash + ": " + error);
        }
    }
    if (config.icon) {
        Bytes ico;
        if (!ReadInputFile(*config.icon, &ico, &why))
            return Refuse(*config.icon + ": icon file not found (" + why + ")");
        if (!SetIcon(&job->tree, ico, &error)) return Refuse(*config.icon + ": " + error);
    }
    return 0;
}

/// The search order that uses the embedded runtime: only it unless the
/// config orders otherwise, and never an order that leaves it out (or names
/// it without one); and the application's identity in the runtime cache.
int SetRuntimeKeys(PackJob* job) {
    PackConfig& config = job->config;
    const auto order = config.strings.find(id::JvmSearchOrder);
    const bool digit = order != config.strings.end() && order->second.find(kEmbeddedRuntimeDigit) != std::string::npos;
    if (!config.runtime) {
        if (digit)
            return Refuse(job->options.config + ": JvmSearchOrder holds " + kEmbeddedRuntimeDigit +
                          " (the embedded runtime), but no Runtime is set");
        return 0;
    }
    if (job->tree.Find(ResourceName::Id(rt::kRcData), ResourceName::Id(VX_RUNTIME_DECODER)) == nullptr)
        return Refuse(job->stub + ": this stub cannot unpack an embedded runtime; use a runtime stub (veltrix-" +
                      ArchitectureName(job->image) + "-runtime" + (job->image.subsystem() == 3 ? "-console" : "") +
                      ".exe)");
    if (order == config.strings.end())
        config.strings[id::JvmSearchOrder] = std::string(1, kEmbeddedRuntimeDigit);
    else if (!digit)
        return Refuse(job->options.config + ": JvmSearchOrder " + order->second + " leaves out " +
                      kEmbeddedRuntimeDigit + ", the embedded runtime; add it (last, to prefer an installed Java)");
    if (!config.strings.count(id::AppId)) {
        const std::string& product = config.version.product_name;
        const auto main_class = config.strings.find(id::MainClass);
        if (!product.empty())
            config.strings[id::AppId] = product;
        else if (main_class != config.strings.end())
            config.strings[id::AppId] = main_class->second;
    }
    return 0;
}

/// The embedded runtime, checked for this stub and compressed: the slow
/// step, so it comes after every other check.
int SetRuntime(PackJob* job) {
    const PackConfig& config = job->config;
    if (!config.runtime) return 0;
    RuntimeNeeds needs;
    needs.bits = ArchitectureName(job->image) == "x86" ? 32 : 64;
    const std::string min_text = ConfiguredText(config.strings, id::MinJavaVersion);
    needs.min_version = static_cast<std::uint32_t>(std::strtoul(min_text.c_str(), nullptr, 16));
    std::string error;
    if (!PackRuntime(*config.runtime, needs, &job->runtime, &error)) return Refuse(error);
    SetRuntimePieces(&job->tree, job->runtime.pieces);
    return 0;
}

/// Step 3: the string table, the container, the pictures, the code page and
/// the version information.
int BuildResources(PackJob* job) {
    const std::string service_problem = CheckServiceKeys(job->config.strings);
    if (!service_problem.empty()) return Refuse(job->options.config + ": " + service_problem);
    if (const int code = SetRuntimeKeys(job)) return code;
    const PackConfig& config = job->config;
    for (const auto& [id, value] : config.strings) {
        const std::string text = id == id::MainClass ? ScrambleMainClass(value) : value;
        std::u16string wide;
        if (!Utf8ToUtf16(text, &wide))
            return Refuse(job->options.config + ": " + FindKeyById(id)->name + " is not valid UTF-8");
        SetString(&job->tree, id, wide);
    }
    SetArchives(job);
    if (const int code = SetPictures(job)) return code;
    std::string error;
    if (config.utf8 && !SetUtf8CodePage(&job->tree, *config.utf8, &error)) return Refuse(job->stub + ": " + error);
    if (config.dpi_aware && !SetDpiAware(&job->tree, *config.dpi_aware, &error))
        return Refuse(job->stub + ": " + error);
    if (!config.version.empty()) {
        NameMap& versions = job->tree.types()[ResourceName::Id(rt::kVersion)];
        versions.clear();
        Bytes block = BuildVersionInfo(config.version);
        // Its length fields are 16-bit: a longer block would be read wrong.
        if (block.size() > 0xFFFF)
            return Refuse(job->options.config +
                          ": the version information is too long (its fields together must fit 65535 bytes)");
        versions[ResourceName::Id(1)][1033].bytes = std::move(block);
    }
    if (!config.strings.count(id::MainClass))
        return Refuse(job->options.config + ": MainClass is not set, and no archive's manifest names a Main-Class");
    return SetRuntime(job);
}

/// Step 4: the launcher, written under a temporary name and renamed at the
/// end, so that a failed or interrupted pack never leaves a half-written
/// launcher behind.
int WriteAtomically(PackJob* job) {
    const std::string& out = job->options.out;
    const ResourceSection resources = job->tree.Layout(job->image.ResourceRva());
    PeOutput output;
    std::string error;
    if (!job->image.WithResources(resources, &output, &error)) return Refuse(job->stub + ": " + error);
    // A name nobody can guess, created as a new file: a link planted at a
    // predictable name in a shared output folder cannot turn the write
    // towards another file.
    std::random_device random;
    const std::string temporary = out + ".tmp-" + std::to_string(ProcessId()) + "-" +
                                  HexText((std::uint64_t{random()} << 32) | random(), 16, false);
    std::uint64_t written = 0;
    std::string why;
    const int fd = CreateNewFile(temporary);
    if (fd < 0) {
        why = LastFailureWords();
    } else {
        RemoveOnInterrupt(temporary);
        FileWriter buffer(fdopen(fd, "wb"));  // closes fd
        std::ostream file(&buffer);
        if (!output.Write(file) || !file.flush() || !buffer.Close()) {
            why = "the disk may be full";
        } else {
            written = buffer.written();
        }
    }
    if (fd >= 0 && why.empty() && !MoveOver(temporary, out)) why = LastFailureWords();
    if (fd >= 0 && !why.empty()) std::remove(temporary.c_str());
    KeepOnInterrupt();
    if (!why.empty()) return Refuse(out + ": cannot be written (" + why + ")");
    std::cout << "veltrix: wrote " << out << " (" << ArchitectureName(job->image) << ", "
              << (job->image.subsystem() == 3 ? "console" : "GUI") << ", " << written << " bytes)\n";
    return 0;
}

}  // namespace

std::string ArchitectureOf(const std::string& arch) {
    static const std::map<std::string, std::string> kNames = {{"x64", "x64"}, {"amd64", "x64"}, {"x86_64", "x64"},
                                                              {"x86", "x86"}, {"i386", "x86"},  {"i686", "x86"}};
    const auto known = kNames.find(arch);
    return known == kNames.end() ? "" : known->second;
}

std::string ArchitectureProblem(const std::string& arch) {
    return "veltrix: --arch " + arch + ": use x64 (or amd64, x86_64) or x86 (or i386, i686)";
}

int Pack(const PackOptions& options) {
    PackJob job(options);
    for (int (*step)(PackJob*) : {ReadInputs, ResolveMainClass, BuildResources, WriteAtomically})
        if (const int code = step(&job)) return code;
    return 0;
}

}  // namespace veltrix::packer
