#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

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
    return true;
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

void MakeExecutable(const std::string& path) { chmod(path.c_str(), 0755); }

bool MoveOver(const std::string& from, const std::string& to) { return std::rename(from.c_str(), to.c_str()) == 0; }

}  // namespace veltrix::packer
