#include "runtime_input.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <system_error>

#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>
#define XXH_INLINE_ALL
#include <xxhash.h>

#include "config/text.h"
#include "jvm/discovery.h"
#include "platform.h"
#include "zip_reader.h"

namespace veltrix::packer {

namespace fs = std::filesystem;

namespace {

/// Zstandard's strongest regular level: the runtime is packed once (its
/// frames are kept, see FrameCacheDirectory) and unpacked on every machine.
constexpr int kLevel = 19;
/// Files are compressed in pieces of this size, each a frame of its own, so
/// that every core works on one and a changed file costs only its pieces.
constexpr std::size_t kChunk = 16u << 20;

struct SourceFile {
    std::string path;  ///< '\'-separated
    std::string data;
};

using Digest = std::array<unsigned char, 16>;

Digest Hash128(const void* data, std::size_t size) {
    const XXH128_hash_t hash = XXH3_128bits(data, size);
    Digest digest{};
    for (int i = 0; i < 8; ++i) {
        digest[i] = static_cast<unsigned char>(hash.low64 >> (8 * i));
        digest[8 + i] = static_cast<unsigned char>(hash.high64 >> (8 * i));
    }
    return digest;
}

std::string Folded(std::string text) {
    for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return text;
}

bool ReadWholeFile(const fs::path& path, std::string* data) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0) return false;
    in.seekg(0);
    data->assign(static_cast<std::size_t>(size), '\0');
    return static_cast<bool>(in.read(&(*data)[0], size)) || size == 0;
}

/// The files below `root`, links to files followed.
bool ReadFolder(const std::string& root, std::vector<SourceFile>* files, std::string* error) {
    std::error_code code;
    const fs::path base = fs::u8path(root);
    fs::recursive_directory_iterator it(base, code), end;
    for (; !code && it != end; it.increment(code)) {
        const fs::directory_entry& entry = *it;
        const std::string relative = entry.path().lexically_relative(base).u8string();
        std::string name = relative;
        std::replace(name.begin(), name.end(), '/', '\\');
        std::error_code status_code;
        const fs::file_status target = fs::status(entry.path(), status_code);
        if (entry.is_symlink(status_code)) {
            if (!fs::exists(target)) return *error = root + ": " + relative + " is a link that leads nowhere", false;
            if (fs::is_directory(target))
                return *error = root + ": " + relative + " is a link to a folder; copy the folder in its place", false;
        }
        if (fs::is_directory(target)) continue;
        if (!fs::is_regular_file(target))
            return *error = root + ": " + relative + " is neither a file nor a folder", false;
        SourceFile file{name, {}};
        if (!ReadWholeFile(entry.path(), &file.data)) return *error = root + ": " + relative + " cannot be read", false;
        files->push_back(std::move(file));
    }
    if (code) return *error = root + ": cannot be read (" + code.message() + ")", false;
    return true;
}

/// The members of a .zip; a single top folder holding everything is the
/// runtime's own folder and is left out of the names.
bool ReadZip(const std::string& path, std::vector<SourceFile>* files, std::string* error) {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    const std::shared_ptr<const void> mapping = MapFile(path, &data, &size);
    if (!mapping) return *error = path + ": cannot be read (" + LastFailureWords() + ")", false;
    std::vector<ZipMember> members;
    if (!ReadZipDirectory(data, size, &members))
        return *error = path + ": not a zip file this packer can read (damaged, or ZIP64)", false;
    std::set<std::string> tops;
    for (const ZipMember& member : members) {
        const std::size_t slash = member.name.find('/');
        tops.insert(slash == std::string::npos ? std::string() : member.name.substr(0, slash + 1));
    }
    const std::string strip = tops.size() == 1 ? *tops.begin() : std::string();
    for (const ZipMember& member : members) {
        if (!member.name.empty() && member.name.back() == '/') continue;  // a folder
        const std::optional<std::string> bytes = ReadZipMember(data, size, member, 0xFFFFFFFFu);
        if (!bytes) return *error = path + ": " + member.name + " cannot be unpacked (the zip file is damaged)", false;
        std::string name = member.name.substr(strip.size());
        std::replace(name.begin(), name.end(), '/', '\\');
        files->push_back(SourceFile{name, *bytes});
    }
    return true;
}

/// The checks a runtime must pass for this launcher.
bool CheckRuntime(const std::string& path, const std::vector<SourceFile>& files, const RuntimeNeeds& needs,
                  std::string* release, std::string* error) {
    std::set<std::string> names;
    const SourceFile* jvm = nullptr;
    const SourceFile* release_file = nullptr;
    for (const SourceFile& file : files) {
        const std::string problem = RuntimePathProblem(file.path);
        if (!problem.empty())
            return *error = path + ": \"" + file.path + "\" cannot be unpacked (" + problem + ")", false;
        const std::string folded = Folded(file.path);
        if (!names.insert(folded).second)
            return *error = path + ": \"" + file.path +
                            "\" is there twice for Windows, which does not tell names apart by case",
                   false;
        if (jvm == nullptr && (folded == "bin\\server\\jvm.dll" || folded == "bin\\client\\jvm.dll")) jvm = &file;
        if (folded == "release") release_file = &file;
    }
    if (files.empty()) return *error = path + ": holds no files; name a Java runtime's folder", false;
    if (jvm == nullptr)
        return *error = path + ": no bin\\server\\jvm.dll or bin\\client\\jvm.dll; is it a Java runtime image?", false;
    const int bits = PeImageBits(reinterpret_cast<const unsigned char*>(jvm->data.data()), jvm->data.size());
    if (bits != needs.bits)
        return *error = path + ": " + jvm->path + " is " +
                        (bits == 0 ? std::string("no Windows DLL of a known machine")
                                   : "a " + std::to_string(bits) + "-bit DLL") +
                        "; this launcher is " + std::to_string(needs.bits) + "-bit",
               false;
    if (release_file == nullptr) return *error = path + ": has no release file to tell its Java version", false;
    *release = release_file->data;
    const std::string version = ReleaseValue(*release, "JAVA_VERSION");
    if (version.empty()) return *error = path + ": its release file gives no JAVA_VERSION", false;
    if (!JavaVersionPasses(version.c_str(), needs.min_version))
        return *error = path + ": is Java " + version + ", below MinJavaVersion (Java " +
                        std::to_string(RequiredJavaRelease(needs.min_version)) + ")",
               false;
    return true;
}

/// A frame kept by an earlier pack, when it still unpacks to these bytes.
bool CachedFrame(const std::string& file, std::size_t size, const Digest& digest, Bytes* frame) {
    std::string stored;
    if (file.empty() || !ReadWholeFile(fs::u8path(file), &stored)) return false;
    if (ZSTD_getFrameContentSize(stored.data(), stored.size()) != size) return false;
    std::string unpacked(size, '\0');
    const std::size_t got = ZSTD_decompress(&unpacked[0], size, stored.data(), stored.size());
    if (ZSTD_isError(got) || got != size || Hash128(unpacked.data(), size) != digest) return false;
    frame->assign(stored.begin(), stored.end());
    return true;
}

/// Keeps a frame for later packs: written under a name of its own, then
/// renamed, so that a reader never meets half a frame.
void KeepFrame(const std::string& file, const Bytes& frame) {
    if (file.empty()) return;
    std::error_code code;
    fs::create_directories(fs::u8path(file).parent_path(), code);
    std::random_device random;
    const std::string temporary = file + ".tmp-" + std::to_string(ProcessId()) + "-" + std::to_string(random());
    const int fd = CreateNewFile(temporary);
    if (fd < 0) return;
    FILE* out = fdopen(fd, "wb");
    if (out == nullptr) return;
    const bool wrote = std::fwrite(frame.data(), 1, frame.size(), out) == frame.size();
    if (std::fclose(out) != 0 || !wrote || !MoveOver(temporary, file)) std::remove(temporary.c_str());
}

/// Compresses every file, in pieces, on every core.
bool Compress(const std::vector<SourceFile>& files, std::vector<Bytes>* frames, std::string* error) {
    struct Job {
        std::size_t file, offset, size;
        Bytes frame;
    };
    std::vector<Job> jobs;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::size_t size = files[i].data.size();
        for (std::size_t offset = 0; offset == 0 || offset < size; offset += kChunk)
            jobs.push_back(Job{i, offset, std::min(kChunk, size - offset), {}});
    }
    const std::string cache = FrameCacheDirectory();
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    auto work = [&]() {
        ZSTD_CCtx* context = ZSTD_createCCtx();
        if (context == nullptr) {
            failed = true;
            return;
        }
        ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, kLevel);
        ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, 1);
        for (std::size_t at = next++; at < jobs.size() && !failed; at = next++) {
            Job& job = jobs[at];
            const char* data = files[job.file].data.data() + job.offset;
            const Digest digest = Hash128(data, job.size);
            std::string name;
            if (!cache.empty()) {
                name = cache + "/frames/";
                for (unsigned char b : digest) name += HexText(b, 2, false);
                name += "-" + std::to_string(kLevel) + ".zst";
            }
            if (CachedFrame(name, job.size, digest, &job.frame)) continue;
            job.frame.resize(ZSTD_compressBound(job.size));
            const std::size_t got = ZSTD_compress2(context, job.frame.data(), job.frame.size(), data, job.size);
            if (ZSTD_isError(got)) {
                failed = true;
                break;
            }
            job.frame.resize(got);
            KeepFrame(name, job.frame);
        }
        ZSTD_freeCCtx(context);
    };
    RunOnAllCores(work);
    if (failed) return *error = "the runtime could not be compressed (out of memory?)", false;
    frames->assign(files.size(), Bytes());
    for (Job& job : jobs) (*frames)[job.file].insert((*frames)[job.file].end(), job.frame.begin(), job.frame.end());
    return true;
}

}  // namespace

std::vector<ByteView> PackedRuntime::Pieces() const {
    std::vector<ByteView> pieces = {ByteView(header)};
    for (const Bytes& frame : frames) pieces.emplace_back(frame);
    return pieces;
}

std::string FrameCacheDirectory() {
#ifdef _WIN32
    const char* local = std::getenv("LOCALAPPDATA");
    return local != nullptr && *local != '\0' ? std::string(local) + "\\Veltrix\\packer" : std::string();
#else
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    if (xdg != nullptr && *xdg == '/') return std::string(xdg) + "/veltrix";
    const char* home = std::getenv("HOME");
    return home != nullptr && *home == '/' ? std::string(home) + "/.cache/veltrix" : std::string();
#endif
}

bool PackRuntime(const std::string& path, const RuntimeNeeds& needs, PackedRuntime* packed, std::string* error) {
    FileFacts facts;
    if (!StatFile(path, &facts)) return *error = path + ": runtime not found (" + LastFailureWords() + ")", false;
    std::vector<SourceFile> files;
    if (facts.directory ? !ReadFolder(path, &files, error) : !ReadZip(path, &files, error)) return false;
    std::sort(files.begin(), files.end(), [](const SourceFile& a, const SourceFile& b) { return a.path < b.path; });
    std::string release;
    if (!CheckRuntime(path, files, needs, &release, error)) return false;

    // The digest names the cache folder on the user's machine: the same
    // files give the same folder, whichever launcher carries them.
    XXH3_state_t state;
    XXH3_INITSTATE(&state);
    XXH3_128bits_reset(&state);
    RuntimeImage& image = packed->image;
    image = RuntimeImage{};
    for (const SourceFile& file : files) {
        unsigned char size[8];
        for (int i = 0; i < 8; ++i) size[i] = static_cast<unsigned char>(file.data.size() >> (8 * i));
        XXH3_128bits_update(&state, file.path.c_str(), file.path.size() + 1);
        XXH3_128bits_update(&state, size, sizeof size);
        XXH3_128bits_update(&state, file.data.data(), file.data.size());
        image.unpacked_size += file.data.size();
    }
    const XXH128_hash_t hash = XXH3_128bits_digest(&state);
    for (int i = 0; i < 8; ++i) {
        image.digest[i] = static_cast<unsigned char>(hash.low64 >> (8 * i));
        image.digest[8 + i] = static_cast<unsigned char>(hash.high64 >> (8 * i));
    }
    image.info = release;
    if (!Compress(files, &packed->frames, error)) return false;
    for (std::size_t i = 0; i < files.size(); ++i)
        image.files.push_back(RuntimeFile{files[i].path, files[i].data.size(), packed->frames[i].size(), nullptr});
    packed->header = WriteRuntimeHeader(image);

    // What the launcher will read, read back the launcher's way.
    Bytes whole(packed->header);
    for (const Bytes& frame : packed->frames) whole.insert(whole.end(), frame.begin(), frame.end());
    RuntimeImage check;
    std::string problem;
    if (!ReadRuntimeImage(whole.data(), whole.size(), &check, &problem)) return *error = path + ": " + problem, false;
    return true;
}

}  // namespace veltrix::packer
