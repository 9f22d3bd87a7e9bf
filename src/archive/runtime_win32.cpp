#include "archive/runtime.h"

#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include <zstd.h>

#include "archive/archive.h"
#include "archive/runtime_image.h"
#include "config/config.h"
#include "report/report.h"
#include "shared/layout.h"
#include "win32/handles.h"
#include "win32/paths.h"
#include "win32/process.h"
#include "win32/security.h"

namespace veltrix {

namespace {

/// Written last into a complete runtime, and held open (shared for reading
/// only) by every process that uses the runtime: a cleanup that can open it
/// alone knows nobody does.
constexpr const char* kMarkerName = "veltrix-runtime.ok";
/// Offset in the lock file of the records' lock; each runtime's lock lies at
/// 2^32 + the first four bytes of its digest, clear of it.
constexpr DWORD kRecordsLock = 0;

/// Held from a successful start until the process ends.
HANDLE HeldMarker = INVALID_HANDLE_VALUE;
HANDLE LockFile = INVALID_HANDLE_VALUE;

std::string MegaBytes(std::uint64_t bytes) { return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MB"; }

/// The cache's folder for `place`; false with `why`. A user's comes from
/// LOCALAPPDATA, which every Windows since Vista sets (loading the shell to
/// ask it costs every start dearly); whatever it names must still pass the
/// trust test. A service asks the shell: its environment need not name it.
bool CacheFolder(ExtractionPlace place, std::string* folder, std::string* why) {
    char base[kPathBytes];
    const DWORD length =
        place == ExtractionPlace::User ? GetEnvironmentVariableA("LOCALAPPDATA", base, sizeof base) : 0;
    if (length != 0 && length < sizeof base) {
        *folder = base;
        if (!folder->empty() && folder->back() != '\\') *folder += '\\';
        *folder += "Veltrix";
        return true;
    }
    if (VeltrixShellFolder(place == ExtractionPlace::Machine ? CSIDL_COMMON_APPDATA : CSIDL_LOCAL_APPDATA, folder))
        return true;
    *why = place == ExtractionPlace::Machine ? "the common application data folder is unknown"
                                             : "this user's local application data folder is unknown";
    return false;
}

/// Creates `path` as a folder only its owner (or, for a service, SYSTEM and
/// the administrators) may change, or accepts the existing one only when it
/// passes the trust test. False with `why`. `create`: false when it must
/// exist already (a service that may only read it).
bool MakeCacheFolder(const std::string& path, ExtractionPlace place, std::string* why, bool create = true) {
    OwnerOnlySecurity security;
    const auto use =
        place == ExtractionPlace::Machine ? OwnerOnlySecurity::Use::Machine : OwnerOnlySecurity::Use::Folder;
    if (create && (!security.Init(use) || (!CreateDirectoryA(path.c_str(), security.attributes()) &&
                                           GetLastError() != ERROR_ALREADY_EXISTS))) {
        *why = path + " cannot be made: " + SystemErrorText(GetLastError());
        return false;
    }
    const FolderTrust trust = TestFolderTrust(path.c_str());
    if (trust == FolderTrust::Private) return true;
    *why = path + " is refused: " +
           (trust == FolderTrust::Unreadable ? SystemErrorText(GetLastError()) : std::string(FolderTrustText(trust)));
    return false;
}

/// A byte-range lock in the cache's lock file: it ends with its holder, so
/// a killed process never leaves one behind.
class CacheLock {
public:
    CacheLock(DWORD high, DWORD low) : high_(high), low_(low) {}
    CacheLock(const CacheLock&) = delete;
    CacheLock& operator=(const CacheLock&) = delete;
    ~CacheLock() {
        if (held_) {
            OVERLAPPED at = Where();
            UnlockFileEx(LockFile, 0, 1, 0, &at);
        }
    }
    /// One try; false while another process holds it.
    bool TryTake() {
        OVERLAPPED at = Where();
        held_ = LockFileEx(LockFile, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != FALSE;
        return held_;
    }
    /// Waits as long as it takes, showing progress after a second.
    bool Take(UnpackProgress* progress, std::uint64_t total, bool* shown) {
        for (DWORD waited = 0; !TryTake(); waited += 50) {
            const DWORD error = GetLastError();
            if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING) return false;
            if (progress != nullptr && waited >= 1000) {
                progress->Show(0, total);
                *shown = true;
            }
            Sleep(50);
        }
        return true;
    }

private:
    OVERLAPPED Where() const {
        OVERLAPPED at = {};
        at.Offset = low_;
        at.OffsetHigh = high_;
        return at;
    }
    DWORD high_, low_;
    bool held_ = false;
};

DWORD DigestLockOffset(const unsigned char* digest) {
    return static_cast<DWORD>(digest[0] | digest[1] << 8 | digest[2] << 16 | static_cast<DWORD>(digest[3]) << 24);
}
/// The same for a digest text (IsRuntimeFolderName holds for its first 32 characters).
DWORD DigestLockOffset(const std::string& text) {
    unsigned char bytes[4] = {};
    for (int i = 0; i < 8; ++i) {
        const char c = text[i];
        bytes[i / 2] = static_cast<unsigned char>(bytes[i / 2] << 4 | (c <= '9' ? c - '0' : c - 'a' + 10));
    }
    return DigestLockOffset(bytes);
}

/// Every file below `folder` with its size; links are listed as themselves
/// (a link in place of a file never matches its size), never followed.
void ListFiles(const std::string& folder, const std::string& prefix, std::vector<FoundFile>* found) {
    WIN32_FIND_DATAA data;
    FindCloser search(
        FindFirstFileExA((folder + "\\*").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 2));
    if (!search) return;
    do {
        const std::string name = data.cFileName;
        if (name == "." || name == "..") continue;
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
                ListFiles(folder + "\\" + name, prefix + name + "\\", found);
            continue;
        }
        const std::uint64_t size = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0
                                       ? ~0ull
                                       : data.nFileSizeLow | static_cast<std::uint64_t>(data.nFileSizeHigh) << 32;
        found->push_back(FoundFile{prefix + name, size});
    } while (FindNextFileA(search.get(), &data));
}

/// A complete runtime in `folder`: a plain private folder with its marker
/// and every file at its size. Empty when so; otherwise what is wrong.
std::string RuntimeDamage(const std::string& folder, const RuntimeImage& image) {
    const FolderTrust trust = TestFolderTrust(folder.c_str());
    if (trust != FolderTrust::Private)
        return trust == FolderTrust::Unreadable ? "unreadable" : std::string(FolderTrustText(trust));
    if (GetFileAttributesA((folder + "\\" + kMarkerName).c_str()) == INVALID_FILE_ATTRIBUTES)
        return "its unpacking never finished";
    std::vector<FoundFile> found;
    ListFiles(folder, "", &found);
    const std::string missing = MissingRuntimeFile(image, found);
    return missing.empty() ? "" : missing + " is missing or changed";
}

/// The most threads that decode the runtime at once: memory stays bounded.
constexpr DWORD kMostWorkers = 4;

/// Starts `procedure` with `job` on every core (kMostWorkers at most) into
/// `threads`; runs it on this thread when none starts. Gives how many did.
DWORD StartWorkers(LPTHREAD_START_ROUTINE procedure, void* job, HANDLE (&threads)[kMostWorkers]) {
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    const DWORD count = std::max<DWORD>(1, std::min<DWORD>(system.dwNumberOfProcessors, kMostWorkers));
    DWORD started = 0;
    for (DWORD i = 0; i < count; ++i) {
        threads[started] = CreateThread(nullptr, 0, procedure, job, 0, nullptr);
        if (threads[started] != nullptr) ++started;
    }
    if (started == 0) procedure(job);
    return started;
}

/// One frame of a cached file to compare: where its bytes lie in the file.
struct CheckedPiece {
    HANDLE mapping;
    const unsigned char* packed;
    std::size_t packed_size;
    std::uint64_t offset, size;
};

/// What the comparing threads share.
struct CheckJob {
    std::vector<CheckedPiece> pieces;
    std::atomic<std::size_t> next{0};
    std::atomic<bool> differs{false};
};

/// Decodes each piece it takes and compares it with the file's bytes, seen
/// through a read-only view of the file.
DWORD WINAPI CheckThread(LPVOID parameter) {
    auto* job = static_cast<CheckJob*>(parameter);
    ZSTD_DStream* stream = ZSTD_createDStream();
    std::vector<char> decoded(1u << 20);
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    if (stream == nullptr) job->differs = true;
    for (std::size_t at = job->next++; stream != nullptr && at < job->pieces.size() && !job->differs.load();
         at = job->next++) {
        const CheckedPiece& piece = job->pieces[at];
        if (piece.size == 0) continue;
        const std::uint64_t start = piece.offset - piece.offset % system.dwAllocationGranularity;
        const std::size_t lead = static_cast<std::size_t>(piece.offset - start);
        const auto* view = static_cast<const char*>(
            MapViewOfFile(piece.mapping, FILE_MAP_READ, static_cast<DWORD>(start >> 32), static_cast<DWORD>(start),
                          lead + static_cast<std::size_t>(piece.size)));
        if (view == nullptr) {
            job->differs = true;
            break;
        }
        ZSTD_initDStream(stream);
        ZSTD_inBuffer in = {piece.packed, piece.packed_size, 0};
        std::uint64_t total = 0;
        bool same = true;
        for (std::size_t left = 1; same && left != 0;) {
            ZSTD_outBuffer out = {decoded.data(), decoded.size(), 0};
            const std::size_t before = in.pos;
            left = ZSTD_decompressStream(stream, &out, &in);
            same = !ZSTD_isError(left) && out.pos <= piece.size - total &&
                   std::memcmp(decoded.data(), view + lead + total, out.pos) == 0 &&
                   (out.pos != 0 || in.pos != before || left == 0);  // no progress: a frame cut short
            total += out.pos;
        }
        UnmapViewOfFile(view);
        if (!same || total != piece.size) job->differs = true;
    }
    ZSTD_freeDStream(stream);
    return 0;
}

/// For an elevated run: every file of the runtime in `folder` holds
/// exactly the bytes this executable carries, compared as its frames
/// decode on every core (four at most), and each is then held against
/// change until the process ends. Empty when so; otherwise what differs.
std::string ContentDamage(const std::string& folder, const RuntimeImage& image) {
    CheckJob job;
    std::vector<HANDLE> opened, mappings;
    std::string damage;
    for (const RuntimeFile& file : image.files) {
        HANDLE handle = OpenUnchangeable((folder + "\\" + file.path).c_str());
        LARGE_INTEGER size = {};
        if (handle == INVALID_HANDLE_VALUE || !GetFileSizeEx(handle, &size) ||
            static_cast<std::uint64_t>(size.QuadPart) != file.size) {
            if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
            damage = file.path + " is not what this executable carries";
            break;
        }
        opened.push_back(handle);
        if (file.size == 0) continue;
        HANDLE mapping = CreateFileMappingA(handle, nullptr, PAGE_READONLY, 0, 0, nullptr);
        if (mapping == nullptr) {
            damage = file.path + " cannot be read";
            break;
        }
        mappings.push_back(mapping);
        // Each frame holds its own size: the pieces are found without
        // decoding anything.
        std::uint64_t offset = 0;
        for (std::size_t at = 0; at < file.packed_size;) {
            const std::size_t packed = ZSTD_findFrameCompressedSize(file.packed + at, file.packed_size - at);
            const unsigned long long size_of = ZSTD_getFrameContentSize(file.packed + at, file.packed_size - at);
            if (ZSTD_isError(packed) || size_of == ZSTD_CONTENTSIZE_UNKNOWN || size_of == ZSTD_CONTENTSIZE_ERROR ||
                size_of > file.size - offset) {
                damage = file.path + " did not unpack: the executable is damaged";
                break;
            }
            job.pieces.push_back({mapping, file.packed + at, packed, offset, size_of});
            at += packed;
            offset += size_of;
        }
        if (damage.empty() && offset != file.size) damage = file.path + " did not unpack: the executable is damaged";
        if (!damage.empty()) break;
    }
    if (damage.empty()) {
        HANDLE threads[kMostWorkers] = {};
        const DWORD started = StartWorkers(CheckThread, &job, threads);
        WaitForMultipleObjects(started, threads, TRUE, INFINITE);
        for (DWORD i = 0; i < started; ++i) CloseHandle(threads[i]);
        if (job.differs.load()) damage = "a file is not what this executable carries";
    }
    for (HANDLE mapping : mappings) CloseHandle(mapping);
    for (HANDLE handle : opened) {
        if (damage.empty())
            HoldUntilExit(handle);
        else
            CloseHandle(handle);
    }
    return damage;
}

/// What the unpacking threads share.
struct UnpackJob {
    std::string folder;
    std::vector<const RuntimeFile*> order;  ///< largest first
    std::atomic<std::size_t> next{0};
    std::atomic<std::uint64_t> done{0};
    std::atomic<bool> failed{false};
    CRITICAL_SECTION lock;
    DWORD error = 0;  ///< the first failure's system error, or 0 for a damaged frame
    std::string failed_path;

    void Fail(DWORD code, const std::string& path) {
        EnterCriticalSection(&lock);
        if (!failed.exchange(true)) {
            error = code;
            failed_path = path;
        }
        LeaveCriticalSection(&lock);
    }
};

/// Decodes one file's frames straight into a new file.
bool UnpackFile(UnpackJob* job, ZSTD_DStream* stream, std::vector<char>* buffer, const RuntimeFile& file) {
    const std::string path = job->folder + "\\" + file.path;
    FileCloser out(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!out) {
        job->Fail(GetLastError(), path);
        return false;
    }
    ZSTD_initDStream(stream);
    ZSTD_inBuffer in = {file.packed, static_cast<std::size_t>(file.packed_size), 0};
    std::uint64_t written = 0;
    std::size_t left = 1;
    while (!job->failed.load()) {
        ZSTD_outBuffer piece = {buffer->data(), buffer->size(), 0};
        left = ZSTD_decompressStream(stream, &piece, &in);
        if (ZSTD_isError(left) || written + piece.pos > file.size) {
            job->Fail(0, path);
            return false;
        }
        DWORD wrote = 0;
        if (piece.pos != 0) {
            const BOOL ok = WriteFile(out.get(), buffer->data(), static_cast<DWORD>(piece.pos), &wrote, nullptr);
            if (!ok || wrote != piece.pos) {
                job->Fail(ok ? ERROR_DISK_FULL : GetLastError(), path);
                return false;
            }
        }
        written += piece.pos;
        job->done += piece.pos;
        if (in.pos == in.size && piece.pos < piece.size) break;  // all input read, all output flushed
    }
    if (job->failed.load()) return false;
    if (left != 0 || written != file.size) {
        job->Fail(0, path);
        return false;
    }
    return true;
}

DWORD WINAPI UnpackThread(LPVOID parameter) {
    auto* job = static_cast<UnpackJob*>(parameter);
    ZSTD_DStream* stream = ZSTD_createDStream();
    std::vector<char> buffer(1u << 20);
    if (stream == nullptr) job->Fail(ERROR_NOT_ENOUGH_MEMORY, job->folder);
    for (std::size_t at = job->next++; stream != nullptr && at < job->order.size() && !job->failed.load();
         at = job->next++)
        UnpackFile(job, stream, &buffer, *job->order[at]);
    ZSTD_freeDStream(stream);
    return 0;
}

/// Unpacks the image into the new folder `folder` on every core (four at
/// most, to bound memory), then writes the marker. False with `why`; the
/// caller removes what was written.
bool UnpackInto(const std::string& folder, const RuntimeImage& image, UnpackProgress* progress, bool* shown,
                std::string* why) {
    if (!CreateDirectoryA(folder.c_str(), nullptr)) {
        *why = folder + " cannot be made: " + SystemErrorText(GetLastError());
        return false;
    }
    for (const std::string& sub : RuntimeFolders(image)) {
        const std::string path = folder + "\\" + sub;
        if (!PathFits(path.c_str()) || !CreateDirectoryA(path.c_str(), nullptr)) {
            *why = path + " cannot be made: " +
                   SystemErrorText(PathFits(path.c_str()) ? GetLastError() : ERROR_FILENAME_EXCED_RANGE);
            return false;
        }
    }
    UnpackJob job;
    job.folder = folder;
    InitializeCriticalSection(&job.lock);
    for (const RuntimeFile& file : image.files) job.order.push_back(&file);
    std::sort(job.order.begin(), job.order.end(),
              [](const RuntimeFile* a, const RuntimeFile* b) { return a->size > b->size; });
    HANDLE threads[kMostWorkers] = {};
    const DWORD started = StartWorkers(UnpackThread, &job, threads);
    const DWORD begun = GetTickCount();
    while (started != 0 && WaitForMultipleObjects(started, threads, TRUE, 100) == WAIT_TIMEOUT) {
        if (progress != nullptr && (*shown || GetTickCount() - begun >= 1000)) {
            progress->Show(job.done.load(), image.unpacked_size);
            *shown = true;
        }
    }
    for (DWORD i = 0; i < started; ++i) CloseHandle(threads[i]);
    DeleteCriticalSection(&job.lock);
    if (job.failed.load()) {
        if (job.error == ERROR_DISK_FULL || job.error == ERROR_HANDLE_DISK_FULL)
            *why = "the disk is full: unpacking it into " + folder + " needs " + MegaBytes(image.unpacked_size);
        else if (job.error == 0)
            *why = job.failed_path + " did not unpack: the executable is damaged";
        else
            *why = job.failed_path + " cannot be written: " + SystemErrorText(job.error);
        return false;
    }
    const std::string marker = folder + "\\" + kMarkerName;
    FileCloser file(CreateFileA(marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    const std::string digest = RuntimeDigestText(image.digest);
    DWORD wrote = 0;
    if (!file || !WriteFile(file.get(), digest.data(), static_cast<DWORD>(digest.size()), &wrote, nullptr)) {
        *why = marker + " cannot be written: " + SystemErrorText(GetLastError());
        return false;
    }
    return true;
}

/// Reads a small text file; empty when it cannot.
std::string ReadSmallFile(const std::string& path) {
    FileCloser file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    char text[512];
    DWORD got = 0;
    if (!file || !ReadFile(file.get(), text, sizeof text, &got, nullptr)) return "";
    return std::string(text, got);
}

/// Replaces a small file in one step.
void WriteSmallFile(const std::string& path, const std::string& text) {
    const std::string part = path + "." + std::to_string(GetCurrentProcessId()) + ".part";
    {
        FileCloser file(
            CreateFileA(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        DWORD wrote = 0;
        if (!file || !WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &wrote, nullptr)) return;
    }
    if (!MoveFileExA(part.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) DeleteFileA(part.c_str());
}

/// Removes a runtime no record keeps, unless a process holds it or works
/// on it: its lock must be free and its marker must open for us alone.
void RemoveUnkept(const std::string& cache, const std::string& name) {
    CacheLock lock(1, DigestLockOffset(name));
    if (!lock.TryTake()) return;
    const std::string folder = cache + "\\" + name;
    const std::string marker = folder + "\\" + kMarkerName;
    {
        FileCloser held(CreateFileA(marker.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        if (!held && GetLastError() != ERROR_FILE_NOT_FOUND && GetLastError() != ERROR_PATH_NOT_FOUND) return;
    }
    // Without its marker the folder is never used again, whatever is left.
    DeleteFileA(marker.c_str());
    RemoveFolder(folder);
}

/// Records `digest` as the application's runtime; after a change (an
/// upgrade, another runtime), removes every runtime no record keeps and
/// every unpack a killed start left behind.
void RecordAndClean(const std::string& cache, const char* app_id, const std::string& digest, bool unpacked) {
    std::vector<std::string> folders, partials;
    std::vector<RuntimeRecord> records;
    {
        CacheLock lock(0, kRecordsLock);
        if (!lock.Take(nullptr, 1, nullptr)) return;
        const std::string executable = ExecutablePath();
        if (executable.empty()) return;
        const std::string path = cache + "\\" + RuntimeRecordName(app_id, executable);
        const RuntimeRecord old = ParseRuntimeRecord(ReadSmallFile(path));
        const RuntimeRecord now = RecordUse(old, digest);
        const bool changed = now.current != old.current || now.previous != old.previous;
        if (changed) WriteSmallFile(path, RuntimeRecordText(now));
        if (!changed && !unpacked) return;
        WIN32_FIND_DATAA data;
        FindCloser search(FindFirstFileA((cache + "\\*").c_str(), &data));
        if (!search) return;
        do {
            const std::string name = data.cFileName;
            const bool folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
            if (folder && IsRuntimeFolderName(name))
                folders.push_back(name);
            else if (folder && name.size() == 40 && name.compare(32, 8, ".partial") == 0 &&
                     IsRuntimeFolderName(name.substr(0, 32)))
                partials.push_back(name);
            else if (!folder && name.size() > 4 && name.compare(name.size() - 4, 4, ".app") == 0)
                records.push_back(ParseRuntimeRecord(ReadSmallFile(cache + "\\" + name)));
        } while (FindNextFileA(search.get(), &data));
    }
    for (const std::string& name : UnkeptRuntimes(folders, records)) RemoveUnkept(cache, name);
    for (const std::string& name : partials) {
        CacheLock lock(1, DigestLockOffset(name));
        if (lock.TryTake()) RemoveFolder(cache + "\\" + name);
    }
}

}  // namespace

namespace {

/// Opens the runtime's marker file for this process's lifetime, so no other
/// process removes the runtime while it runs. False with `why`.
bool HoldRuntime(const std::string& folder, std::string* why) {
    HeldMarker = CreateFileA((folder + "\\" + kMarkerName).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                             OPEN_EXISTING, 0, nullptr);
    if (HeldMarker != INVALID_HANDLE_VALUE) return true;
    *why = folder + " cannot be held: " + SystemErrorText(GetLastError());
    return false;
}

/// The runtime -install unpacked, which nothing here may change: used as
/// it is when it is complete; no record, no lock, no cleanup.
RuntimeOutcome UseInstalledRuntime(const std::string& folder, const RuntimeImage& image, ExtractionPlace place,
                                   bool check_only, std::string* why) {
    std::string damage =
        GetFileAttributesA(folder.c_str()) == INVALID_FILE_ATTRIBUTES ? "absent" : RuntimeDamage(folder, image);
    // A helper of an elevated run checks content as that run did.
    if (damage.empty() && check_only && place == ExtractionPlace::User && ElevatedRun())
        damage = ContentDamage(folder, image);
    if (!damage.empty()) {
        *why = folder + " is not as -install left it (" + damage +
               "), and this service's account may not write it; as an administrator, run -uninstall and then "
               "-install again";
        return RuntimeOutcome::Failed;
    }
    return HoldRuntime(folder, why) ? RuntimeOutcome::Ready : RuntimeOutcome::Failed;
}

/// The cache's lock file, opened once per process. False with `why`.
bool OpenCacheLockFile(const std::string& cache, std::string* why) {
    if (LockFile != INVALID_HANDLE_VALUE) return true;
    LockFile =
        CreateFileA((cache + "\\.lock").c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (LockFile != INVALID_HANDLE_VALUE) return true;
    *why = cache + "\\.lock cannot be opened: " + SystemErrorText(GetLastError());
    return false;
}

/// Under the runtime's lock: a cached runtime that is damaged (files lost
/// to a virus scanner, say) or not ours goes, unless a running process
/// still holds it, and the runtime is unpacked anew beside it and moved into
/// place. `compare`: its content is checked again once in place. False with
/// `why`.
bool ReplaceRuntime(const std::string& cache, const std::string& folder, bool exists, const std::string& damage,
                    const RuntimeImage& image, UnpackProgress* progress, bool* shown, bool compare, std::string* why) {
    const std::string partial = folder + ".partial";
    if (exists) {
        const std::string marker = folder + "\\" + kMarkerName;
        FileCloser alone(CreateFileA(marker.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        const bool in_use = !alone && GetLastError() == ERROR_SHARING_VIOLATION;
        alone.reset();
        if (in_use || (DeleteFileA(marker.c_str()), !RemoveFolder(folder))) {
            *why = "the cached runtime " + folder + " is damaged (" + damage + ") and " +
                   (in_use ? "another program still uses it; close it and start again"
                           : "cannot be removed: " + SystemErrorText(GetLastError()));
            return false;
        }
    }
    if (GetFileAttributesA(partial.c_str()) != INVALID_FILE_ATTRIBUTES && !RemoveFolder(partial)) {
        *why = partial + " cannot be removed: " + SystemErrorText(GetLastError());
        return false;
    }
    ULARGE_INTEGER free_bytes = {};
    if (GetDiskFreeSpaceExA(cache.c_str(), &free_bytes, nullptr, nullptr) &&
        free_bytes.QuadPart < image.unpacked_size + (1u << 20)) {
        *why = "the disk is full: unpacking the runtime into " + folder + " needs " + MegaBytes(image.unpacked_size) +
               ", and " + MegaBytes(free_bytes.QuadPart) + " are free";
        return false;
    }
    const bool ok = UnpackInto(partial, image, progress, shown, why);
    if (!ok || !MoveFileExA(partial.c_str(), folder.c_str(), 0)) {
        if (ok) *why = folder + " cannot be made: " + SystemErrorText(GetLastError());
        RemoveFolder(partial);
        return false;
    }
    const std::string changed = compare ? ContentDamage(folder, image) : std::string();
    if (changed.empty()) return true;
    *why = folder + " changed while it was unpacked: " + changed;
    return false;
}

}  // namespace

RuntimeOutcome PrepareEmbeddedRuntime(ExtractionPlace place, const char* app_id, UnpackProgress* progress,
                                      std::string* folder, std::string* why, bool check_only) {
    DWORD size = 0;
    const void* data = OwnData(kEmbeddedRuntimeId, &size);
    if (data == nullptr) return RuntimeOutcome::Absent;
    RuntimeImage image;
    std::string problem;
    if (!ReadRuntimeImage(data, size, &image, &problem)) {
        *why = "the runtime inside this executable is damaged (" + problem + ")";
        return RuntimeOutcome::Failed;
    }
    const bool read_only = check_only || (place == ExtractionPlace::Machine && MachineFilesReadOnly);
    std::string base;
    if (!CacheFolder(place, &base, why) || !MakeCacheFolder(base, place, why, !read_only))
        return RuntimeOutcome::Failed;
    const std::string cache = base + "\\runtimes";
    if (!MakeCacheFolder(cache, place, why, !read_only)) return RuntimeOutcome::Failed;
    const std::string digest = RuntimeDigestText(image.digest);
    *folder = cache + "\\" + digest;
    if (read_only) return UseInstalledRuntime(*folder, image, place, check_only, why);
    if (!PathFits((*folder + ".partial\\" + kMarkerName).c_str())) {
        *why = *folder + " is too long a path";
        return RuntimeOutcome::Failed;
    }
    if (!OpenCacheLockFile(cache, why)) return RuntimeOutcome::Failed;

    bool shown = false, unpacked = false, held = false;
    {
        // One process at a time looks at, unpacks or removes this runtime;
        // the others wait here and then find it complete.
        CacheLock lock(1, DigestLockOffset(image.digest));
        if (!lock.Take(progress, image.unpacked_size, &shown)) {
            *why = cache + "\\.lock cannot be locked: " + SystemErrorText(GetLastError());
            return RuntimeOutcome::Failed;
        }
        const DWORD attributes = GetFileAttributesA(folder->c_str());
        std::string damage = attributes == INVALID_FILE_ATTRIBUTES ? "absent" : RuntimeDamage(*folder, image);
        // An elevated run takes a user's cache on its content, not on its
        // names and sizes: the same user's lesser programs may write there.
        const bool compare = place == ExtractionPlace::User && ElevatedRun();
        if (damage.empty() && compare) damage = ContentDamage(*folder, image);
        unpacked = !damage.empty();
        held = (!unpacked || ReplaceRuntime(cache, *folder, attributes != INVALID_FILE_ATTRIBUTES, damage, image,
                                            progress, &shown, compare, why)) &&
               HoldRuntime(*folder, why);
    }
    if (shown) progress->Close();
    if (!held) return RuntimeOutcome::Failed;
    RecordAndClean(cache, app_id, digest, unpacked);
    return RuntimeOutcome::Ready;
}

bool PrepareServiceRuntimeFolder() {
    DWORD size = 0;
    if (OwnData(kEmbeddedRuntimeId, &size) == nullptr) return true;
    std::string base, why;
    if (!CacheFolder(ExtractionPlace::Machine, &base, &why)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        ShowErrorWithReason(Config.MsgFileAccess, "CSIDL_COMMON_APPDATA");
        return false;
    }
    for (const std::string& folder : {base, base + "\\runtimes"}) {
        if (!TakeOverFolder(folder.c_str())) {
            ShowErrorWithReason(Config.MsgFileAccess, folder.c_str());
            return false;
        }
    }
    return true;
}

}  // namespace veltrix
