/*
 * Covers the small text builders behind service installation and JVM start-up. Each test feeds
 * fixed strings to functions that work on their arguments alone and compares the whole result,
 * down to separators, quotes and closing NULs. The expected texts are exact, so a change in
 * spacing or order shows up here.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jvm/class_path.h"
#include "service/dependencies.h"

namespace veltrix {
namespace {

// Each ';' becomes a NUL, the end of the text adds another, and one more closes the list. "A;"
// thus gives 'A' and three NULs, since the empty entry after the ';' is kept. An empty value gives
// an empty vector, without even the closing NUL.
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
    // The program path is quoted because it may hold spaces; without the quotes Windows could take
    // the part before the first space as the program.
    EXPECT_TRUE(BuildServiceBinaryPath("C:\\Program Files\\app.exe", "-startlauncherinservicemode", 300, &path));
    EXPECT_EQ(path, "\"C:\\Program Files\\app.exe\" -startlauncherinservicemode");
    // The quotes, the space and the switch count towards the limit too: 300 + 2 + 1 + 2 makes 305,
    // which does not fit in 300.
    EXPECT_FALSE(BuildServiceBinaryPath(std::string(300, 'x').c_str(), "-s", 300, &path));
}

TEST(ClassPathTest, ArchiveNamesAndOptionString) {
    for (const char* name : {"a.jar", "x.JAR", "y.Zip", ".zip"}) EXPECT_TRUE(IsArchiveFileName(name)) << name;
    for (const char* name : {"a.jar.bak", "jar", "a.ja", "a.tar", ""}) EXPECT_FALSE(IsArchiveFileName(name)) << name;
    // The class path comes in with a ';' after each entry, and the last one is dropped before the
    // closing quote.
    EXPECT_EQ(ComposeOptionString("-Xmx256m", "lib;lib\\a.jar;lib\\sub\\b.zip;app.jar;"),
              "-Xmx256m \"-Djava.class.path=lib;lib\\a.jar;lib\\sub\\b.zip;app.jar\"");
    EXPECT_EQ(ComposeOptionString("-Xmx256m", ""), "-Xmx256m");
    EXPECT_EQ(ComposeOptionString("", ""), "");
    // The space before the class path option is written even when no options precede it.
    EXPECT_EQ(ComposeOptionString("", "a.jar;"), " \"-Djava.class.path=a.jar\"");
}

TEST(ClassPathTest, ManifestAccessOptionsByRelease) {
    const struct {
        const char *opens, *exports;
        bool native;
        // Opens and exports already produce options at release 9, while native access gives
        // nothing at 17 and its option at 21. Releases 0 and 1 yield an empty string whatever is
        // asked for.
        int release;
        const char* options;
    } rows[] = {
        {"java.base/java.lang", "", false, 21, " --add-opens=java.base/java.lang=ALL-UNNAMED"},
        {"java.base/java.lang  java.desktop/sun.awt", "jdk.internal.vm.ci/jdk.vm.ci.code", false, 9,
         " --add-opens=java.base/java.lang=ALL-UNNAMED --add-opens=java.desktop/sun.awt=ALL-UNNAMED"
         " --add-exports=jdk.internal.vm.ci/jdk.vm.ci.code=ALL-UNNAMED"},
        // Words java -jar would not take are left out, never passed on.
        {"java.base /java.lang a/b/c a/b=x java.base/", "", false, 25, ""},
        {"", "", true, 25, " --enable-native-access=ALL-UNNAMED"},
        {"", "", true, 21, " --enable-native-access=ALL-UNNAMED"},
        {"", "", true, 17, ""},
        // A runtime too old for any of it gets none of it.
        {"java.base/java.lang", "java.base/sun.nio.ch", true, 1, ""},
        {"java.base/java.lang", "", false, 0, ""},
    };
    for (const auto& row : rows)
        EXPECT_EQ(ManifestAccessOptions(row.opens, row.exports, row.native, row.release), row.options)
            << row.opens << " | " << row.exports << " | " << row.release;
}

}  // namespace
}  // namespace veltrix
