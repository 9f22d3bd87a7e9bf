/*
 * Runs the Java runtime search against a registry, files and environment variables held in memory.
 * A test fills the maps of a FakeHost, picks search methods by the digits of the order text, and
 * calls Run, which hands the search a fresh state pointing at the buffers in Search. The search
 * asks the host through the JvmSearchHost interface, and the test then looks at the path found,
 * the Java home, the log or the recorded questions. The remaining tests call helpers directly,
 * such as those for version comparison, library headers and release files.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "config/values.h"
#include "jvm/discovery.h"

namespace veltrix {
namespace {

/// A registry and a file system in memory, recording what the search reads.
class FakeHost : public JvmSearchHost {
public:
    // Matched character by character, so a test has to spell a path just as the search joins it,
    // for instance C:\home\./jre/bin/client/jvm.dll.
    std::set<std::string> files;
    std::map<std::string, std::map<std::string, std::string>> values;  // key -> value name -> text
    std::map<std::string, std::vector<std::string>> subkeys;
    // Holds each attempted registry read as key:name, failed ones included.
    std::vector<std::string> reads;
    std::map<std::string, int> bits;
    std::map<std::string, std::string> environment;
    std::map<std::string, std::string> texts;

    int ImageBits(const char* path) override {
        const auto found = bits.find(path);
        return found == bits.end() ? 0 : found->second;
    }
    bool Environment(const char* name, std::string* value) override {
        const auto found = environment.find(name);
        if (found == environment.end()) return false;
        *value = found->second;
        return true;
    }
    bool ReadTextFile(const char* path, std::string* text) override {
        const auto found = texts.find(path);
        if (found == texts.end()) return false;
        *text = found->second;
        return true;
    }

    std::map<std::string, std::string> untrusted;  // path -> why
    std::vector<std::string> trust_asked;
    // Trusts a path unless a test lists it in untrusted. The question is recorded first, so that a
    // test can also show which paths were not asked about.
    bool TrustedBesideExecutable(const char* path, std::string* why) override {
        trust_asked.push_back(path);
        const auto found = untrusted.find(path);
        if (found == untrusted.end()) return true;
        *why = found->second;
        return false;
    }

    bool FileExists(const char* path) override { return files.count(path) != 0; }
    // Returns 0 for success, -1 when the key itself is absent, and 1 when the key exists but the
    // value is missing or too long for the buffer.
    int ReadString(const char* key, const char* name, char* buffer, std::size_t size) override {
        reads.push_back(std::string(key) + ":" + name);
        const auto k = values.find(key);
        // A key exists here once it has values or a subkey list of its own. Being named in its
        // parent's list is not enough.
        const bool key_exists = k != values.end() || subkeys.count(key);
        if (!key_exists) return -1;
        if (k == values.end() || !k->second.count(name)) return 1;
        const std::string& v = k->second.at(name);
        // The terminator needs room too: a buffer of 260 takes 259 characters. A longer text is
        // refused whole, not cut.
        if (v.size() + 1 > size) return 1;
        std::memcpy(buffer, v.c_str(), v.size() + 1);
        return 0;
    }
    // A key with values but no subkey list succeeds and leaves names alone. False means that the
    // key is not there.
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

// One machine and one search on it. After Run, state points at members of this object, so a copy
// would still refer to the original's buffers. Run itself does not clear result, java_home or log,
// which matters when a test calls it twice.
struct Search {
    FakeHost host;
    std::string jvm_path = "./jre/bin/client/jvm.dll";
    std::string order = "01234";
    char java_home[kJavaHomeSize] = {};
    char result[260] = {};
    char path_buffer[1024] = {};
    int image_bits = 0;
    std::vector<std::string> log;
    JvmSearch state{};

    bool Run(std::uint32_t min = 0x10004) {
        // The search cuts this text at its separators, so a second Run needs it copied afresh from
        // jvm_path.
        std::strcpy(path_buffer, jvm_path.c_str());
        state = JvmSearch{};
        state.host = &host;
        state.jvm_path = path_buffer;
        state.search_order = order.c_str();
        state.min_version = min;
        state.java_home = java_home;
        state.image_bits = image_bits;
        state.log = &log;
        return LocateJvm(&state, result, sizeof result);
    }
};

// A leading 1 is dropped when another number follows, so 1.8.0_202 becomes 8, 0, 202 and can be
// compared with 17, while 1 alone stays 1. Reading stops at - or +, and a text that does not begin
// with a digit gives no numbers.
TEST(DiscoveryTest, VersionNamesInJavasOrder) {
    struct Row {
        const char* name;
        std::vector<int> numbers;
    };
    const Row rows[] = {
        {"1.4", {4}},
        {"1.4.2_08", {4, 2, 8}},
        {"1.8.0_202", {8, 0, 202}},
        {"9.0.4", {9, 0, 4}},
        {"11.0.2", {11, 0, 2}},
        {"17", {17}},
        {"17.0", {17, 0}},
        {"21.0.1", {21, 0, 1}},
        {"1.10", {10}},
        {"2.0", {2, 0}},
        {"17-ea", {17}},
        {"17.0.2+8", {17, 0, 2}},
        {"1", {1}},
        {"1.", {1}},
        {"", {}},
        {"a.b", {}},
        {"\xC3.9", {}},
        {"v17", {}},
    };
    for (const Row& row : rows) EXPECT_EQ(JavaVersionNumbers(row.name), row.numbers) << row.name;
}

TEST(DiscoveryTest, VersionTest) {
    // A high half of 1 is the old numbering with the release in the low half: 0x00010008 is 8.
    // Otherwise the high half is the release: 0x00110000 has 0x11, which is 17.
    EXPECT_EQ(RequiredJavaRelease(0x00010004), 4);
    EXPECT_EQ(RequiredJavaRelease(0x00010008), 8);
    EXPECT_EQ(RequiredJavaRelease(0x00110000), 17);
    EXPECT_EQ(RequiredJavaRelease(0), 0);
    for (const char* v : {"1.4", "1.4.2", "1.4.2_08", "1.5.0_06", "1.6", "1.10", "9.0.4", "11.0.2", "17", "21.0.1"})
        EXPECT_TRUE(JavaVersionPasses(v, 0x10004)) << v;
    // 2.0 fails because its leading 2 is kept: it is release 2, below 4. Texts without a number
    // fail as well.
    for (const char* v : {"1.3", "1.3.1_15", "2.0", "1.", "", "a.b", "\xC3.9"})
        EXPECT_FALSE(JavaVersionPasses(v, 0x10004)) << v;
    EXPECT_TRUE(JavaVersionPasses("17.0.1", 0x00110000));
    EXPECT_FALSE(JavaVersionPasses("11.0.2", 0x00110000));
    EXPECT_FALSE(JavaVersionPasses("1.8.0_202", 0x00110000));
    EXPECT_TRUE(JavaVersionPasses("1.8.0_202", 0x00010008));
}

TEST(DiscoveryTest, AttachVersionIsAlwaysAJniVersion) {
    EXPECT_EQ(AttachJniVersion(0x00010004), 0x00010004);
    EXPECT_EQ(AttachJniVersion(0x00010008), 0x00010008);
    EXPECT_EQ(AttachJniVersion(0x00110000), 0x00010002);  // 17 is a release, not a JNI version
    // Without a minimum the answer is JNI 1.2, a version that later runtimes also accept.
    EXPECT_EQ(AttachJniVersion(0), 0x00010002);
}

// Both ways of writing one release, 8 and 1.8, are stored as the same eight hex digits behind a
// lowercase 0x. A third part as in 1.8.0 is refused, and so are nine hex digits, which would not
// fit 32 bits.
TEST(DiscoveryTest, MinJavaVersionForms) {
    struct Row {
        const char* written;
        const char* stored;  // nullptr: refused
    };
    const Row rows[] = {
        {"1.8", "0x00010008"},
        {"8", "0x00010008"},
        {"17", "0x00110000"},
        {" 21 ", "0x00150000"},
        {"1.4", "0x00010004"},
        {"0x00010004", "0x00010004"},
        {"0x110000", "0x00110000"},
        {"0XABCDEF12", "0xABCDEF12"},
        {"", nullptr},
        {"0", nullptr},
        {"abc", nullptr},
        {"1.8.0", nullptr},
        {"0x", nullptr},
        {"0x123456789", nullptr},
        {"17a", nullptr},
        {"1000", nullptr},
        {"-8", nullptr},
        {"0xG", nullptr},
    };
    for (const Row& row : rows) {
        const Parsed<std::string> release = ParseJavaRelease(row.written);
        const bool ok = release.ok();
        const std::string &stored = release.value, &error = release.problem;
        if (row.stored == nullptr) {
            EXPECT_FALSE(ok) << row.written;
            EXPECT_NE(error.find("MinJavaVersion"), std::string::npos) << row.written;
        } else {
            EXPECT_TRUE(ok) << row.written;
            EXPECT_EQ(stored, row.stored) << row.written;
        }
    }
}

TEST(DiscoveryTest, PeImageBitsAndReleaseFiles) {
    std::vector<unsigned char> image(0x100, 0);
    image[0] = 'M';
    image[1] = 'Z';
    // The field at 0x3C gives the offset of the PE header. The signature stands there, and the two
    // bytes after it name the machine, lowest first: 64 86 is 0x8664, x64, and the later 4C 01 is
    // 0x014C, 32-bit x86.
    image[0x3C] = 0x80;
    std::memcpy(&image[0x80], "PE\0\0", 4);
    image[0x84] = 0x64;
    image[0x85] = 0x86;
    EXPECT_EQ(PeImageBits(image.data(), image.size()), 64);
    image[0x84] = 0x4C;
    image[0x85] = 0x01;
    EXPECT_EQ(PeImageBits(image.data(), image.size()), 32);
    image[0x84] = 0x64;
    image[0x85] = 0xAA;  // ARM64: neither
    EXPECT_EQ(PeImageBits(image.data(), image.size()), 0);
    image[0x3C] = 0xFE;  // header beyond the bytes read
    EXPECT_EQ(PeImageBits(image.data(), image.size()), 0);
    // Thirteen bytes end long before 0x3C, so the header offset itself cannot be read.
    EXPECT_EQ(PeImageBits(reinterpret_cast<const unsigned char*>("not a library"), 13), 0);

    // Quotes and the carriage return are not part of the version. The name has to end at the
    // equals sign, so JAVA_VERSION_DATE is not taken for JAVA_VERSION.
    EXPECT_EQ(ReleaseFileVersion("IMPLEMENTOR=\"x\"\r\nJAVA_VERSION=\"21.0.8\"\r\nOS_NAME=\"Windows\"\r\n"), "21.0.8");
    EXPECT_EQ(ReleaseFileVersion("JAVA_VERSION=1.8.0_202\n"), "1.8.0_202");
    EXPECT_EQ(ReleaseFileVersion("JAVA_VERSION_DATE=\"2024\"\n"), "");
    EXPECT_EQ(ReleaseFileVersion(""), "");
}

TEST(DiscoveryTest, JvmPathListSkipsEmptyEntriesAndCutsInPlace) {
    Search s;
    s.jvm_path = ";;missing.dll;;found.dll;";
    s.order = "0";
    s.host.files = {"found.dll"};
    ASSERT_TRUE(s.Run());
    EXPECT_STREQ(s.result, "found.dll");
    // The separator after missing.dll became a NUL when that entry was tried, so the buffer now
    // reads as a text ending there. The two leading separators stay, since empty entries are
    // passed over without a cut.
    EXPECT_STREQ(s.path_buffer, ";;missing.dll");
    EXPECT_TRUE(s.host.reads.empty());
}

TEST(DiscoveryTest, RuntimeBesideTheExecutableCountsOnlyWhenTrusted) {
    // A planted jre\ beside the executable is skipped and named; the next
    // entry (an installed runtime, given as a full path) is not asked about.
    Search s;
    s.jvm_path = "./jre/bin/server/jvm.dll;C:\\Program Files\\Java\\bin\\server\\jvm.dll;\\\\srv\\jvm.dll";
    s.order = "0";
    s.host.files = {"./jre/bin/server/jvm.dll", "C:\\Program Files\\Java\\bin\\server\\jvm.dll"};
    s.host.untrusted = {{"./jre/bin/server/jvm.dll", "C:\\Tools: not trusted, other users may change what is in it."}};
    ASSERT_TRUE(s.Run());
    EXPECT_STREQ(s.result, "C:\\Program Files\\Java\\bin\\server\\jvm.dll");
    EXPECT_EQ(s.host.trust_asked, std::vector<std::string>{"./jre/bin/server/jvm.dll"});
    EXPECT_EQ(s.log, std::vector<std::string>{"./jre/bin/server/jvm.dll: skipped, C:\\Tools: not trusted, other users "
                                              "may change what is in it."});

    Search trusted;
    trusted.jvm_path = "jre\\bin\\server\\jvm.dll";
    trusted.order = "0";
    trusted.host.files = {"jre\\bin\\server\\jvm.dll"};
    ASSERT_TRUE(trusted.Run());
    EXPECT_STREQ(trusted.result, "jre\\bin\\server\\jvm.dll");

    // A leading slash, backslash or drive letter with its colon makes a path not relative, so even
    // c:x.dll counts as absolute here.
    for (const char* relative : {"jre\\x.dll", "./x.dll", "..\\x.dll", "x.dll"}) EXPECT_TRUE(IsRelativePath(relative));
    for (const char* absolute : {"C:\\x.dll", "c:x.dll", "\\x.dll", "\\\\srv\\x.dll", "/x.dll"})
        EXPECT_FALSE(IsRelativePath(absolute)) << absolute;
}

TEST(DiscoveryTest, EachRefusedCandidateIsListedOnce) {
    // Methods 2, 3 and 4 all read the JavaSoft JDK key.
    Search s;
    s.order = "234";
    s.jvm_path = "";
    EXPECT_FALSE(s.Run());
    const auto count =
        std::count(s.log.begin(), s.log.end(), "HKLM\\Software\\JavaSoft\\Java Development Kit: not present");
    EXPECT_EQ(count, 1);
}

TEST(DiscoveryTest, OrdersThatFindNothing) {
    for (const char* order : {"", "x9-", "0"}) {
        Search s;
        s.order = order;
        s.jvm_path = "";
        s.host.values[kJre] = {{"CurrentVersion", "1.6"}};
        EXPECT_FALSE(s.Run()) << order;
        // Digit 0 looks at the JvmPath list alone: with that list empty it fails without reading
        // the registry, although a runtime key is there.
        if (std::string(order) == "0") {
            EXPECT_TRUE(s.host.reads.empty());
        }
    }
}

TEST(DiscoveryTest, Scenarios) {
    // One row per machine: the registry, the files and the JvmPath text, and
    // where the search must end (nullptr: it finds nothing) with the
    // JavaHomeDirectory it leaves (%JAVA_HOME% in the options).
    using Values = std::map<std::string, std::map<std::string, std::string>>;
    using Subkeys = std::map<std::string, std::vector<std::string>>;
    // A null home means that the row leaves the Java home unchecked, whereas an empty one demands
    // that none was set.
    struct Row {
        const char* what;
        std::string order, jvm_path;
        Values values;
        Subkeys subkeys;
        std::set<std::string> files;
        const char* result;
        const char* home;
    };
    // The home has 253 characters. With the 23 of \jre\bin\client\jvm.dll the path comes to 276,
    // above the limit of 259 that one row is about.
    const std::string jdk9 = "Software\\JavaSoft\\JDK", long_home = "C:\\" + std::string(250, 'h');
    Values releases = {{jdk9, {{"CurrentVersion", "11"}}}};
    std::set<std::string> release_files;
    // Neither the list order nor a comparison as text gives the right answer: as text, 9 is the
    // highest and 21.0.2 comes above 21.0.10. CurrentVersion names 11, which is not the highest
    // either.
    for (const char* v : {"11", "21.0.2", "17.0.10", "21.0.10", "9"}) {
        releases[jdk9 + "\\" + v] = {{"JavaHome", std::string("C:\\j") + v}};
        release_files.insert(std::string("C:\\j") + v + "\\bin\\server\\jvm.dll");
    }
    // The first row compares 1.5, 1.10 and 1.6 as releases 5, 10 and 6, so 1.10 wins. In the row
    // with order 10, method 1 notes the home C:\seen but finds no library there, and method 0 then
    // succeeds without clearing that home.
    const Row rows[] = {
        {"a CurrentVersion below the minimum still lists the subkeys; the highest wins, with its own home",
         "1",
         "./jre/bin/client/jvm.dll",
         {{kJre, {{"CurrentVersion", "1.3"}}},
          {kJre + "\\1.5", {{"RuntimeLib", "C:\\j5\\jvm.dll"}, {"JavaHome", "C:\\j5"}}},
          {kJre + "\\1.10", {{"RuntimeLib", "C:\\j10\\jvm.dll"}, {"JavaHome", "C:\\j10"}}},
          {kJre + "\\1.6", {{"RuntimeLib", "C:\\j6\\jvm.dll"}, {"JavaHome", "C:\\j6"}}}},
         {{kJre, {"1.3", "1.10", "1.5", "1.6"}}},
         {"C:\\j5\\jvm.dll", "C:\\j6\\jvm.dll", "C:\\j10\\jvm.dll"},
         "C:\\j10\\jvm.dll",
         "C:\\j10"},
        {"RuntimeLib wins over JavaHome",
         "1",
         "./jre/bin/client/jvm.dll",
         {{kJre, {{"CurrentVersion", "1.6"}}},
          {kJre + "\\1.6", {{"RuntimeLib", "C:\\rt\\jvm.dll"}, {"JavaHome", "C:\\home"}}}},
         {},
         {"C:\\rt\\jvm.dll", "C:\\home\\./jre/bin/client/jvm.dll"},
         "C:\\rt\\jvm.dll",
         "C:\\home"},
        {"an entry without candidates fails, and its home is kept all the same",
         "1",
         "./jre/bin/client/jvm.dll",
         {{kJre, {{"CurrentVersion", "1.6"}}},
          {kJre + "\\1.6", {{"RuntimeLib", "C:\\gone\\jvm.dll"}, {"JavaHome", "C:\\home"}}}},
         {},
         {},
         nullptr,
         "C:\\home"},
        {"a JvmPath success after a registry method keeps that method's home",
         "10",
         "private\\jvm.dll",
         {{kJre, {{"CurrentVersion", "1.6"}}}, {kJre + "\\1.6", {{"JavaHome", "C:\\seen"}}}},
         {},
         {"private\\jvm.dll"},
         "private\\jvm.dll",
         "C:\\seen"},
        {"a JvmPath success alone leaves no home",
         "01234",
         "private\\jvm.dll",
         {},
         {},
         {"private\\jvm.dll"},
         "private\\jvm.dll",
         ""},
        {"a joined path longer than 259 characters is no candidate",
         "2",
         "./jre/bin/client/jvm.dll",
         {{kJdk, {{"CurrentVersion", "1.6"}}}, {kJdk + "\\1.6", {{"JavaHome", long_home}}}},
         {},
         {long_home + "\\jre\\bin\\client\\jvm.dll"},
         nullptr,
         nullptr},
        {"a version name that makes the key path too long is skipped",
         "1",
         "./jre/bin/client/jvm.dll",
         {{kJre + "\\1.7", {{"RuntimeLib", "C:\\ok\\jvm.dll"}}}},
         {{kJre, {"1.6" + std::string(240, 'x'), "1.7"}}},
         {"C:\\ok\\jvm.dll"},
         "C:\\ok\\jvm.dll",
         nullptr},
        {"a JvmPath entry of 260 characters is no candidate",
         "0",
         std::string(260, 'p') + ";short.dll",
         {},
         {},
         {std::string(260, 'p'), "short.dll"},
         "short.dll",
         nullptr},
        {"the highest release of one method wins: 21.0.10 above 21.0.2",
         "5",
         "./jre/bin/client/jvm.dll",
         releases,
         {{jdk9, {"11", "21.0.2", "17.0.10", "21.0.10", "9"}}},
         release_files,
         "C:\\j21.0.10\\bin\\server\\jvm.dll",
         "C:\\j21.0.10"},
    };
    for (const Row& row : rows) {
        Search s;
        s.order = row.order;
        s.jvm_path = row.jvm_path;
        s.host.values = row.values;
        s.host.subkeys = row.subkeys;
        s.host.files = row.files;
        EXPECT_EQ(s.Run(), row.result != nullptr) << row.what;
        if (row.result != nullptr) {
            EXPECT_STREQ(s.result, row.result) << row.what;
        }
        if (row.home != nullptr) {
            EXPECT_STREQ(s.java_home, row.home) << row.what;
        }
    }
}

// Method 2 joins the home with the JvmPath entry first and then with a built-in relative path.
// Here only the latter exists, and relative_path tells which one led to the library.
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
    // Method 4 reads the JavaSoft key, does not find the server library and goes on to the IBM
    // key. Method 3 then reads the JavaSoft key again, looks for the server library below the same
    // home and ends there, hence two reads and one.
    EXPECT_EQ(jdk_reads, 2);
    EXPECT_EQ(ibm_reads, 1);
}

TEST(DiscoveryTest, CurrentRuntimeLayouts) {
    // One table row per vendor layout: what the installer writes, where the
    // search must end, and which digit finds it.
    struct Row {
        const char* what;
        const char* order;
        std::map<std::string, std::map<std::string, std::string>> values;
        std::map<std::string, std::vector<std::string>> subkeys;
        const char* expected;
    };
    const std::string jdk9 = "Software\\JavaSoft\\JDK", jre9 = "Software\\JavaSoft\\JRE";
    const std::string temurin = "Software\\Eclipse Adoptium\\JDK", ms = "Software\\Microsoft\\JDK";
    const std::string zulu = "Software\\Azul Systems\\Zulu", liberica = "Software\\BellSoft\\Liberica";
    // The layouts differ in where they keep the path: the MSI ones go two levels below the
    // version, through hotspot\MSI. A home with a closing backslash must not give a doubled one.
    // zulu-17 and JDK 21 carry the release only in the key name, after other letters.
    const Row rows[] = {
        {"Oracle 9+ JDK",
         "5",
         {{jdk9, {{"CurrentVersion", "17"}}}, {jdk9 + "\\17", {{"JavaHome", "C:\\jdk17"}}}},
         {},
         "C:\\jdk17\\bin\\server\\jvm.dll"},
        {"Oracle 9+ JRE with RuntimeLib",
         "5",
         {{jre9 + "\\11.0.2", {{"RuntimeLib", "C:\\jre11\\bin\\server\\jvm.dll"}, {"JavaHome", "C:\\jre11"}}}},
         {{jre9, {"11.0.2"}}},
         "C:\\jre11\\bin\\server\\jvm.dll"},
        {"Temurin MSI",
         "6",
         {{temurin + "\\21.0.1.12\\hotspot\\MSI", {{"Path", "C:\\temurin21\\"}}}},
         {{temurin, {"21.0.1.12"}}, {temurin + "\\21.0.1.12", {"hotspot"}}},
         "C:\\temurin21\\bin\\server\\jvm.dll"},
        {"Microsoft MSI",
         "6",
         {{ms + "\\17.0.9.8\\hotspot\\MSI", {{"Path", "C:\\ms17"}}}},
         {{ms, {"17.0.9.8"}}, {ms + "\\17.0.9.8", {"hotspot"}}},
         "C:\\ms17\\bin\\server\\jvm.dll"},
        {"Zulu",
         "7",
         {{zulu + "\\zulu-17", {{"InstallationPath", "C:\\zulu17\\"}}}},
         {{zulu, {"zulu-17"}}},
         "C:\\zulu17\\bin\\server\\jvm.dll"},
        {"Liberica",
         "7",
         {{liberica + "\\JDK 21", {{"InstallationPath", "C:\\lib21"}}}},
         {{liberica, {"JDK 21"}}},
         "C:\\lib21\\bin\\server\\jvm.dll"},
    };
    for (const Row& row : rows) {
        Search s;
        s.order = row.order;
        s.host.values = row.values;
        s.host.subkeys = row.subkeys;
        s.host.files = {row.expected};
        ASSERT_TRUE(s.Run()) << row.what;
        EXPECT_STREQ(s.result, row.expected) << row.what;
        EXPECT_NE(s.java_home[0], '\0') << row.what;  // %JAVA_HOME% names the runtime found

        Search below;  // the same entry against a minimum above it
        below.order = row.order;
        below.host.values = row.values;
        below.host.subkeys = row.subkeys;
        below.host.files = {row.expected};
        // 0x00190000 asks for release 25, above the 21 that is highest in the table. The library
        // is still there, so it must be the version that rules it out.
        EXPECT_FALSE(below.Run(0x00190000)) << row.what;
    }
}

TEST(DiscoveryTest, JavaHomeVariableNeedsItsReleaseFile) {
    Search s;
    s.order = "8";
    s.host.environment["JAVA_HOME"] = "C:\\jdk";
    s.host.files = {"C:\\jdk\\bin\\server\\jvm.dll"};
    EXPECT_FALSE(s.Run());  // no release file: its version cannot be told
    s.host.texts["C:\\jdk\\release"] = "JAVA_VERSION=\"17.0.2\"\n";
    ASSERT_TRUE(s.Run());
    EXPECT_STREQ(s.result, "C:\\jdk\\bin\\server\\jvm.dll");
    EXPECT_STREQ(s.java_home, "C:\\jdk");
    EXPECT_FALSE(s.Run(0x00150000));  // 17 is below 21

    Search unset;
    unset.order = "8";
    EXPECT_FALSE(unset.Run());
    EXPECT_EQ(unset.log, std::vector<std::string>{"JAVA_HOME: not set"});
}

TEST(DiscoveryTest, OtherWordSizeIsSkippedAndNamed) {
    Search s;
    s.order = "05";
    // The launcher's own word size, which a library must share to be loaded into its process. The
    // first entry is 32-bit, so the search passes over it and takes the second.
    s.image_bits = 64;
    s.jvm_path = "jre\\bin\\client\\jvm.dll;jre\\bin\\server\\jvm.dll";
    s.host.files = {"jre\\bin\\client\\jvm.dll", "jre\\bin\\server\\jvm.dll"};
    s.host.bits = {{"jre\\bin\\client\\jvm.dll", 32}, {"jre\\bin\\server\\jvm.dll", 64}};
    ASSERT_TRUE(s.Run());
    EXPECT_STREQ(s.result, "jre\\bin\\server\\jvm.dll");

    Search t;
    t.order = "05";
    t.image_bits = 64;
    t.jvm_path = "x86\\jvm.dll";
    t.host.files = {"x86\\jvm.dll"};
    t.host.bits = {{"x86\\jvm.dll", 32}};
    EXPECT_FALSE(t.Run());
    // wrong_bits still names the refused library after the whole search has failed. The closing
    // log line, from method 5, shows that the search went on to the registry after the refusal.
    EXPECT_EQ(t.state.wrong_bits, "x86\\jvm.dll");
    ASSERT_FALSE(t.log.empty());
    EXPECT_EQ(t.log[0], "x86\\jvm.dll: a 32-bit runtime; this launcher needs a 64-bit one");
    EXPECT_EQ(t.log.back(), "HKLM\\Software\\JavaSoft\\JRE: not present");
}

TEST(DiscoveryTest, RefusedCandidatesAreLoggedWithTheirReasons) {
    Search s;
    s.order = "1";
    // 1.3 has no values of its own: its name is enough to refuse it, as release 3 is below the
    // default minimum of 4.
    s.host.subkeys[kJre] = {"1.3", "1.6"};
    s.host.values[kJre + "\\1.6"] = {{"RuntimeLib", "C:\\gone\\jvm.dll"}};
    EXPECT_FALSE(s.Run());
    // The lines come in the order of the search: method 1 finishes with the JavaSoft key before it
    // turns to IBM and JRockit. The whole list is compared, so an extra line fails too.
    const std::vector<std::string> expected = {
        "HKLM\\" + kJre + "\\1.3: Java 3 is below the required Java 4",
        "C:\\gone\\jvm.dll: not found",
        "HKLM\\Software\\IBM\\Java2 Runtime Environment: not present",
        "HKLM\\Software\\JRockit\\Java Runtime Environment: not present",
    };
    EXPECT_EQ(s.log, expected);
}

TEST(DiscoveryTest, SearchOrderInWords) {
    const std::vector<std::string> lines = DescribeSearchOrder("08x");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "0: the JvmPath list");
    EXPECT_EQ(lines[1], "8: the JAVA_HOME environment variable");
    EXPECT_EQ(lines[2], "'x': not a search method, ignored");
    // Raising kLastSearchMethod without describing the new digit fails here.
    for (char c = '0'; c <= kLastSearchMethod; ++c)
        EXPECT_EQ(DescribeSearchOrder(std::string(1, c).c_str())[0].find("not a search method"), std::string::npos);
}

}  // namespace
}  // namespace veltrix
