#include "runtime_input.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <random>
#include <set>

#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

#include "shared/text.h"
#include "content_digest.h"
#include "inputs.h"
#include "jvm/discovery.h"
#include "platform.h"
#include "zip_reader.h"

namespace veltrix::packer {

namespace {

/// Zstandard's strongest regular level: the runtime is packed once (its
/// frames are kept, see FrameCacheDirectory) and unpacked on every machine.
constexpr int kLevel = 19;
/// The most a runtime may unpack to. A Java runtime image is a few hundred
/// MB and a whole JDK under 1 GB; a zip that says more is refused before
/// anything is unpacked, so a hostile one never takes the memory it names.
constexpr std::uint64_t kMaxRuntimeBytes = 2ull << 30;
/// Files are compressed in pieces of this size, each a frame of its own, so
/// that every core works on one and a changed file costs only its pieces.
constexpr std::size_t kChunk = 16u << 20;

struct SourceFile {
    std::string path;    ///< '\\'-separated, inside the runtime
    std::string source;  ///< where it is read from (a folder's file)
    Bytes data;
};

ContentDigest Hash128(const void* data, std::size_t size) {
    return DigestPieces({ByteView(static_cast<const std::uint8_t*>(data), size)});
}

/// The bytes of a number, little-endian, as a piece to digest.
struct NumberBytes {
    explicit NumberBytes(std::uint64_t value) {
        for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
    ByteView view() const { return ByteView(bytes, sizeof bytes); }
    std::uint8_t bytes[8];
};

ByteView TextWithNul(const std::string& text) {
    return ByteView(reinterpret_cast<const std::uint8_t*>(text.c_str()), text.size() + 1);
}

/// The files below `root`, links to files followed; their bytes are read
/// later (ReadSources), only when the cache has no packed runtime for them.
bool ListFolder(const std::string& root, std::vector<SourceFile>* files, std::string* error) {
    std::vector<FolderFile> found;
    if (!ListFolderFiles(root, &found, error)) return false;
    for (FolderFile& file : found) files->push_back(SourceFile{std::move(file.name), std::move(file.path), {}});
    return true;
}

bool ReadSources(const std::string& root, std::vector<SourceFile>* files, std::string* error) {
    std::string why;
    for (SourceFile& file : *files)
        if (!ReadInputFile(file.source, &file.data, &why))
            return *error = root + ": " + file.source.substr(std::min(file.source.size(), root.size() + 1)) +
                            " cannot be read (" + why + ")",
                   false;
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
    if (MembersOverlap(data, size, members))
        return *error = path + ": its members share bytes (a zip bomb, not a runtime)", false;
    std::uint64_t declared = 0;
    for (const ZipMember& member : members) declared += member.unpacked;
    if (declared > kMaxRuntimeBytes)
        return *error = path + ": it would unpack to " + std::to_string(declared >> 20) + " MB, more than the " +
                        std::to_string(kMaxRuntimeBytes >> 20) + " MB a runtime may hold",
               false;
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
        files->push_back(SourceFile{name, path, Bytes(bytes->begin(), bytes->end())});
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
        const std::string folded = FoldedRuntimePath(file.path);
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
    const int bits = PeImageBits(jvm->data.data(), jvm->data.size());
    if (bits != needs.bits)
        return *error = path + ": " + jvm->path + " is " +
                        (bits == 0 ? std::string("no Windows DLL of a known machine")
                                   : "a " + std::to_string(bits) + "-bit DLL") +
                        "; this launcher is " + std::to_string(needs.bits) + "-bit",
               false;
    if (release_file == nullptr) return *error = path + ": has no release file to tell its Java version", false;
    release->assign(release_file->data.begin(), release_file->data.end());
    const std::string version = ReleaseValue(*release, "JAVA_VERSION");
    if (version.empty()) return *error = path + ": its release file gives no JAVA_VERSION", false;
    if (!JavaVersionPasses(version.c_str(), needs.min_version))
        return *error = path + ": is Java " + version + ", below MinJavaVersion (Java " +
                        std::to_string(RequiredJavaRelease(needs.min_version)) + ")",
               false;
    return true;
}

/// A file the cache keeps: its bytes, then XXH3-128 of them, so that a file
/// cut short or damaged is never taken.
bool ReadKept(const std::string& file, Bytes* bytes) {
    std::string why;
    if (file.empty() || !ReadInputFile(file, bytes, &why) || bytes->size() < 16) return false;
    const std::size_t size = bytes->size() - 16;
    const ContentDigest digest = Hash128(bytes->data(), size);
    if (std::memcmp(digest.data(), bytes->data() + size, 16) != 0) return false;
    bytes->resize(size);
    return true;
}

/// True when `frame` decodes to `size` bytes whose digest is `digest`, the
/// digest its cache name gives: a frame put in the cache by anyone else, or
/// for other bytes, is never taken for the ones named.
bool FrameHolds(const Bytes& frame, const ContentDigest& digest, std::size_t size) {
    const unsigned long long declared = ZSTD_getFrameContentSize(frame.data(), frame.size());
    if (declared != size) return false;
    Bytes decoded(size);
    const std::size_t got = ZSTD_decompress(decoded.data(), decoded.size(), frame.data(), frame.size());
    return !ZSTD_isError(got) && got == size && Hash128(decoded.data(), size) == digest;
}

/// True when every file of `image` decodes to the bytes of the file of the
/// same place in `files` and `digest` is the image's: a kept packed runtime
/// carries exactly what the sources hold, whatever its name says.
bool ImageHolds(const RuntimeImage& image, const std::vector<SourceFile>& files, const ContentDigest& digest) {
    if (image.files.size() != files.size() || std::memcmp(image.digest, digest.data(), digest.size()) != 0)
        return false;
    Bytes decoded;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const RuntimeFile& kept = image.files[i];
        if (kept.path != files[i].path || kept.size != files[i].data.size()) return false;
        decoded.resize(kept.size);
        const std::size_t got = ZSTD_decompress(decoded.data(), decoded.size(), kept.packed, kept.packed_size);
        // memcmp, not the vectors' ==: the WebAssembly packer runs as JVM
        // bytecode, where a byte loop inlined into this long function would
        // never be compiled.
        if (ZSTD_isError(got) || got != kept.size || std::memcmp(decoded.data(), files[i].data.data(), got) != 0)
            return false;
    }
    return true;
}

/// Keeps bytes for later packs: written under a name of its own, then
/// renamed, so that a reader never meets half a file.
void Keep(const std::string& file, const std::vector<ByteView>& pieces) {
    if (file.empty()) return;
    MakeFolders(file.substr(0, FileNameStart(file)));
    std::random_device random;
    const std::string temporary = file + ".tmp-" + std::to_string(ProcessId()) + "-" + std::to_string(random());
    const int fd = CreateNewFile(temporary);
    if (fd < 0) return;
    FILE* out = fdopen(fd, "wb");
    if (out == nullptr) return;
    bool wrote = true;
    for (const ByteView& piece : pieces)
        wrote = wrote && std::fwrite(piece.data(), 1, piece.size(), out) == piece.size();
    const ContentDigest trailer = DigestPieces(pieces);
    wrote = wrote && std::fwrite(trailer.data(), 1, trailer.size(), out) == trailer.size();
    if (std::fclose(out) != 0 || !wrote || !MoveOver(temporary, file)) std::remove(temporary.c_str());
}

/// Compresses every file, in pieces, on every core.
bool Compress(const std::vector<SourceFile>& files, const std::string& cache, std::vector<Bytes>* frames,
              std::string* error) {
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
            const std::uint8_t* data = files[job.file].data.data() + job.offset;
            const ContentDigest digest = Hash128(data, job.size);
            std::string name;
            if (!cache.empty()) {
                name = cache + "/frames/";
                for (unsigned char b : digest) name += HexText(b, 2, false);
                name += "-" + std::to_string(kLevel) + ".zst";
            }
            if (ReadKept(name, &job.frame) && FrameHolds(job.frame, digest, job.size)) continue;
            job.frame.resize(ZSTD_compressBound(job.size));
            const std::size_t got = ZSTD_compress2(context, job.frame.data(), job.frame.size(), data, job.size);
            if (ZSTD_isError(got)) {
                failed = true;
                break;
            }
            job.frame.resize(got);
            Keep(name, {ByteView(job.frame)});
        }
        ZSTD_freeCCtx(context);
    };
    RunOnAllCores(work);
    if (failed) return *error = "the runtime could not be compressed (out of memory?)", false;
    frames->assign(files.size(), Bytes());
    for (Job& job : jobs) (*frames)[job.file].insert((*frames)[job.file].end(), job.frame.begin(), job.frame.end());
    return true;
}

/// FrameCacheDirectory when it is a folder only this user may change (made
/// so when it is new); otherwise "" with a warning, and the pack goes on
/// without a cache: one that others can write could hand any pack their
/// frames.
std::string UsableCacheDirectory() {
    const std::string cache = FrameCacheDirectory();
    std::string why;
    if (cache.empty() || MakePrivateFolder(cache, &why)) return cache;
    std::cerr << "veltrix: warning: " << cache << ": " << why << "; packing without the cache\n";
    return std::string();
}

}  // namespace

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

namespace {

/// What names a runtime's packed form in the cache: the needs it was
/// checked against and every file's name, size, times and file id (the
/// change time moves with any write, and nobody can set it back). `known`
/// is false when a file could not be looked at: nothing is then kept.
ContentDigest SourceKey(const std::string& path, const FileFacts& facts, const std::vector<SourceFile>& files,
                        const RuntimeNeeds& needs, bool* known) {
    std::vector<NumberBytes> numbers = {NumberBytes(kRuntimeFormat * 1000u + kLevel),
                                        NumberBytes(static_cast<std::uint64_t>(needs.bits)),
                                        NumberBytes(needs.min_version)};
    std::vector<std::pair<const std::string*, FileFacts>> stated;
    *known = true;
    if (facts.directory) {
        for (const SourceFile& file : files) {
            FileFacts file_facts;
            *known = *known && StatFile(file.source, &file_facts);
            stated.emplace_back(&file.path, file_facts);
        }
    } else {
        stated.emplace_back(&path, facts);
    }
    numbers.reserve(numbers.size() + 5 * stated.size());
    std::vector<ByteView> key;
    for (const NumberBytes& n : numbers) key.push_back(n.view());
    for (const auto& [name, f] : stated) {
        key.push_back(TextWithNul(*name));
        for (std::uint64_t value : {f.size, f.filetime, f.changed, f.volume, f.index}) {
            numbers.emplace_back(value);
            key.push_back(numbers.back().view());
        }
    }
    return DigestPieces(key);
}

/// The digest of the files' names and content, which names the cache folder
/// on the user's machine: the same files give the same folder, whichever
/// launcher carries them. `unpacked` gets their total size.
ContentDigest FilesDigest(const std::vector<SourceFile>& files, std::uint64_t* unpacked) {
    std::vector<NumberBytes> sizes;
    sizes.reserve(files.size());
    std::vector<ByteView> content;
    *unpacked = 0;
    for (const SourceFile& file : files) {
        sizes.emplace_back(file.data.size());
        content.push_back(TextWithNul(file.path));
        content.push_back(sizes.back().view());
        content.emplace_back(file.data);
        *unpacked += file.data.size();
    }
    return DigestPieces(content);
}

/// The packed form kept in the cache, taken only when it decodes to exactly
/// these files: it spares the compression, never the reading.
bool TakeKept(const std::string& kept, const std::vector<SourceFile>& files, const ContentDigest& digest,
              PackedRuntime* packed) {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::string problem;
    std::shared_ptr<const void> mapping = MapFile(kept, &data, &size);
    if (mapping && size > 16 && std::memcmp(Hash128(data, size - 16).data(), data + size - 16, 16) == 0 &&
        ReadRuntimeImage(data, size - 16, &packed->image, &problem) && ImageHolds(packed->image, files, digest)) {
        packed->mapping = std::move(mapping);
        packed->pieces = {ByteView(data, size - 16)};
        return true;
    }
    packed->image = RuntimeImage{};
    return false;
}

}  // namespace

bool PackRuntime(const std::string& path, const RuntimeNeeds& needs, PackedRuntime* packed, std::string* error) {
    FileFacts facts;
    if (!StatFile(path, &facts)) return *error = path + ": runtime not found (" + LastFailureWords() + ")", false;
    std::vector<SourceFile> files;
    if (facts.directory && !ListFolder(path, &files, error)) return false;
    std::sort(files.begin(), files.end(), [](const SourceFile& a, const SourceFile& b) { return a.path < b.path; });
    *packed = PackedRuntime{};
    bool known = true;
    const ContentDigest source = SourceKey(path, facts, files, needs, &known);

    if (facts.directory ? !ReadSources(path, &files, error) : !ReadZip(path, &files, error)) return false;
    std::sort(files.begin(), files.end(), [](const SourceFile& a, const SourceFile& b) { return a.path < b.path; });
    std::string release;
    if (!CheckRuntime(path, files, needs, &release, error)) return false;
    std::uint64_t unpacked = 0;
    const ContentDigest digest = FilesDigest(files, &unpacked);

    const std::string cache = UsableCacheDirectory();
    std::string kept;
    if (!cache.empty() && known) {
        kept = cache + "/runtimes/";
        for (std::uint8_t b : source) kept += HexText(b, 2, false);
        kept += ".vxrt";
    }
    if (!kept.empty() && TakeKept(kept, files, digest, packed)) return true;

    RuntimeImage& image = packed->image;
    std::copy(digest.begin(), digest.end(), image.digest);
    image.unpacked_size = unpacked;
    image.info = release;
    std::vector<Bytes> frames;
    if (!Compress(files, cache, &frames, error)) return false;
    for (std::size_t i = 0; i < files.size(); ++i)
        image.files.push_back(RuntimeFile{files[i].path, files[i].data.size(), frames[i].size(), nullptr});
    packed->owned.push_back(WriteRuntimeHeader(image));
    for (Bytes& frame : frames) packed->owned.push_back(std::move(frame));
    for (const Bytes& piece : packed->owned) packed->pieces.emplace_back(piece);

    // What the launcher will read, read back the launcher's way.
    Bytes whole;
    for (const ByteView& piece : packed->pieces) whole.insert(whole.end(), piece.data(), piece.data() + piece.size());
    RuntimeImage check;
    std::string problem;
    if (!ReadRuntimeImage(whole.data(), whole.size(), &check, &problem)) return *error = path + ": " + problem, false;
    Keep(kept, packed->pieces);
    return true;
}

}  // namespace veltrix::packer
