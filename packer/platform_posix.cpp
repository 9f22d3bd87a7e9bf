#include <algorithm>
#include <thread>
#include <fcntl.h>
#include <glob.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <algorithm>

#include "platform.h"

namespace veltrix::packer {

namespace {
/// FILETIME ticks between 1601-01-01 and 1970-01-01.
constexpr std::uint64_t kUnixEpochTicks = 116444736000000000ull;
}  // namespace

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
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
    facts->read_only = (info.st_mode & S_IWUSR) == 0;
    facts->volume = static_cast<std::uint64_t>(info.st_dev);
    facts->index = static_cast<std::uint64_t>(info.st_ino);
    return true;
}

std::vector<std::string> ListArchives(const std::string& folder_or_pattern) {
    FileFacts facts;
    const bool folder = StatFile(folder_or_pattern, &facts) && facts.directory;
    const std::string pattern = folder ? folder_or_pattern + "/*.jar" : folder_or_pattern;
    std::vector<std::string> found;
    glob_t matches;
    if (glob(pattern.c_str(), GLOB_NOSORT, nullptr, &matches) == 0) {
        for (std::size_t i = 0; i < matches.gl_pathc; ++i)
            if (StatFile(matches.gl_pathv[i], &facts) && facts.regular) found.emplace_back(matches.gl_pathv[i]);
        globfree(&matches);
    }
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
    void* mapped = mmap(nullptr, *size, PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);
    if (mapped == MAP_FAILED) return nullptr;
    *data = static_cast<const std::uint8_t*>(mapped);
    const std::size_t length = *size;
    return std::shared_ptr<const void>(mapped, [length](const void* p) { munmap(const_cast<void*>(p), length); });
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

unsigned long ProcessId() { return static_cast<unsigned long>(getpid()); }

bool IsPathSeparator(char c) { return c == '/'; }

bool IsAbsolutePath(const std::string& path) { return !path.empty() && path[0] == '/'; }

int CreateNewFile(const std::string& path) {
    const mode_t mask = umask(0);
    umask(mask);
    const mode_t mode = 0666 & ~mask;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) fchmod(fd, mode | ((mode & 0444) >> 2));
    return fd;
}

bool MakePrivateFolder(const std::string& path, std::string* why) {
    std::error_code code;
    const std::filesystem::path folder(path);
    std::filesystem::create_directories(folder.parent_path(), code);
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return *why = std::strerror(errno), false;
    struct stat info, parent;
    if (lstat(path.c_str(), &info) != 0 || stat(folder.parent_path().c_str(), &parent) != 0)
        return *why = std::strerror(errno), false;
    if (!S_ISDIR(info.st_mode)) return *why = "not a plain folder (a link or a file has its name)", false;
    if (info.st_uid != geteuid()) return *why = "it belongs to another user", false;
    if ((info.st_mode & 022) != 0) return *why = "others may write to it", false;
    // Where others may write without the sticky bit, they may rename it
    // and put their own in its place.
    if ((parent.st_mode & 022) != 0 && (parent.st_mode & S_ISVTX) == 0)
        return *why = "others may replace it (they may write to the folder it is in)", false;
    return true;
}

bool MoveOver(const std::string& from, const std::string& to) { return std::rename(from.c_str(), to.c_str()) == 0; }

void RunOnAllCores(const std::function<void()>& work) {
    const unsigned cores = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
    std::vector<std::thread> threads;
    for (unsigned i = 1; i < cores; ++i) threads.emplace_back(work);
    work();
    for (std::thread& thread : threads) thread.join();
}

}  // namespace veltrix::packer
