/*
 * Checks the decisions around class data sharing in the JVM: when the application's own options
 * take over, when its log options already cover sharing, and which files belong to the launcher.
 * The option checks look at one option at a time. The naming functions produce names that
 * IsSharingFileName must recognise again, so a change to the name pattern has to be made on both
 * sides.
 */
#include <gtest/gtest.h>

#include <string>

#include "jvm/sharing.h"

namespace veltrix {
namespace {

// An option counts by how it begins, not by what it contains, and switching sharing off is as much
// a choice as switching it on. The AOT options count too, except plain UseAOT.
TEST(SharingTest, TheApplicationsOwnSharingOptionsWin) {
    const struct {
        const char* option;
        bool chosen;
    } cases[] = {
        {"-Xmx512m", false},
        {"-Djava.class.path=a.jar", false},
        {"-Xshare:off", true},
        {"-Xshare:on", true},
        {"-XX:SharedArchiveFile=C:\\app.jsa", true},
        {"-XX:ArchiveClassesAtExit=top.jsa", true},
        {"-XX:+AutoCreateSharedArchive", true},
        {"-XX:DumpLoadedClassList=list", true},
        {"-XX:SharedClassListFile=list", true},
        {"-Dname=-Xshare:off", false},  // a property's value is no option
        {"-XX:+UseSerialGC", false},
        {"-XX:AOTCache=app.aot", true},
        {"-XX:AOTMode=off", true},
        {"-XX:AOTCacheOutput=app.aot", true},
        {"-XX:+AOTClassLinking", true},
        {"-XX:+UseAOT", false},
    };
    for (const auto& c : cases) EXPECT_EQ(OptionChoosesSharing(c.option), c.chosen) << c.option;
}

// Sharing messages are asked for by the cds or aot tag, but also by "all" and by a bare -Xlog,
// which names no tag. Other tags such as gc don't count.
TEST(SharingTest, CdsLoggingIsLeftToAUserWhoAsksForIt) {
    EXPECT_FALSE(OptionLogsSharing("-Xmx1g"));
    EXPECT_FALSE(OptionLogsSharing("-Xlog:gc"));
    EXPECT_FALSE(OptionLogsSharing("-Dlog=cds"));
    EXPECT_TRUE(OptionLogsSharing("-Xlog:cds"));
    EXPECT_TRUE(OptionLogsSharing("-Xlog:cds+dynamic=info"));
    EXPECT_TRUE(OptionLogsSharing("-Xlog:all=info:file=vm.log"));
    EXPECT_TRUE(OptionLogsSharing("-Xlog"));
    EXPECT_TRUE(OptionLogsSharing("-Xlog:aot=info"));
}

TEST(SharingTest, EachRuntimeAndBuildOfItHasFilesOfItsOwn) {
    const std::string stem = SharingStem("C:\\jre\\bin\\server\\jvm.dll", 1000, 2000);
    // "cds-" takes 4 characters and the hex digits 16, which makes 20.
    EXPECT_EQ(stem.size(), 20u);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(stem.rfind("cds-", 0), 0u);
    EXPECT_EQ(SharingStem("c:/JRE/bin/server/JVM.DLL", 1000, 2000), stem);  // as Windows names one file
    // The path and both numbers each change the stem, so a runtime replaced in place doesn't pick
    // up files made for the old one.
    EXPECT_NE(SharingStem("C:\\jre2\\bin\\server\\jvm.dll", 1000, 2000), stem);
    EXPECT_NE(SharingStem("C:\\jre\\bin\\server\\jvm.dll", 1001, 2000), stem);
    EXPECT_NE(SharingStem("C:\\jre\\bin\\server\\jvm.dll", 1000, 2001), stem);
}

TEST(SharingTest, EachExecutableMarksItsOwnFolders) {
    const std::string mark = SharingOwnerName("C:\\Apps\\A\\App.exe");
    // The mark has to pass as a sharing file itself, or it would look like a foreign file in the
    // folder.
    EXPECT_TRUE(IsSharingFileName(mark)) << mark;
    // The same executable must find its own mark again, however its path is written.
    EXPECT_EQ(SharingOwnerName("c:/apps/a/APP.EXE"), mark);
    EXPECT_NE(SharingOwnerName("C:\\Apps\\B\\App.exe"), mark);
}

// The pattern is strict so that foreign files aren't claimed: exactly 16 hex digits in either
// case, then a known ending. Temporary files carry a number and the final ending before ".tmp".
// Fifteen digits, a "g" among them or a missing ending is enough to fail.
TEST(SharingTest, OnlySharingFilesAreTakenForThem) {
    const struct {
        const char* name;
        bool sharing;
    } cases[] = {
        {"cds-0123456789abcdef.jsa", true},        {"CDS-0123456789ABCDEF.JSA", true},
        {"cds-0123456789abcdef.classlist", true},  {"cds-0123456789abcdef.options", true},
        {"cds-0123456789abcdef.failed", true},     {"cds-0123456789abcdef.refused", true},
        {"cds-0123456789abcdef.owner", true},      {"cds-0123456789abcdef.4242.classlist.tmp", true},
        {"cds-0123456789abcdef.77.jsa.tmp", true}, {"cds-0123456789abcdef.jar", false},
        {"cds-0123456789abcde.jsa", false},        {"cds-0123456789abcdeg.jsa", false},
        {"cds-0123456789abcdef", false},           {"app.jar", false},
        {"cds-0123456789abcdef.tmp.jar", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsSharingFileName(c.name), c.sharing) << c.name;
}

}  // namespace
}  // namespace veltrix
