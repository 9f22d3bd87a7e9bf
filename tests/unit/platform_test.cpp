// The packer's file creation on this system's real file system.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "platform.h"

namespace veltrix::packer {
namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(PlatformTest, NewFileIsNeverAnExistingFileOrALink) {
    char folder[] = "/tmp/vxplatformXXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string base = folder;
    const std::string victim = base + "/victim", link = base + "/out.tmp", existing = base + "/existing";
    std::ofstream(victim) << "the victim's own file";
    std::ofstream(existing) << "already there";
    ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
    // A link planted at the name, or a file already there: refused, both
    // left exactly as they were.
    EXPECT_EQ(CreateNewFile(link), -1);
    EXPECT_EQ(CreateNewFile(existing), -1);
    EXPECT_EQ(ReadAll(victim), "the victim's own file");
    EXPECT_EQ(ReadAll(existing), "already there");
    // A free name: a new file, executable where it is readable.
    const mode_t mask = umask(022);
    const int fd = CreateNewFile(base + "/new");
    umask(mask);
    ASSERT_GE(fd, 0);
    close(fd);
    struct stat info;
    ASSERT_EQ(stat((base + "/new").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0755u);
    for (const std::string& name : {victim, link, existing, base + "/new"}) unlink(name.c_str());
    rmdir(folder);
}

}  // namespace
}  // namespace veltrix::packer
