#include <windows.h>

#include <cstdio>
#include <string>

#include "archive/archive.h"
#include "archive/container_win32.h"
#include "config/config.h"
#include "config/text.h"
#include "win32/handles.h"
#include "ui/report.h"
#include "win32/paths.h"

namespace veltrix {

std::atomic<std::int32_t> ArchiveCount{0};
std::uint64_t ArchiveDigest;

namespace {

FILETIME ToFileTime(std::uint64_t value) {
    FILETIME time;
    time.dwLowDateTime = static_cast<DWORD>(value);
    time.dwHighDateTime = static_cast<DWORD>(value >> 32);
    return time;
}

enum class Freshness { UpToDate, Stale };

/// Size and last-write time against the entry, read from the file's metadata
/// only. `report` raises RC000006 when the size cannot be read.
Freshness TestFreshness(const std::string& path, const ContainerEntry& entry, bool report) {
    FileCloser file(CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return Freshness::Stale;
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file.get(), &size)) {
        if (report) ShowErrorWithReason("Internal error RC000006");
        return Freshness::Stale;
    }
    FILETIME written;
    if (static_cast<std::uint64_t>(size.QuadPart) != entry.size || !GetFileTime(file.get(), nullptr, nullptr, &written))
        return Freshness::Stale;
    const std::uint64_t stamp = written.dwLowDateTime | static_cast<std::uint64_t>(written.dwHighDateTime) << 32;
    return stamp == entry.last_write_time ? Freshness::UpToDate : Freshness::Stale;
}

/// Deletes what killed launchers left of earlier writes of `path`.
void RemoveLeftoverParts(const std::string& path) {
    const std::string pattern = path + ".*.vxpart";
    WIN32_FIND_DATAA found;
    FindCloser search(FindFirstFileA(pattern.c_str(), &found));
    if (!search) return;
    const std::string directory = path.substr(0, path.rfind('\\') + 1);
    do {
        DeleteFileA((directory + found.cFileName).c_str());
    } while (FindNextFileA(search.get(), &found));
}

/// Writes the entry beside its final name and moves it over that name in one
/// step, so no process ever opens a partly written archive under the final
/// name. False after a report.
bool WriteArchive(const std::string& path, const ContainerEntry& entry) {
    RemoveLeftoverParts(path);
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".%lu.vxpart", static_cast<unsigned long>(GetCurrentProcessId()));
    const std::string part = path + suffix;
    if (!PathFits(part.c_str())) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        ShowErrorWithReason(Config.MsgFileWrite, path.c_str());
        return false;
    }
    {
        FileCloser file(
            CreateFileA(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) {
            ShowErrorWithReason(Config.MsgFileWrite, path.c_str());
            return false;
        }
        DWORD written = 0;
        const BOOL wrote = WriteFile(file.get(), entry.data, entry.size, &written, nullptr);
        if (!wrote || written != entry.size) {
            if (wrote) SetLastError(ERROR_WRITE_FAULT);
            ShowErrorWithReason(Config.MsgFileWrite, path.c_str());
            file.reset();
            DeleteFileA(part.c_str());
            return false;
        }
        const FILETIME stamp = ToFileTime(entry.last_write_time);
        if (!SetFileTime(file.get(), nullptr, nullptr, &stamp)) {
            ShowErrorWithReason(Config.MsgFileWrite, path.c_str());
            file.reset();
            DeleteFileA(part.c_str());
            return false;
        }
    }
    if (MoveFileExA(part.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
    const DWORD error = GetLastError();
    DeleteFileA(part.c_str());
    // A file we cannot replace (a running JVM holds it) is fine as long as it
    // is already what we would have written.
    if (TestFreshness(path, entry, false) == Freshness::UpToDate) return true;
    SetLastError(error);
    ShowErrorWithReason(Config.MsgFileWrite, path.c_str());
    return false;
}

}  // namespace

void ExtractArchives() {
    ContainerContents contents;
    const ContainerStatus status = LoadOwnContainer(&contents, Config.MsgFileAccess);
    // A malformed container has been reported here; nothing was extracted,
    // so no cleanup child is started to report it a second time.
    if (status != ContainerStatus::Valid) return;
    ArchiveCount.store(contents.count);
    ArchiveDigest = ContainerDigest(contents);

    std::string directory;
    if (!ExtractionDirectoryPath(MainClassText, ArchiveDigest, Config.MsgFileAccess, &directory)) return;
    CreateDirectoryA(directory.c_str(), nullptr);

    std::string extracted;
    for (const ContainerEntry& entry : contents.entries) {
        std::string path;
        if (!ArchivePath(directory, entry.name, Config.MsgFileWrite, &path)) return;
        extracted += path;
        extracted += ';';
        if (TestFreshness(path, entry, true) == Freshness::UpToDate) continue;
        if (!WriteArchive(path, entry)) return;
    }
    Config.ClassPath = DuplicateText(JoinClassPath(Config.ClassPath, extracted).c_str());
}

}  // namespace veltrix
