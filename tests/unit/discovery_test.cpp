#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "jvm/discovery.h"

namespace veltrix {
namespace {

/// A registry and a file system in memory, recording what the search reads.
class FakeHost : public JvmSearchHost {
public:
    std::set<std::string> files;
    std::map<std::string, std::map<std::string, std::string>> values;  // key -> value name -> text
    std::map<std::string, std::vector<std::string>> subkeys;
    std::vector<std::string> reads;

    bool FileExists(const char* path) override { return files.count(path) != 0; }
    int ReadString(const char* key, const char* name, char* buffer, std::size_t size) override {
        reads.push_back(std::string(key) + ":" + name);
        const auto k = values.find(key);
        const bool key_exists = k != values.end() || subkeys.count(key);
        if (!key_exists) return -1;
        if (k == values.end() || !k->second.count(name)) return 1;
        const std::string& v = k->second.at(name);
        if (v.size() + 1 > size) return 1;
        std::memcpy(buffer, v.c_str(), v.size() + 1);
        return 0;
    }
    bool Subkeys(const char* key, std::vector<std::string>* names) override {
        const auto found = subkeys.find(key);
        if (found == subkeys.end()) return values.count(key) != 0;
        *names = found->second;
        return true;
    }
};

const std::string kJre = "Software\\JavaSoft\\Java Runtime Environment";
const std::string kJdk = "Software\\JavaSoft\\Java Development Kit";
const std::string kIbmJdk = "Software\\IBM\\Java Development Kit";

struct Search {
    FakeHost host;
    std::string jvm_path = "./jre/bin/client/jvm.dll";
    std::string order = "01234";
    char java_home[kJavaHomeSize] = {};
    char result[260] = {};
    char path_buffer[1024] = {};
    JvmSearch state{};

    bool Run(std::uint32_t min = 0x10004) {
        std::strcpy(path_buffer, jvm_path.c_str());
        state = JvmSearch{&host, path_buffer, order.c_str(), min, java_home};
        return LocateJvm(&state, result, sizeof result);
    }
};

TEST(DiscoveryTest, VersionTest) {
    for (const char* v : {"1.4", "1.4.2", "1.4.2_08", "1.5.0_06", "1.6"})
        EXPECT_TRUE(JavaVersionPasses(v, 0x10004)) << v;
    for (const char* v : {"1.3", "1.3.1_15", "2.0", "1.10", "1.", "", "\xC3.9"})
        EXPECT_FALSE(JavaVersionPasses(v, 0x10004)) << v;
    EXPECT_TRUE(JavaVersionPasses("17", 0x10004) == false);  // too short to have a third character
    EXPECT_TRUE(JavaVersionPasses("a.b", 0x10004));          // letters count as large numbers
    EXPECT_TRUE(JavaVersionPasses("0.0", 0));
}

TEST(DiscoveryTest, JvmPathListSkipsEmptyEntriesAndCutsInPlace) {
    Search s;
    s.jvm_path = ";;missing.dll;;found.dll;";
    s.order = "0";
    s.host.files = {"found.dll"};
    ASSERT_TRUE(s.Run());
    EXPECT_STREQ(s.result, "found.dll");
    EXPECT_STREQ(s.path_buffer, ";;missing.dll");
    EXPECT_TRUE(s.host.reads.empty());
}

TEST(DiscoveryTest, OrdersThatFindNothing) {
    for (const char* order : {"", "x9-", "0"}) {
        Search s;
        s.order = order;
        s.jvm_path = "";
        s.host.values[kJre] = {{"CurrentVersion", "1.6"}};
        EXPECT_FALSE(s.Run()) << order;
        if (std::string(order) == "0") {
            EXPECT_TRUE(s.host.reads.empty());
        }
    }
}

TEST(DiscoveryTest, CurrentVersionBelowMinimumStillEnumeratesSubkeys) {
    Search s;
    s.order = "1";
    s.host.values[kJre] = {{"CurrentVersion", "1.3"}};
    s.host.subkeys[kJre] = {"1.3", "1.5", "1.6"};
    s.host.values[kJre + "\\1.5"] = {{"RuntimeLib", "C:\\j5\\jvm.dll"}, {"JavaHome", "C:\\j5"}};
    s.host.values[kJre + "\\1.6"] = {{"RuntimeLib", "C:\\j6\\jvm.dll"}};
    s.host.files = {"C:\\j5\\jvm.dll", "C:\\j6\\jvm.dll"};
    ASSERT_TRUE(s.Run());
    EXPECT_STREQ(s.result, "C:\\j5\\jvm.dll");
    EXPECT_STREQ(s.java_home, "C:\\j5");
}

TEST(DiscoveryTest, RuntimeLibWinsOverJavaHome) {
    Search s;
    s.order = "1";
    s.host.values[kJre] = {{"CurrentVersion", "1.6"}};
    s.host.values[kJre + "\\1.6"] = {{"RuntimeLib", "C:\\rt\\jvm.dll"}, {"JavaHome", "C:\\home"}};
    s.host.files = {"C:\\rt\\jvm.dll", "C:\\home\\./jre/bin/client/jvm.dll"};
    ASSERT_TRUE(s.Run());
    EXPECT_STREQ(s.result, "C:\\rt\\jvm.dll");
    EXPECT_STREQ(s.java_home, "C:\\home");
}

TEST(DiscoveryTest, DevelopmentKitThroughJavaHomeAfterTheJvmPathCandidate) {
    Search s;
    s.order = "2";
    s.host.values[kJdk] = {{"CurrentVersion", "1.6"}};
    s.host.values[kJdk + "\\1.6"] = {{"JavaHome", "C:\\jdk"}};
    s.host.files = {"C:\\jdk\\jre\\bin\\client\\jvm.dll"};
    std::vector<std::string> probed;
    ASSERT_TRUE(s.Run());
    EXPECT_STREQ(s.result, "C:\\jdk\\jre\\bin\\client\\jvm.dll");
    EXPECT_STREQ(s.state.relative_path, "jre\\bin\\client\\jvm.dll");

    // With the JvmPath candidate present, it is tried first and wins.
    Search t;
    t.order = "2";
    t.host.values = s.host.values;
    t.host.files = {"C:\\jdk\\jre\\bin\\client\\jvm.dll", "C:\\jdk\\./jre/bin/client/jvm.dll"};
    ASSERT_TRUE(t.Run());
    EXPECT_STREQ(t.result, "C:\\jdk\\./jre/bin/client/jvm.dll");
}

TEST(DiscoveryTest, OrderFortyThreeSearchesKeyThreeTwiceWithDifferentPaths) {
    Search s;
    s.order = "43";
    s.host.values[kJdk] = {{"CurrentVersion", "1.6"}};
    s.host.values[kJdk + "\\1.6"] = {{"JavaHome", "C:\\jdk"}};
    s.host.files = {"C:\\jdk\\jre\\bin\\server\\jvm.dll"};
    ASSERT_TRUE(s.Run());
    EXPECT_STREQ(s.result, "C:\\jdk\\jre\\bin\\server\\jvm.dll");
    int jdk_reads = 0, ibm_reads = 0;
    for (const std::string& r : s.host.reads) {
        if (r == kJdk + ":CurrentVersion") ++jdk_reads;
        if (r == kIbmJdk + ":CurrentVersion") ++ibm_reads;
    }
    EXPECT_EQ(jdk_reads, 2);
    EXPECT_EQ(ibm_reads, 1);
}

TEST(DiscoveryTest, RuntimeEntryWithoutCandidatesFails) {
    Search s;
    s.order = "1";
    s.host.values[kJre] = {{"CurrentVersion", "1.6"}};
    s.host.values[kJre + "\\1.6"] = {{"RuntimeLib", "C:\\gone\\jvm.dll"}, {"JavaHome", "C:\\home"}};
    EXPECT_FALSE(s.Run());
    EXPECT_STREQ(s.java_home, "C:\\home");  // rewritten by the passing entry all the same
}

TEST(DiscoveryTest, JavaHomeAfterAPathListSuccessKeepsAnEarlierRegistryValue) {
    Search s;
    s.order = "10";
    s.jvm_path = "private\\jvm.dll";
    s.host.values[kJre] = {{"CurrentVersion", "1.6"}};
    s.host.values[kJre + "\\1.6"] = {{"JavaHome", "C:\\seen"}};
    s.host.files = {"private\\jvm.dll"};
    ASSERT_TRUE(s.Run());
    EXPECT_STREQ(s.result, "private\\jvm.dll");
    EXPECT_STREQ(s.java_home, "C:\\seen");

    Search t;
    t.jvm_path = "private\\jvm.dll";
    t.host.files = {"private\\jvm.dll"};
    ASSERT_TRUE(t.Run());
    EXPECT_STREQ(t.java_home, "");
}

TEST(DiscoveryTest, JoinedPathsThatDoNotFitFailTheirCandidate) {
    Search s;
    s.order = "2";
    const std::string long_home = "C:\\" + std::string(250, 'h');
    s.host.values[kJdk] = {{"CurrentVersion", "1.6"}};
    s.host.values[kJdk + "\\1.6"] = {{"JavaHome", long_home}};
    s.host.files = {long_home + "\\jre\\bin\\client\\jvm.dll"};  // longer than 259 characters
    EXPECT_FALSE(s.Run());

    Search t;  // a version name that makes the key path too long is skipped
    t.order = "1";
    t.host.subkeys[kJre] = {"1.6" + std::string(240, 'x'), "1.7"};
    t.host.values[kJre + "\\1.7"] = {{"RuntimeLib", "C:\\ok\\jvm.dll"}};
    t.host.files = {"C:\\ok\\jvm.dll"};
    ASSERT_TRUE(t.Run());
    EXPECT_STREQ(t.result, "C:\\ok\\jvm.dll");

    Search u;  // a JvmPath entry of 260 characters is no candidate
    u.order = "0";
    u.jvm_path = std::string(260, 'p') + ";short.dll";
    u.host.files = {std::string(260, 'p'), "short.dll"};
    ASSERT_TRUE(u.Run());
    EXPECT_STREQ(u.result, "short.dll");
}

}  // namespace
}  // namespace veltrix
