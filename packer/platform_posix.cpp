// The packer's platform on Linux, and on WASI (preview 1) for the
// WebAssembly packer: there, what the system lacks (threads, signals,
// mapping, glob, users) has a plain fallback, marked __wasi__.
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#if !defined(__wasi__)
#include <glob.h>
#include <sys/mman.h>

#include <csignal>
#include <filesystem>
#include <thread>
#endif

#include "platform.h"

namespace veltrix::packer {

namespace {
/// FILETIME ticks between 1601-01-01 and 1970-01-01.
constexpr std::uint64_t kUnixEpochTicks = 116444736000000000ull;
}  // namespace

namespace {
/// The program's own path, as its first argument gave it (WASI has no
/// other way to tell).
std::string SelfPath;
}  // namespace

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
    if (argc > 0) SelfPath = argv[0];
    return std::vector<std::string>(argv, argv + argc);
}

bool StatFile(const std::string& path, FileFacts* facts) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return false;
    facts->regular = S_ISREG(info.st_mode);
    facts->directory = S_ISDIR(info.st_mode);
    facts->size = static_cast<std::uint64_t>(info.st_size);
    facts->filetime = kUnixEpochTicks + static_cast<std::uint64_t>(info.st_mtim.tv_sec) * 10000000ull +
                      static_cast<std::uint64_t>(info.st_mtim.tv_nsec) / 100;
    facts->changed = static_cast<std::uint64_t>(info.st_ctim.tv_sec) * 1000000000ull +
                     static_cast<std::uint64_t>(info.st_ctim.tv_nsec);
#if defined(__wasi__)
    // WASI has no modes (every file reads as mode 0): the host that runs the
    // module refuses a read-only --out itself (WasmPacker).
    facts->read_only = false;
#else
    facts->read_only = (info.st_mode & S_IWUSR) == 0;
#endif
    facts->volume = static_cast<std::uint64_t>(info.st_dev);
    facts->index = static_cast<std::uint64_t>(info.st_ino);
    return true;
}

std::vector<std::string> ListArchives(const std::string& folder_or_pattern) {
    FileFacts facts;
    const bool folder = StatFile(folder_or_pattern, &facts) && facts.directory;
    const std::string pattern = folder ? folder_or_pattern + "/*.jar" : folder_or_pattern;
    std::vector<std::string> found;
#if defined(__wasi__)
    // No glob: the pattern's folder listed, its last part matched.
    const std::size_t name_at = FileNameStart(pattern);
    const std::string folder_path = name_at == 0 ? "." : pattern.substr(0, name_at - 1);
    const std::string name_pattern = pattern.substr(name_at);
    if (DIR* folder_listing = opendir(folder_path.empty() ? "/" : folder_path.c_str())) {
        while (const dirent* entry = readdir(folder_listing)) {
            const std::string path = pattern.substr(0, name_at) + entry->d_name;
            if (entry->d_name[0] != '.' && fnmatch(name_pattern.c_str(), entry->d_name, FNM_PERIOD) == 0 &&
                StatFile(path, &facts) && facts.regular)
                found.push_back(path);
        }
        closedir(folder_listing);
    }
#else
    glob_t matches;
    if (glob(pattern.c_str(), GLOB_NOSORT, nullptr, &matches) == 0) {
        for (std::size_t i = 0; i < matches.gl_pathc; ++i)
            if (StatFile(matches.gl_pathv[i], &facts) && facts.regular) found.emplace_back(matches.gl_pathv[i]);
        globfree(&matches);
    }
#endif
    std::sort(found.begin(), found.end());
    return found;
}

std::shared_ptr<const void> MapFile(const std::string& path, const std::uint8_t** data, std::size_t* size) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        if (errno == 0 || S_ISDIR(info.st_mode)) errno = EISDIR;
        close(fd);
        return nullptr;
    }
    *size = static_cast<std::size_t>(info.st_size);
    static const std::uint8_t kNothing = 0;
    if (*size == 0) {
        close(fd);
        *data = &kNothing;
        return std::shared_ptr<const void>(&kNothing, [](const void*) {});
    }
#if defined(__wasi__)
    // No mapping: the whole file read into memory.
    std::shared_ptr<std::uint8_t> bytes(new (std::nothrow) std::uint8_t[*size], std::default_delete<std::uint8_t[]>());
    std::size_t got = 0;
    while (bytes && got < *size) {
        // A megabyte at a time: the runtime copies each read through a
        // buffer of the size asked for, and 50 MB of them cost more than the read.
        const ssize_t n = read(fd, bytes.get() + got, std::min<std::size_t>(*size - got, std::size_t{1} << 20));
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    close(fd);
    if (!bytes || got != *size) {
        if (!bytes) errno = ENOMEM;
        return nullptr;
    }
    *data = bytes.get();
    return bytes;
#else
    void* mapped = mmap(nullptr, *size, PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);
    if (mapped == MAP_FAILED) return nullptr;
    *data = static_cast<const std::uint8_t*>(mapped);
    const std::size_t length = *size;
    return std::shared_ptr<const void>(mapped, [length](const void* p) { munmap(const_cast<void*>(p), length); });
#endif
}

std::string LastFailureWords() {
    switch (errno) {
        case ENOENT:
            return "no such file";
        case ENOTDIR:
            return "no such folder";
        case EACCES:
        case EPERM:
            return "permission denied";
        case EISDIR:
            return "is a folder";
        case ELOOP:
            return "too many links";
        case ENAMETOOLONG:
            return "name too long";
        default:
            return std::strerror(errno);
    }
}

#if defined(__wasi__)
// No signals: the host that runs the module ends it as a whole, and removes
// what it left.
void RemoveOnInterrupt(const std::string&) {}
void KeepOnInterrupt() {}

std::string DirectoryOfSelf() {
    const std::size_t cut = SelfPath.rfind('/');
    return cut == std::string::npos ? "." : cut == 0 ? "/" : SelfPath.substr(0, cut);
}
#else
namespace {
char InterruptedPath[4096];

void OnInterrupt(int signal_number) {
    if (InterruptedPath[0] != '\0') unlink(InterruptedPath);
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}
}  // namespace

void RemoveOnInterrupt(const std::string& path) {
    if (path.size() >= sizeof InterruptedPath) return;
    std::memcpy(InterruptedPath, path.c_str(), path.size() + 1);
    // SIGBUS: a mapped archive cut short by another program while it is read.
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGBUS}) std::signal(signal_number, OnInterrupt);
}

void KeepOnInterrupt() {
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGBUS}) std::signal(signal_number, SIG_DFL);
    InterruptedPath[0] = '\0';
}

std::string DirectoryOfSelf() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    path[n] = '\0';
    const std::string self = path;
    return self.substr(0, self.rfind('/'));
}
#endif

#if defined(__wasi__)
// One process per module instance: a temporary name's other half (a random
// number) keeps two packs apart.
unsigned long ProcessId() { return 1; }
#else
unsigned long ProcessId() { return static_cast<unsigned long>(getpid()); }
#endif

bool IsPathSeparator(char c) { return c == '/'; }

bool IsAbsolutePath(const std::string& path) { return !path.empty() && path[0] == '/'; }

#if defined(__wasi__)
// No users or modes: the host gives the module only folders of the build's
// own, and checked that they are (the plugins' runner).
int CreateNewFile(const std::string& path) {
    return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}
#else
int CreateNewFile(const std::string& path) {
    const mode_t mask = umask(0);
    umask(mask);
    const mode_t mode = 0666 & ~mask;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) fchmod(fd, mode | ((mode & 0444) >> 2));
    return fd;
}
#endif

bool MakePrivateFolder(const std::string& path, std::string* why) {
    MakeFolders(path.substr(0, FileNameStart(path)));
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return *why = std::strerror(errno), false;
    struct stat info;
    if (lstat(path.c_str(), &info) != 0) return *why = std::strerror(errno), false;
    if (!S_ISDIR(info.st_mode)) return *why = "not a plain folder (a link or a file has its name)", false;
#if defined(__wasi__)
    // No users or modes: the plugins' runner checks the folder the same way
    // before it gives it to the module (Packer.notPrivate).
    return true;
#else
    struct stat parent;
    if (stat(std::filesystem::path(path).parent_path().c_str(), &parent) != 0)
        return *why = std::strerror(errno), false;
    if (info.st_uid != geteuid()) return *why = "it belongs to another user", false;
    if ((info.st_mode & 022) != 0) return *why = "others may write to it", false;
    // Where others may write without the sticky bit, they may rename it
    // and put their own in its place.
    if ((parent.st_mode & 022) != 0 && (parent.st_mode & S_ISVTX) == 0)
        return *why = "others may replace it (they may write to the folder it is in)", false;
    return true;
#endif
}

bool MoveOver(const std::string& from, const std::string& to) { return std::rename(from.c_str(), to.c_str()) == 0; }

void RunOnAllCores(const std::function<void()>& work) {
#if defined(__wasi__)
    work();  // no threads
#else
    const unsigned cores = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
    std::vector<std::thread> threads;
    for (unsigned i = 1; i < cores; ++i) threads.emplace_back(work);
    work();
    for (std::thread& thread : threads) thread.join();
#endif
}

#if defined(__wasi__)
namespace {

/// `path` with "." and ".." taken out as text ("a/b/../c" is "a/c"); false
/// when ".." would leave its start.
bool Lexical(const std::string& path, std::string* result) {
    std::vector<std::string> parts;
    std::size_t at = 0;
    while (at <= path.size()) {
        const std::size_t end = std::min(path.find('/', at), path.size());
        const std::string part = path.substr(at, end - at);
        if (part == "..") {
            if (parts.empty()) return false;
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        at = end + 1;
    }
    result->assign(path.size() > 0 && path[0] == '/' ? "/" : "");
    for (std::size_t i = 0; i < parts.size(); ++i) *result += (i ? "/" : "") + parts[i];
    return true;
}

/// Where the link at `path` (below `root`) finally leads, as text, when that
/// lies inside `root`; empty otherwise. No realpath here: the links are
/// read one by one.
std::string LinkInside(const std::string& root, std::string path) {
    std::string base;
    if (!Lexical(root, &base)) return "";
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info;
        if (lstat(path.c_str(), &info) != 0) return "";
        if (!S_ISLNK(info.st_mode)) return path;
        char target[4096];
        const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
        if (n <= 0) return "";
        target[n] = '\0';
        const std::string next = target[0] == '/' ? target : path.substr(0, FileNameStart(path)) + target;
        if (!Lexical(next, &path) || path.compare(0, base.size() + 1, base + "/") != 0) return "";
    }
    return "";
}

bool ListBelow(const std::string& root, const std::string& relative, std::vector<FolderFile>* files,
               std::string* error) {
    const std::string folder = relative.empty() ? root : root + "/" + relative;
    DIR* listing = opendir(folder.c_str());
    if (listing == nullptr) return *error = root + ": cannot be read (" + std::strerror(errno) + ")", false;
    std::vector<std::string> names;
    while (const dirent* entry = readdir(listing))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    closedir(listing);
    for (const std::string& name : names) {
        const std::string inner = relative.empty() ? name : relative + "/" + name;
        const std::string path = root + "/" + inner;
        struct stat info;
        if (lstat(path.c_str(), &info) != 0) return *error = root + ": " + inner + " cannot be read", false;
        if (S_ISLNK(info.st_mode)) {
            if (stat(path.c_str(), &info) != 0)
                return *error = root + ": " + inner + " is a link that leads nowhere", false;
            if (S_ISDIR(info.st_mode))
                return *error = root + ": " + inner + " is a link to a folder; copy the folder in its place", false;
            if (LinkInside(root, path).empty())
                return *error = root + ": " + inner + " is a link to a file outside the runtime's folder", false;
        }
        if (S_ISDIR(info.st_mode)) {
            if (!ListBelow(root, inner, files, error)) return false;
            continue;
        }
        if (!S_ISREG(info.st_mode)) return *error = root + ": " + inner + " is neither a file nor a folder", false;
        std::string windows_name = inner;
        std::replace(windows_name.begin(), windows_name.end(), '/', '\\');
        files->push_back(FolderFile{windows_name, path});
    }
    return true;
}

}  // namespace

bool ListFolderFiles(const std::string& root, std::vector<FolderFile>* files, std::string* error) {
    std::string plain;
    return ListBelow(Lexical(root, &plain) && !plain.empty() ? plain : root, "", files, error);
}

void MakeFolders(const std::string& path) {
    for (std::size_t at = 1; at <= path.size(); ++at)
        if (at == path.size() || path[at] == '/') mkdir(path.substr(0, at).c_str(), 0700);
}
#endif

}  // namespace veltrix::packer
