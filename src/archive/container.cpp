/*
 * Reads and writes the byte layout that carries the embedded files, and derives from its content
 * the names that keep builds apart. ReadContainer checks the bytes in one forward pass and passes
 * each entry name through IsPlainArchiveName, which in turn asks WindowsNameProblem.
 * WriteContainer and the two Append functions produce the same layout, so reader and writer must
 * change together. FolderDigest yields the number that ExtractionFolderName and InstanceMutexName
 * append through DigestSuffix. The functions share no state.
 */
#include "archive/container.h"

#include <cstring>

#include "shared/text.h"
#include "shared/layout.h"

namespace veltrix {

namespace {

std::uint32_t ReadU32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Lowest byte first, the mirror of ReadU32: 0x01020304 is written as 04 03 02 01.
void PutU32(std::vector<unsigned char>* out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<unsigned char>(v >> (8 * i)));
}

}  // namespace

std::string WindowsNameProblem(const std::string& name) {
    if (name.find_first_of("<>:\"|?*") != std::string::npos) return "it holds one of < > : \" | ? *";
    if (!name.empty() && (name.back() == '.' || name.back() == ' ')) return "it ends with a dot or a space";
    // The part before the first dot, without trailing blanks, in capitals.
    char stem[16] = {};
    std::size_t n = 0;
    for (const char c : name) {
        if (c == '.') break;
        // Keeps the last byte of `stem` as its terminator, which the strcmp below depends on.
        if (n + 1 == sizeof stem) return "";  // longer than any device name
        stem[n++] = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
    while (n > 0 && stem[n - 1] == ' ') stem[--n] = '\0';
    static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    // The port names need exactly four characters with a digit from 1 to 9: "com1.jar" gives the
    // stem "COM1" and is refused, "com10.jar" is not.
    bool device = n == 4 && (std::memcmp(stem, "COM", 3) == 0 || std::memcmp(stem, "LPT", 3) == 0) && stem[3] >= '1' &&
                  stem[3] <= '9';
    for (const char* known : kDevices) device = device || std::strcmp(stem, known) == 0;
    return device ? std::string(stem) + " is a device name" : std::string();
}

bool IsPlainArchiveName(const std::string& name, std::string* why) {
    const char* reason = nullptr;
    if (name.empty())
        reason = "empty name";
    else if (name.find_first_of("\\/") != std::string::npos)
        reason = "name holds a path separator";
    else if (name.find(':') != std::string::npos)
        reason = "name holds a drive colon";
    else if (name.find("..") != std::string::npos)
        reason = "name holds \"..\"";
    else if (name == ".")
        reason = "name is \".\"";
    else if (name.find_first_of(";%\"") != std::string::npos)
        reason = "name holds ';', '%' or '\"', which the class path cannot carry";
    else {
        // The unsigned type matters: as signed chars, bytes from 0x80 up would be negative and
        // pass for control characters.
        for (unsigned char c : name)
            if (c < 0x20 || c == 0x7F) reason = "name holds a control character";
    }
    std::string windows;
    // The Windows test runs only when no reason was found above, and its text is kept in `windows`
    // for the message below.
    if (reason == nullptr && (windows = WindowsNameProblem(name)).empty()) return true;
    if (why != nullptr) *why = reason != nullptr ? reason : "name: " + windows;
    return false;
}

// `problem` is written only for Malformed and must not be null. After Malformed,
// `contents->entries` may hold the entries accepted before the bad one, so callers must go by the
// status.
ContainerStatus ReadContainer(const void* data, std::size_t size, ContainerContents* contents, std::string* problem) {
    *contents = ContainerContents{};
    if (data == nullptr || size <= 1) return ContainerStatus::Absent;
    const unsigned char* base = static_cast<const unsigned char*>(data);
    if (size < 4) {
        *problem = "the container is too short to hold its entry count";
        return ContainerStatus::Malformed;
    }
    // Read as signed, so that FF FF FF FF becomes -1 and is refused with that number in the
    // message.
    contents->count = static_cast<std::int32_t>(ReadU32(base));
    if (contents->count <= 0) {
        *problem = "the container's entry count is " + std::to_string(contents->count);
        return ContainerStatus::Malformed;
    }
    std::size_t position = 4;
    // No memory is set aside from the count: an inflated one fails at the first entry that runs
    // past the end. An entry named "a.jar" with 100 data bytes takes 5 + 1 + 12 + 100 = 118 bytes.
    for (std::int32_t i = 0; i < contents->count; ++i) {
        const std::string where = "entry " + std::to_string(i + 1);
        // The search for the NUL is limited to the bytes left, and skipped when none are.
        const void* nul = position < size ? std::memchr(base + position, '\0', size - position) : nullptr;
        if (nul == nullptr) {
            *problem = where + " runs past the end of the container";
            return ContainerStatus::Malformed;
        }
        ContainerEntry entry;
        const std::size_t name_end = static_cast<std::size_t>(static_cast<const unsigned char*>(nul) - base);
        entry.name.assign(reinterpret_cast<const char*>(base + position), name_end - position);
        position = name_end + 1;
        // `position` never exceeds `size`, here and below, so these subtractions cannot wrap;
        // adding the entry's size to `position` instead could overflow.
        if (size - position < 12) {
            *problem = where + " runs past the end of the container";
            return ContainerStatus::Malformed;
        }
        entry.last_write_time = ReadU32(base + position) | static_cast<std::uint64_t>(ReadU32(base + position + 4))
                                                               << 32;
        entry.size = ReadU32(base + position + 8);
        position += 12;
        if (size - position < entry.size) {
            *problem = where + " runs past the end of the container";
            return ContainerStatus::Malformed;
        }
        std::string why;
        if (!IsPlainArchiveName(entry.name, &why)) {
            *problem = where + ": " + why;
            return ContainerStatus::Malformed;
        }
        // Points into the caller's buffer without a copy, so that buffer must outlive the entries.
        entry.data = base + position;
        position += entry.size;
        contents->entries.push_back(std::move(entry));
    }
    return ContainerStatus::Valid;
}

void AppendContainerCount(std::vector<unsigned char>* out, std::uint32_t count) { PutU32(out, count); }

void AppendContainerEntryHeader(std::vector<unsigned char>* out, const std::string& name, std::uint64_t last_write_time,
                                std::uint32_t size) {
    out->insert(out->end(), name.begin(), name.end());
    out->push_back('\0');
    PutU32(out, static_cast<std::uint32_t>(last_write_time));
    PutU32(out, static_cast<std::uint32_t>(last_write_time >> 32));
    PutU32(out, size);
}

// Checks no names, and an empty list gives a count of 0, which ReadContainer calls malformed.
std::vector<unsigned char> WriteContainer(const std::vector<ContainerEntry>& entries) {
    std::vector<unsigned char> out;
    AppendContainerCount(&out, static_cast<std::uint32_t>(entries.size()));
    for (const ContainerEntry& e : entries) {
        AppendContainerEntryHeader(&out, e.name, e.last_write_time, e.size);
        if (e.size != 0) out.insert(out.end(), e.data, e.data + e.size);
    }
    return out;
}

// Depends on the order of the entries and of the mixed fields. Changing either gives the same
// archives another digest, and with it another folder and mutex name wherever FolderDigest falls
// back on this.
std::uint64_t ContainerDigest(const ContainerContents& contents) {
    if (contents.entries.empty()) return 0;
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a, 64 bits
    auto mix = [&hash](const void* data, std::size_t size) {
        const unsigned char* p = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) hash = (hash ^ p[i]) * 1099511628211ull;
    };
    for (const ContainerEntry& e : contents.entries) {
        // The terminating NUL is mixed in too, marking where the name ends and the size begins.
        mix(e.name.c_str(), e.name.size() + 1);
        mix(&e.size, sizeof e.size);
        mix(&e.last_write_time, sizeof e.last_write_time);
    }
    return hash;
}

std::uint64_t FolderDigest(const ContainerContents& contents, const void* stored, std::size_t stored_size) {
    if (stored == nullptr || stored_size < kContentDigestBytes) return ContainerDigest(contents);
    const auto* bytes = static_cast<const unsigned char*>(stored);
    std::uint64_t digest = 0;
    // Starts at byte 7 so that byte 0 ends up lowest: 12 00 00 00 00 00 00 00 gives 0x12. Bytes
    // past the eighth are not used, and kContentDigestBytes must not be less than 8.
    for (int i = 7; i >= 0; --i) digest = digest << 8 | bytes[i];
    return digest;
}

namespace {

/// ".<digest in 16 hex digits>", the end of every name made from a digest.
std::string DigestSuffix(std::uint64_t digest) { return "." + HexText(digest, 16, false); }

}  // namespace

std::string ExtractionFolderName(const std::string& main_class_text, std::uint64_t digest) {
    return main_class_text + DigestSuffix(digest);
}

bool IsOtherBuildFolderName(const std::string& name, const std::string& other) {
    // `stem` counts the text and its dot: "app.Main.0000000000000012" has 25 characters, so 9. For
    // a shorter name than `digits` it wraps, which is harmless only because the length test below
    // comes first.
    const std::size_t digits = DigestSuffix(0).size() - 1, stem = name.size() - digits;
    if (name.size() <= digits || name[stem - 1] != '.' || other.size() != name.size() || other == name ||
        other.compare(0, stem, name, 0, stem) != 0)
        return false;
    return IsLowerHexText(other.data() + stem, digits);
}

std::string FolderHelperMutexName(const std::string& folder) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (char c : folder) {
        // Folds ASCII capitals and turns '/' into '\\', so "C:/Apps/X" and "c:\\apps\\x" give one
        // mutex. Hashing also keeps the path's backslashes out of the name.
        hash ^= static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c == '/' ? '\\' : c);
        hash *= 0x100000001b3ull;
    }
    return "Local\\Veltrix.helper" + DigestSuffix(hash);
}

std::string InstanceMutexName(const char* main_class_name, std::uint64_t digest) {
    std::string name = "Local\\Veltrix.";
    std::string class_name = main_class_name;
    for (char& c : class_name)
        if (c == '\\') c = '_';  // the one character a kernel object's name may not hold
    // Cut before the digest is added, so the digest survives a long class name: 14 + 200 + 17 =
    // 231 bytes at most.
    name += class_name.substr(0, 200);
    return name + DigestSuffix(digest);
}

}  // namespace veltrix
