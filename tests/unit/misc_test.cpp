#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jvm/class_path.h"
#include "service/dependencies.h"
#include "shared/layout.h"
#include "ui/format.h"

namespace veltrix {
namespace {

TEST(FormatMessageTest, OnlyTheFirstPercentSIsFilled) {
    const struct {
        const char* format;
        const char* argument;
        const char* expected;
    } cases[] = {
        {"Error accessing file/directory: %s", "C:\\100%dir\\%s%d",
         "Error accessing file/directory: C:\\100%dir\\%s%d"},
        {"An instance of this program is already running.", nullptr, "An instance of this program is already running."},
        {"%d %x %n %s %s", "arg", "%d %x %n arg %s"},
        {"100% sure: %s", "x", "100% sure: x"},
        {"%s", nullptr, ""},
        {"tail %", "x", "tail %"},
        // "%%" is a literal '%', also before the "%s" and in a URL; the
        // argument's own "%%" stays as it is.
        {"100%% done: %s", "x", "100% done: x"},
        {"See http://example.com/a%%20b for %s", "%%", "See http://example.com/a%20b for %%"},
        {"%%s then %s", "arg", "%s then arg"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatMessageText(c.format, c.argument, kReportLimit), c.expected) << c.format;
    // Every shipped message formats as printf would.
    for (const ConfigKey& key : kConfigKeys) {
        if (key.type != KeyType::Message) continue;
        char expected[512];
        std::snprintf(expected, sizeof expected, key.shipped, "ARG");
        EXPECT_EQ(FormatMessageText(key.shipped, "ARG", kReportLimit), expected) << key.name;
    }
    EXPECT_EQ(FormatMessageText("%s", std::string(9000, 'x').c_str(), kReportLimit).size(), kReportLimit);
}

TEST(DependencyListTest, Table) {
    const struct {
        const char* value;
        std::vector<char> expected;
    } cases[] = {
        {"A;B", {'A', 0, 'B', 0, 0}},
        {"A;", {'A', 0, 0, 0}},
        {";A", {0, 'A', 0, 0}},
        {"", {}},
        {"Tcpip", {'T', 'c', 'p', 'i', 'p', 0, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(BuildDependencyList(c.value), c.expected) << c.value;
}

TEST(ServiceNameTest, PathSeparatorsAreRefused) {
    EXPECT_TRUE(IsUsableServiceName("MyService"));
    EXPECT_TRUE(IsUsableServiceName("My Service 2"));
    EXPECT_FALSE(IsUsableServiceName("..\\Tcpip"));
    EXPECT_FALSE(IsUsableServiceName("a/b"));
    EXPECT_FALSE(IsUsableServiceName(""));
    std::string path;
    EXPECT_TRUE(BuildServiceBinaryPath("C:\\Program Files\\app.exe", "-startlauncherinservicemode", 300, &path));
    EXPECT_EQ(path, "\"C:\\Program Files\\app.exe\" -startlauncherinservicemode");
    EXPECT_FALSE(BuildServiceBinaryPath(std::string(300, 'x').c_str(), "-s", 300, &path));
}

TEST(ClassPathTest, ArchiveNamesAndOptionString) {
    for (const char* name : {"a.jar", "x.JAR", "y.Zip", ".zip"}) EXPECT_TRUE(IsArchiveFileName(name)) << name;
    for (const char* name : {"a.jar.bak", "jar", "a.ja", "a.tar", ""}) EXPECT_FALSE(IsArchiveFileName(name)) << name;
    EXPECT_EQ(ComposeOptionString("-Xmx256m", "lib;lib\\a.jar;lib\\sub\\b.zip;app.jar;"),
              "-Xmx256m \"-Djava.class.path=lib;lib\\a.jar;lib\\sub\\b.zip;app.jar\"");
    EXPECT_EQ(ComposeOptionString("-Xmx256m", ""), "-Xmx256m");
    EXPECT_EQ(ComposeOptionString("", ""), "");
    EXPECT_EQ(ComposeOptionString("", "a.jar;"), " \"-Djava.class.path=a.jar\"");
}

}  // namespace
}  // namespace veltrix
