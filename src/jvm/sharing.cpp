/*
 * Works on text alone: it tells which JVM options concern class-data sharing, builds the stem of
 * the sharing files' names, and recognises such names again. The launcher adds suffixes to the
 * stem, and its folder scan passes what it finds to the name test. The stem's format and that test
 * must therefore change together.
 */
#include "jvm/sharing.h"

#include <cstddef>
#include <cstring>

#include "shared/text.h"

namespace veltrix {

namespace {

bool StartsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool OptionChoosesSharing(const char* option) {
    // Matched as prefixes, so the value after one does not matter. "-XX:AOT" does not cover
    // "-XX:+AOTClassLinking", where the sign comes first, hence the separate entries.
    static const char* const kChoices[] = {"-Xshare:",
                                           "-XX:SharedArchiveFile=",
                                           "-XX:ArchiveClassesAtExit=",
                                           "-XX:+AutoCreateSharedArchive",
                                           "-XX:-AutoCreateSharedArchive",
                                           "-XX:DumpLoadedClassList=",
                                           "-XX:SharedClassListFile=",
                                           "-XX:+RecordDynamicDumpInfo",
                                           "-XX:AOT",  // AOTMode, AOTCache, AOTConfiguration, AOTCacheOutput
                                           "-XX:+AOTClassLinking",
                                           "-XX:-AOTClassLinking"};
    for (const char* choice : kChoices)
        if (StartsWith(option, choice)) return true;
    return false;
}

bool OptionLogsSharing(const char* option) {
    // "-Xlog" alone, or a selection of all tags or of cds.
    return StartsWith(option, "-Xlog") &&
           (option[5] == '\0' || std::strstr(option, "all") != nullptr || std::strstr(option, "cds") != nullptr ||
            std::strstr(option, "aot") != nullptr);
}

std::string SharingStem(const std::string& jvm_path, std::uint64_t size, std::uint64_t time) {
    // FNV-1a, 64 bits: a name, not a defence (the folder is the user's own).
    std::uint64_t hash = 14695981039346656037ull;
    const auto add = [&hash](unsigned char byte) {
        hash ^= byte;
        hash *= 1099511628211ull;
    };
    // "C:/Java/jvm.dll" and "c:\java\JVM.dll" must give the same stem, so slashes and ASCII case
    // are evened out first.
    for (char c : jvm_path) add(static_cast<unsigned char>(c == '/' ? '\\' : Lower(c)));
    for (int i = 0; i < 8; ++i) add(static_cast<unsigned char>(size >> (8 * i)));
    for (int i = 0; i < 8; ++i) add(static_cast<unsigned char>(time >> (8 * i)));
    static const char kDigits[] = "0123456789abcdef";
    std::string stem = "cds-";
    // Highest four bits first, leading zeros kept: the stem is always 20 characters long.
    for (int shift = 60; shift >= 0; shift -= 4) stem += kDigits[(hash >> shift) & 15];
    return stem;
}

// With size and time fixed at 0 the mark depends on the path alone, so a rebuilt executable in the
// same place still finds it.
std::string SharingOwnerName(const std::string& executable) { return SharingStem(executable, 0, 0) + ".owner"; }

bool IsSharingFileName(const std::string& name) {
    std::string lower;
    for (char c : name) lower += Lower(c);
    // The length test comes before the read of index 20, where the dot follows 4 + 16 characters.
    if (lower.rfind("cds-", 0) != 0 || lower.size() < 4 + 16 + 1 || lower[20] != '.' ||
        !IsLowerHexText(lower.data() + 4, 16))
        return false;
    const std::string rest = lower.substr(20);
    // Takes "cds-<16 hex>.4711.classlist.tmp", but not a bare ".tmp" after the digits.
    return rest == ".jsa" || rest == ".classlist" || rest == ".options" || rest == ".failed" || rest == ".refused" ||
           rest == ".owner" || (rest.size() > 4 && rest.compare(rest.size() - 4, 4, ".tmp") == 0);
}

}  // namespace veltrix
