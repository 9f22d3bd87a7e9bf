/*
 * Wraps the Win32 calls the packer needs for its command line, its files and its threads. Most
 * functions here report failure through their return value and leave the reason in the thread's
 * last-error value, which LastFailureWords puts into words, so a caller must ask for them before
 * another system call replaces it. The shared state is InterruptedPath: RemoveOnInterrupt names a
 * file that a console interrupt deletes, and KeepOnInterrupt ends that once the file is to stay.
 */
#include <algorithm>
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform.h"

namespace veltrix::packer {

// Splits the process's wide command line again, because argv holds it in the ANSI code page, where
// characters outside that page are already lost. The given argv is used only when the split fails.
std::vector<std::string> CommandLineArguments(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) {
        const int length = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        // The length counts the closing NUL, since the input length is given as -1: "abc" reports
        // 4 and is cut back to 3 below. A failed conversion reports 0 and becomes an empty
        // argument, so the later arguments keep their positions.
        std::string text(static_cast<std::size_t>(length > 0 ? length : 1), '\0');
        if (length > 0) WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, &text[0], length, nullptr, nullptr);
        text.resize(text.size() - 1);
        arguments.push_back(text);
    }
    // The pointers and their strings are one block, so a single LocalFree releases them all.
    LocalFree(wide);
    return arguments;
}

// Succeeds once the basic attributes are read. The volume, index and change time need an open
// handle; when the file cannot be opened or queried, those fields keep the values the caller had
// in them.
bool StatFile(const std::string& path, FileFacts* facts) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return false;
    facts->directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    facts->regular = !facts->directory && (data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) == 0;
    facts->size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    facts->filetime =
        (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
    facts->read_only = (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    // Asking for attributes alone and sharing everything lets this open succeed while other
    // programs are using the file. Without FILE_FLAG_BACKUP_SEMANTICS a folder could not be opened
    // at all.
    HANDLE file =
        CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        BY_HANDLE_FILE_INFORMATION info;
        if (GetFileInformationByHandle(file, &info)) {
            facts->volume = info.dwVolumeSerialNumber;
            facts->index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
        }
        FILE_BASIC_INFO basic;
        // The change time is not among the attributes read above; it also moves when only metadata
        // is altered, unlike the last write time.
        if (GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic))
            facts->changed = static_cast<std::uint64_t>(basic.ChangeTime.QuadPart);
        CloseHandle(file);
    }
    return true;
}

// A folder stands for the .jar files directly in it; anything else is used as the search pattern
// itself, so a plain file name finds that one file. No match gives an empty list, not an error.
std::vector<std::string> ListArchives(const std::string& folder_or_pattern) {
    FileFacts facts;
    const bool folder = StatFile(folder_or_pattern, &facts) && facts.directory;
    const std::string pattern = folder ? folder_or_pattern + "\\*.jar" : folder_or_pattern;
    const std::size_t cut = pattern.find_last_of("\\/");
    // The search returns bare names, so the folder part is kept to be put back: "lib\*.jar" gives
    // "lib\", and a hit "a.jar" becomes "lib\a.jar".
    const std::string directory = cut == std::string::npos ? "" : pattern.substr(0, cut + 1);
    std::vector<std::string> found;
    WIN32_FIND_DATAA data;
    HANDLE search = FindFirstFileA(pattern.c_str(), &data);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) found.push_back(directory + data.cFileName);
        } while (FindNextFileA(search, &data));
        FindClose(search);
    }
    // The order of a search depends on the file system; sorting makes the result repeatable.
    std::sort(found.begin(), found.end());
    return found;
}

// The returned pointer owns the view: *data may be read only while a copy of that pointer lives.
// Null means failure, and *size may have been set by then.
std::shared_ptr<const void> MapFile(const std::string& path, const std::uint8_t** data, std::size_t* size) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    LARGE_INTEGER length;
    if (!GetFileSizeEx(file, &length)) {
        CloseHandle(file);
        return nullptr;
    }
    *size = static_cast<std::size_t>(length.QuadPart);
    static const std::uint8_t kNothing = 0;
    // Windows refuses to map an empty file, so this case gets the address of a static byte and a
    // deleter that does nothing. The result is not null, which keeps an empty file apart from a
    // failure.
    if (*size == 0) {
        CloseHandle(file);
        *data = &kNothing;
        return std::shared_ptr<const void>(&kNothing, [](const void*) {});
    }
    HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    // The mapping holds its own reference to the file, and the view holds one to the mapping, so
    // both handles can be closed early and only the view is left to release.
    CloseHandle(file);
    if (mapping == nullptr) return nullptr;
    void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    CloseHandle(mapping);
    if (view == nullptr) return nullptr;
    *data = static_cast<const std::uint8_t*>(view);
    return std::shared_ptr<const void>(view, [](const void* p) { UnmapViewOfFile(p); });
}

std::string LastFailureWords() {
    switch (GetLastError()) {
        case ERROR_FILE_NOT_FOUND:
            return "no such file";
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
            return "no such folder";
        case ERROR_ACCESS_DENIED:
            return "permission denied";
        case ERROR_SHARING_VIOLATION:
            return "in use by another program";
        case ERROR_INVALID_NAME:
            return "not a valid file name";
        default:
            return "error " + std::to_string(GetLastError());
    }
}

namespace {
// An empty string means there is no file to remove.
char InterruptedPath[MAX_PATH * 4];

// Windows calls this on a thread of its own, while the rest of the program may still be running.
BOOL WINAPI OnInterrupt(DWORD) {
    if (InterruptedPath[0] != '\0') DeleteFileA(InterruptedPath);
    return FALSE;  // the default handling then ends the process
}
}  // namespace

void RemoveOnInterrupt(const std::string& path) {
    // A path that does not fit is ignored, not cut short, since a shortened path could name a
    // different file.
    if (path.size() >= sizeof InterruptedPath) return;
    lstrcpynA(InterruptedPath, path.c_str(), sizeof InterruptedPath);
    SetConsoleCtrlHandler(OnInterrupt, TRUE);
}

void KeepOnInterrupt() {
    // The handler is taken out before the path is cleared, the reverse of the order in which
    // RemoveOnInterrupt sets them.
    SetConsoleCtrlHandler(OnInterrupt, FALSE);
    InterruptedPath[0] = '\0';
}

std::string DirectoryOfSelf() {
    char path[MAX_PATH * 4];
    const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    // A result as long as the buffer means the path was truncated; the current folder is used
    // then, as it is on failure.
    if (n == 0 || n >= sizeof path) return ".";
    const std::string self(path, n);
    const std::size_t at = self.find_last_of("\\/");
    return at == std::string::npos ? "." : self.substr(0, at);
}

unsigned long ProcessId() { return GetCurrentProcessId(); }

bool IsPathSeparator(char c) { return c == '/' || c == '\\'; }

bool IsAbsolutePath(const std::string& path) {
    if (!path.empty() && IsPathSeparator(path[0])) return true;  // \dir and \\server\share
    return path.size() >= 2 && path[1] == ':';                   // C:\dir (and C:dir, which a folder cannot prefix)
}

// CREATE_NEW fails when the name is taken, so an existing file is never opened or overwritten, and
// a link with that name is not followed.
int CreateNewFile(const std::string& path) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return -1;
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY | _O_BINARY);
    // Once the descriptor exists it owns the handle, and closing it closes both; only a failed
    // conversion leaves the handle to be closed here.
    if (fd < 0) CloseHandle(file);
    return fd;
}

bool MakePrivateFolder(const std::string& path, std::string* why) {
    std::error_code code;
    // The error code is not consulted: the attributes read next decide, so a folder that was there
    // before counts as success.
    std::filesystem::create_directories(std::filesystem::u8path(path), code);
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return *why = "cannot be made (" + LastFailureWords() + ")", false;
    // The attributes describe a link itself, not its target, so a link to a folder has both bits
    // set and is refused.
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return *why = "not a plain folder (a link or a file has its name)", false;
    return true;
}

// Replaces an existing target and returns only when the move has reached the disk. Copying is not
// allowed for, so a move to another volume fails.
bool MoveOver(const std::string& from, const std::string& to) {
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

// Calls the same function on every thread, so `work` must divide the jobs itself and bear running
// in parallel, as Compress does with its atomic counter.
void RunOnAllCores(const std::function<void()>& work) {
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    // The calling thread counts as one: 4 processors start 3 threads, and 16 are capped at 8,
    // which starts 7.
    const DWORD cores = std::max<DWORD>(1, std::min<DWORD>(8, system.dwNumberOfProcessors));
    std::vector<HANDLE> threads;
    auto run = [](LPVOID parameter) -> DWORD {
        (*static_cast<const std::function<void()>*>(parameter))();
        return 0;
    };
    for (DWORD i = 1; i < cores; ++i) {
        HANDLE thread = CreateThread(nullptr, 0, run, const_cast<std::function<void()>*>(&work), 0, nullptr);
        // A thread that cannot be created is simply left out; the remaining ones and the caller do
        // its share.
        if (thread != nullptr) threads.push_back(thread);
    }
    work();
    // The threads hold a pointer to `work`, so all of them must end before this function returns.
    for (HANDLE thread : threads) {
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }
}

}  // namespace veltrix::packer
