#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/container_win32.h"
#include "config/config.h"
#include "shared/text.h"
#include "win32/handles.h"
#include "report/internal_errors.h"
#include "report/report.h"
#include "win32/paths.h"
#include "win32/security.h"

namespace veltrix {

ExtractedRecord ArchivesExtracted;
bool MachineFilesReadOnly = false;

namespace {

FILETIME ToFileTime(std::uint64_t value) {
    FILETIME time;
    time.dwLowDateTime = static_cast<DWORD>(value);
    time.dwHighDateTime = static_cast<DWORD>(value >> 32);
    return time;
}

enum class Freshness { UpToDate, Stale };

/// Why a service that may only read its files refuses one.
constexpr const char* kNotAsInstalled =
    "it is not as -install left it, and this service's account may not write it; as an administrator, "
    "run -uninstall and then -install again.";

/// Size and last-write time against the entry, read from the file's metadata
/// only. That is enough because the folder's name holds the packer's digest
/// of the archives' content: a file of the right size and time in this
/// folder was written from this very content (two builds whose jars differ
/// only inside get two folders), and nothing here reads an archive's bytes.
/// A link, or a file with more than one name, is never taken as up to date:
/// it is replaced by a file of our own. `report` raises RC000006 when the
/// metadata cannot be read.
Freshness TestFreshness(const std::string& path, const ContainerEntry& entry, bool report) {
    FileCloser file(CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) return Freshness::Stale;
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file.get(), &info)) {
        if (report) ShowErrorWithReason(kInternalError6);
        return Freshness::Stale;
    }
    if ((info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0 ||
        info.nNumberOfLinks != 1)
        return Freshness::Stale;
    const std::uint64_t size = info.nFileSizeLow | static_cast<std::uint64_t>(info.nFileSizeHigh) << 32;
    const std::uint64_t stamp =
        info.ftLastWriteTime.dwLowDateTime | static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32;
    return size == entry.size && stamp == entry.last_write_time ? Freshness::UpToDate : Freshness::Stale;
}

/// The process id in a part file's name "<archive>.<pid>.vxpart"; 0 when
/// the name has none.
DWORD PartOwner(const char* name) {
    const char* end = std::strrchr(name, '.');
    if (end == nullptr) return 0;
    const char* start = end;
    while (start > name && start[-1] >= '0' && start[-1] <= '9') --start;
    if (start == end || start == name || start[-1] != '.') return 0;
    DWORD id = 0;
    for (const char* digit = start; digit < end; ++digit) id = id * 10 + static_cast<DWORD>(*digit - '0');
    return id;
}

/// Deletes what killed launchers left of earlier writes, in one look at the
/// folder per launch. A part whose process still runs belongs to a launcher
/// writing it right now and is left alone.
void RemoveLeftoverParts(const std::string& directory) {
    const std::string pattern = directory + "\\*.vxpart";
    WIN32_FIND_DATAA found;
    FindCloser search(FindFirstFileA(pattern.c_str(), &found));
    if (!search) return;
    do {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        const DWORD owner = PartOwner(found.cFileName);
        if (owner != GetCurrentProcessId()) {
            HandleCloser process(OpenProcess(SYNCHRONIZE, FALSE, owner));
            if (process && WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT) continue;
        }
        DeleteFileA((directory + "\\" + found.cFileName).c_str());
    } while (FindNextFileA(search.get(), &found));
}

/// How long a start waits for a helper that holds the folder's jars: a
/// class-data archive takes seconds, a large application's a minute.
constexpr DWORD kHelperWaitMs = 120000;

/// Waits for the helper at work in `directory` (FolderHelperMutexName), if
/// one is; true when one was and has finished.
bool WaitForFolderHelper(const std::string& directory) {
    HandleCloser busy(OpenMutexA(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, FolderHelperMutexName(directory).c_str()));
    if (!busy) return false;
    const DWORD waited = WaitForSingleObject(busy.get(), kHelperWaitMs);
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) return false;
    ReleaseMutex(busy.get());
    return true;
}

/// Writes the entry beside its final name and moves it over that name in one
/// step, so no process ever opens a partly written archive under the final
/// name. The part is a new file of its own (never an existing file or link
/// of that name). False after a report.
bool WriteArchive(const std::string& path, const ContainerEntry& entry) {
    const std::string part = path + "." + std::to_string(GetCurrentProcessId()) + ".vxpart";
    if (!PathFits(part.c_str())) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        ShowErrorWithReason(Config.MsgFileWrite, path.c_str());
        return false;
    }
    {
        FileCloser file(CreateFileA(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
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
    // A class-data-sharing helper's JVM may hold the jars open while it
    // makes its archive: once it is done, the move is tried again.
    if (WaitForFolderHelper(path.substr(0, path.rfind('\\'))) &&
        MoveFileExA(part.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING))
        return true;
    const DWORD error = GetLastError();
    DeleteFileA(part.c_str());
    // A file we cannot replace (a running JVM holds it) is fine as long as it
    // is already what we would have written.
    if (TestFreshness(path, entry, false) == Freshness::UpToDate) return true;
    SetLastError(error);
    ShowErrorWithReason(Config.MsgFileWrite, path.c_str());
    return false;
}

/// The extraction folder, held from its trust test until the process ends:
/// nobody can rename it and put a junction in its place while the JVM still
/// opens jars from it, and the cleanup child leaves it alone while we run.
HANDLE HeldExtractionFolder = INVALID_HANDLE_VALUE;

/// Reports the refusal of `path`; Unreadable with the system's reason.
void ReportUntrusted(const std::string& path, FolderTrust trust) {
    if (trust == FolderTrust::Unreadable)
        ShowErrorWithReason(Config.MsgFileAccess, path.c_str());
    else
        ShowErrorBecause(Config.MsgFileAccess, path.c_str(), FolderTrustText(trust));
}

/// Creates `path` as a folder that only this user (with SYSTEM and the
/// administrators) may change, or for a service SYSTEM and the
/// administrators alone, or takes the existing one only when it passes the
/// trust test: a folder someone else made or can write to may hold
/// archives they planted. `hold`: the folder is kept held (HoldFolder) from
/// the test on; while a cleanup child holds it, this waits for the child,
/// which may remove the folder, and then makes it again. False after a
/// report. `create`: false when the folder must exist already (a service
/// that may only read it).
bool MakePrivateFolder(const std::string& path, ExtractionPlace place, bool hold, bool create) {
    OwnerOnlySecurity security;
    const auto use =
        place == ExtractionPlace::Machine ? OwnerOnlySecurity::Use::Machine : OwnerOnlySecurity::Use::Folder;
    if (!security.Init(use)) {
        ShowErrorWithReason(Config.MsgFileAccess, path.c_str());
        return false;
    }
    for (int attempt = 0;; ++attempt) {
        if (create && !CreateDirectoryA(path.c_str(), security.attributes()) &&
            GetLastError() != ERROR_ALREADY_EXISTS) {
            ShowErrorWithReason(Config.MsgFileAccess, path.c_str());
            return false;
        }
        if (!hold) {
            const FolderTrust trust = TestFolderTrust(path.c_str());
            if (trust == FolderTrust::Private) return true;
            ReportUntrusted(path, trust);
            return false;
        }
        FileCloser folder(HoldFolder(path.c_str(), false));
        if (!folder) {
            const DWORD error = GetLastError();
            // The cleanup child of an earlier run is at work (it takes a
            // moment), or has just removed the folder.
            if ((error == ERROR_SHARING_VIOLATION || error == ERROR_FILE_NOT_FOUND || error == ERROR_ACCESS_DENIED) &&
                attempt < 200 && create) {
                Sleep(25);
                continue;
            }
            ShowErrorWithReason(Config.MsgFileAccess, path.c_str());
            return false;
        }
        const FolderTrust trust = TestHeldFolder(folder.get(), path.c_str());
        if (trust != FolderTrust::Private) {
            ReportUntrusted(path, trust);
            return false;
        }
        HeldExtractionFolder = folder.release();
        return true;
    }
}

}  // namespace

/// For an elevated run: the file at `path` holds exactly the entry's
/// bytes, and is held so until the process ends. A file the same user's
/// medium-integrity programs swapped (same size and time) is written again.
bool HeldWithEntryBytes(const std::string& path, const ContainerEntry& entry) {
    // Another launcher of this app may be moving its own copy of the same
    // bytes over the name at this moment, or taking its hold: that is a
    // sharing violation for a moment only, so it is waited out (5 s at most).
    FileCloser file;
    for (int attempt = 0; attempt < 200; ++attempt) {
        file.reset(OpenUnchangeable(path.c_str()));
        if (file || GetLastError() != ERROR_SHARING_VIOLATION) break;
        Sleep(25);
    }
    LARGE_INTEGER size = {};
    if (!file || !GetFileSizeEx(file.get(), &size) || static_cast<std::uint64_t>(size.QuadPart) != entry.size)
        return false;
    std::vector<char> buffer(1u << 16);
    for (std::uint64_t at = 0; at < entry.size;) {
        DWORD got = 0;
        if (!ReadFile(file.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr) || got == 0 ||
            got > entry.size - at || std::memcmp(buffer.data(), entry.data + at, got) != 0)
            return false;
        at += got;
    }
    HoldUntilExit(file.release());
    return true;
}

bool ExtractArchives(const LauncherConfig& config, ExtractionPlace place, Extraction* extraction) {
    ContainerContents contents;
    extraction->place = place;
    const ContainerStatus status = LoadOwnContainer(&contents, config.MsgFileAccess, &extraction->digest);
    // A malformed container has been reported here; nothing was extracted,
    // so no cleanup child is started to report it a second time.
    if (status != ContainerStatus::Valid) return status == ContainerStatus::Absent;

    std::string directory;
    if (!ExtractionDirectoryPath(config.MainClass, extraction->digest, place, config.MsgFileAccess, &directory))
        return false;
    const bool read_only = place == ExtractionPlace::Machine && MachineFilesReadOnly;
    // A service's folder lies in ProgramData\Veltrix, which must be ours too.
    if (place == ExtractionPlace::Machine &&
        !MakePrivateFolder(directory.substr(0, directory.rfind('\\')), place, false, !read_only))
        return false;
    if (!MakePrivateFolder(directory, place, true, !read_only)) return false;
    if (!read_only) RemoveLeftoverParts(directory);
    // An elevated run takes nothing from a user's folder on its size and
    // time alone: the bytes are compared, and held against change.
    const bool compare = place == ExtractionPlace::User && ElevatedRun();
    std::string extracted;
    for (const ContainerEntry& entry : contents.entries) {
        std::string path;
        if (!ArchivePath(directory, entry.name, config.MsgFileWrite, &path)) return false;
        extracted += path;
        extracted += ';';
        if (TestFreshness(path, entry, true) == Freshness::UpToDate && (!compare || HeldWithEntryBytes(path, entry)))
            continue;
        if (read_only) {
            ShowErrorBecause(config.MsgFileAccess, path.c_str(), kNotAsInstalled);
            return false;
        }
        if (!WriteArchive(path, entry)) return false;
        if (compare && !HeldWithEntryBytes(path, entry)) {
            SetLastError(ERROR_FILE_INVALID);
            ShowErrorWithReason(config.MsgFileWrite, path.c_str());
            return false;
        }
    }
    extraction->folder = directory;
    extraction->class_path = extracted;
    ArchivesExtracted.place.store(place);
    ArchivesExtracted.done.store(true);
    return true;
}

bool HoldArchivesAsCarried(const std::string& directory, const ContainerContents& contents) {
    for (const ContainerEntry& entry : contents.entries)
        if (!HeldWithEntryBytes(directory + "\\" + entry.name, entry)) return false;
    return true;
}

bool PrepareServiceFolder() {
    ContainerContents contents;
    std::uint64_t digest = 0;
    if (LoadOwnContainer(&contents, Config.MsgFileAccess, &digest) != ContainerStatus::Valid) return true;
    std::string directory;
    if (!ExtractionDirectoryPath(Config.MainClass, digest, ExtractionPlace::Machine, Config.MsgFileAccess, &directory))
        return false;
    for (const std::string& folder : {directory.substr(0, directory.rfind('\\')), directory}) {
        if (!TakeOverFolder(folder.c_str())) {
            ShowErrorWithReason(Config.MsgFileAccess, folder.c_str());
            return false;
        }
    }
    return true;
}

}  // namespace veltrix
