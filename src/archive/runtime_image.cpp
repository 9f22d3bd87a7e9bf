/*
 * Decodes and encodes the layout of an embedded Java runtime and decides which cached runtimes are
 * still kept, working on memory alone and touching no file. ReadRuntimeImage turns the bytes into
 * a RuntimeImage, from which RuntimeFolders and MissingRuntimeFile then answer what to create and
 * what is absent. WriteRuntimeHeader is its mirror, so the order and width of the fields must
 * change in both together. An application's record goes from ParseRuntimeRecord through RecordUse
 * to RuntimeRecordText, and UnkeptRuntimes weighs such records against the folders present. Paths
 * are compared in the form FoldedRuntimePath gives them.
 */
#include "archive/runtime_image.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "archive/container.h"
#include "shared/text.h"

namespace veltrix {

namespace {

/// Reads little-endian numbers, each checked against the end.
class Reader {
public:
    Reader(const unsigned char* data, std::size_t size) : at_(data), end_(data + size) {}
    bool Take(std::size_t n, const unsigned char** bytes) {
        // Comparing with what is left, instead of advancing first, keeps a huge `n` from carrying
        // the pointer past the end. A refused Take moves nothing.
        if (static_cast<std::size_t>(end_ - at_) < n) return false;
        *bytes = at_;
        at_ += n;
        return true;
    }
    template <typename T>
    bool Number(T* value) {
        const unsigned char* p = nullptr;
        if (!Take(sizeof(T), &p)) return false;
        *value = 0;
        // Built byte by byte, so neither the data's alignment nor the machine's byte order
        // matters: 34 12 (hex) reads as 0x1234.
        for (std::size_t i = 0; i < sizeof(T); ++i) *value |= static_cast<T>(static_cast<T>(p[i]) << (8 * i));
        return true;
    }
    std::size_t left() const { return static_cast<std::size_t>(end_ - at_); }
    const unsigned char* at() const { return at_; }

private:
    const unsigned char* at_;
    const unsigned char* end_;
};

// The argument's type decides how many bytes are written, which is why sizes and counts are cast
// to a fixed width before the call.
template <typename T>
void Put(std::vector<unsigned char>* out, T value) {
    for (std::size_t i = 0; i < sizeof(T); ++i) out->push_back(static_cast<unsigned char>(value >> (8 * i)));
}

}  // namespace

// Folds ASCII letters only and leaves other bytes alone: "Lib/Modules" becomes "lib\modules".
std::string FoldedRuntimePath(std::string path) {
    for (char& c : path) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c == '/') c = '\\';
    }
    return path;
}

std::string RuntimePathProblem(const std::string& path) {
    if (path.empty()) return "empty name";
    std::size_t start = 0;
    while (true) {
        const std::size_t end = path.find_first_of("\\/", start);
        const std::string part = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // A leading separator gives an empty first part ("\lib"); a doubled or trailing one gives
        // an empty later part ("lib\\x", "lib\").
        if (part.empty()) return start == 0 ? "an absolute path" : "an empty folder name";
        if (part == "." || part == "..") return "it holds \"" + part + "\"";
        if (part.find(':') != std::string::npos) return "it holds a drive colon";
        for (unsigned char c : part)
            if (c < 0x20 || c == 0x7F) return "it holds a control character";
        const std::string windows = WindowsNameProblem(part);
        if (!windows.empty()) return windows;
        if (end == std::string::npos) return "";
        start = end + 1;
    }
}

// The packed bytes are not copied: each file's `packed` points into `data`, which must outlive the
// image. After false the image may be partly filled and is not to be used.
bool ReadRuntimeImage(const void* data, std::size_t size, RuntimeImage* image, std::string* problem) {
    *image = RuntimeImage{};
    Reader in(static_cast<const unsigned char*>(data), size);
    const unsigned char* bytes = nullptr;
    std::uint32_t format = 0, info_length = 0, count = 0;
    if (!in.Take(4, &bytes) || std::memcmp(bytes, "VXRT", 4) != 0) {
        *problem = "not an embedded runtime";
        return false;
    }
    if (!in.Number(&format) || format != kRuntimeFormat) {
        *problem = "a runtime format this launcher does not know";
        return false;
    }
    const unsigned char* digest = nullptr;
    if (!in.Take(kRuntimeDigestBytes, &digest) || !in.Number(&image->unpacked_size) || !in.Number(&info_length) ||
        !in.Take(info_length, &bytes)) {
        *problem = "the runtime's header is cut short";
        return false;
    }
    std::memcpy(image->digest, digest, kRuntimeDigestBytes);
    image->info.assign(reinterpret_cast<const char*>(bytes), info_length);
    // An entry takes at least 18 bytes even with an empty path: two for the length, the rest for
    // its two sizes. With 180 bytes left, a count above 10 is refused here, before reserve could
    // ask for memory the data cannot justify.
    if (!in.Number(&count) || count > in.left() / 18) {
        *problem = "the runtime's file list is cut short";
        return false;
    }
    std::set<std::string> seen, folders;
    std::uint64_t total = 0;
    image->files.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        RuntimeFile file;
        std::uint16_t length = 0;
        if (!in.Number(&length) || !in.Take(length, &bytes) || !in.Number(&file.size) ||
            !in.Number(&file.packed_size)) {
            *problem = "the runtime's file list is cut short";
            return false;
        }
        file.path.assign(reinterpret_cast<const char*>(bytes), length);
        const std::string why = RuntimePathProblem(file.path);
        if (!why.empty()) {
            *problem = "runtime file \"" + file.path + "\": " + why;
            return false;
        }
        const std::string folded = FoldedRuntimePath(file.path);
        if (!seen.insert(folded).second) {
            *problem = "runtime file \"" + file.path + "\" is listed twice";
            return false;
        }
        // Collects each parent folder: "lib\server\jvm.dll" adds "lib" and "lib\server".
        for (std::size_t slash = folded.find('\\'); slash != std::string::npos; slash = folded.find('\\', slash + 1))
            folders.insert(folded.substr(0, slash));
        total += file.size;
        image->files.push_back(std::move(file));
    }
    // Checked after the whole list is read, since the file "lib" may come before or after
    // "lib\modules".
    for (const std::string& folder : folders) {
        if (seen.count(folder)) {
            *problem = "runtime file \"" + folder + "\" is also a folder";
            return false;
        }
    }
    if (total != image->unpacked_size) {
        *problem = "the runtime's sizes do not add up";
        return false;
    }
    for (RuntimeFile& file : image->files) {
        // The packed data follows the list in the same order, with no offsets stored. The size is
        // compared before the cast, so narrowing it cannot hide a value that is too large.
        if (file.packed_size == 0 || file.packed_size > in.left() ||
            !in.Take(static_cast<std::size_t>(file.packed_size), &file.packed)) {
            *problem = "runtime file \"" + file.path + "\" is cut short";
            return false;
        }
    }
    return true;
}

// Ends where the packed data begins; that data must follow in the order of `files`.
// `unpacked_size` is written as given, and ReadRuntimeImage refuses an image where it is not the
// sum of the file sizes.
std::vector<unsigned char> WriteRuntimeHeader(const RuntimeImage& image) {
    std::vector<unsigned char> out = {'V', 'X', 'R', 'T'};
    Put(&out, kRuntimeFormat);
    out.insert(out.end(), image.digest, image.digest + kRuntimeDigestBytes);
    Put(&out, image.unpacked_size);
    Put(&out, static_cast<std::uint32_t>(image.info.size()));
    out.insert(out.end(), image.info.begin(), image.info.end());
    Put(&out, static_cast<std::uint32_t>(image.files.size()));
    for (const RuntimeFile& file : image.files) {
        Put(&out, static_cast<std::uint16_t>(file.path.size()));
        out.insert(out.end(), file.path.begin(), file.path.end());
        Put(&out, file.size);
        Put(&out, file.packed_size);
    }
    return out;
}

std::string RuntimeDigestText(const unsigned char* digest) {
    std::string text;
    for (std::size_t i = 0; i < kRuntimeDigestBytes; ++i) text += HexText(digest[i], 2, false);
    return text;
}

std::string ReleaseValue(const std::string& release, const std::string& name) {
    std::size_t at = 0;
    while (at < release.size()) {
        std::size_t end = release.find('\n', at);
        if (end == std::string::npos) end = release.size();
        std::string line = release.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Including the "=" makes the whole key match: JAVA_VERSION does not pick up a
        // JAVA_VERSION_DATE line. The first match wins.
        if (line.compare(0, name.size() + 1, name + "=") != 0) continue;
        std::string value = line.substr(name.size() + 1);
        // Quotes go only as a pair, so "17" in quotes gives 17 and a lone quote stays.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        return value;
    }
    return "";
}

std::vector<std::string> RuntimeFolders(const RuntimeImage& image) {
    std::vector<std::string> folders;
    std::set<std::string> seen;
    for (const RuntimeFile& file : image.files) {
        for (std::size_t slash = file.path.find('\\'); slash != std::string::npos;
             slash = file.path.find('\\', slash + 1)) {
            const std::string folder = file.path.substr(0, slash);
            // Folders that differ only in case are listed once, in the spelling met first.
            if (seen.insert(FoldedRuntimePath(folder)).second) folders.push_back(folder);
        }
    }
    return folders;  // a parent always comes before its children: it is a prefix met first
}

// Returns the first file that is absent or has another size, in the image's own spelling, or an
// empty string when none is. Extra files in `found` do not matter, and contents are not compared.
std::string MissingRuntimeFile(const RuntimeImage& image, std::vector<FoundFile> found) {
    for (FoundFile& file : found) file.path = FoldedRuntimePath(file.path);
    std::sort(found.begin(), found.end(), [](const FoundFile& a, const FoundFile& b) { return a.path < b.path; });
    for (const RuntimeFile& file : image.files) {
        const std::string folded = FoldedRuntimePath(file.path);
        const auto at = std::lower_bound(found.begin(), found.end(), folded,
                                         [](const FoundFile& a, const std::string& b) { return a.path < b; });
        // lower_bound stops at the first path not below the one sought, which may be a different
        // file, hence the second comparison.
        if (at == found.end() || at->path != folded || at->size != file.size) return file.path;
    }
    return "";
}

RuntimeRecord ParseRuntimeRecord(const std::string& text) {
    RuntimeRecord record;
    std::string* fields[2] = {&record.current, &record.previous};
    std::size_t at = 0;
    for (std::string* field : fields) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // A line that is no runtime folder name leaves its field empty but still uses up its
        // place, so a bad first line does not turn the previous runtime into the current one.
        if (IsRuntimeFolderName(line)) *field = line;
        if (end == text.size()) break;
        at = end + 1;
    }
    return record;
}

std::string RuntimeRecordText(const RuntimeRecord& record) {
    return record.current + "\r\n" + record.previous + "\r\n";
}

// Using B on {A, B} gives {B, A}, and using C on {A, B} gives {C, A}, which lets go of B. A
// repeated start with the same runtime changes nothing, so the previous one is not lost.
RuntimeRecord RecordUse(const RuntimeRecord& record, const std::string& digest) {
    if (record.current == digest) return record;
    return RuntimeRecord{digest, record.current.empty() ? record.previous : record.current};
}

// The hash names a file that later starts must find again, so another constant or byte order would
// leave existing records unmatched.
std::string RuntimeRecordName(const std::string& app_id, const std::string& executable) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    const auto add = [&hash](unsigned char c) {
        hash ^= c;
        hash *= 0x100000001b3ull;
    };
    for (unsigned char c : app_id) add(c);
    // The zero byte keeps the two texts apart: "ab" with "c" and "a" with "bc" hash different
    // bytes.
    add(0);
    for (unsigned char c : FoldedRuntimePath(executable)) add(c);
    return HexText(hash, 16, false) + ".app";
}

// The exact length also rules out names with a suffix, such as "<digest>.partial".
bool IsRuntimeFolderName(const std::string& name) {
    return name.size() == kRuntimeDigestBytes * 2 && IsLowerHexText(name.data(), name.size());
}

// Needs the records of all applications sharing the cache: a runtime whose record is left out
// counts as unkept, and with no records every runtime folder does. Empty fields in a record keep
// nothing, and folders with other names are not returned.
std::vector<std::string> UnkeptRuntimes(const std::vector<std::string>& folders,
                                        const std::vector<RuntimeRecord>& records) {
    std::set<std::string> kept;
    for (const RuntimeRecord& record : records) {
        kept.insert(record.current);
        kept.insert(record.previous);
    }
    std::vector<std::string> unkept;
    for (const std::string& folder : folders)
        if (IsRuntimeFolderName(folder) && !kept.count(folder)) unkept.push_back(folder);
    return unkept;
}

}  // namespace veltrix
