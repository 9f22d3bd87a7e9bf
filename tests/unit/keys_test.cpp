/*
 * Guards the key table that the launcher and the packer share. One test pins the ids by
 * hand-written numbers, one checks the layout rules and the lookups over the whole table, and one
 * runs the table's shipped values and ranges through the packer's own checks. The last two loop
 * over kKeys, so a new row is tested by them at once, while the pinned list grows only by hand.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "config/values.h"
#include "key_checks.h"
#include "shared/keys.h"

namespace veltrix {
namespace {

TEST(LayoutTest, IdsOfLaunchersPackedEarlierNeverMove) {
    // The string ids every launcher packed so far carries: a key keeps its id
    // for good, and the generated enum agrees with the table.
    const struct {
        const char* name;
        // The enum_id column is taken from the generated enum and id is typed in as a number. Both
        // are needed: if the table and the enum were renumbered together they would still agree
        // with each other, and only the literal would show the change.
        int enum_id, id;
    } shipped[] = {
        {"MinJavaVersion", id::MinJavaVersion, 1024},
        {"JvmPath", id::JvmPath, 1040},
        {"JvmOptions", id::JvmOptions, 1056},
        {"ClassPath", id::ClassPath, 1072},
        {"RemoveTempFiles", id::RemoveTempFiles, 1088},
        {"JvmSearchOrder", id::JvmSearchOrder, 1104},
        {"InstallSwitch", id::InstallSwitch, 1120},
        {"UninstallSwitch", id::UninstallSwitch, 1136},
        {"ServiceModeSwitch", id::ServiceModeSwitch, 1152},
        {"WorkingDirectory", id::WorkingDirectory, 1168},
        {"MainClass", id::MainClass, 1184},
        {"AppOptions", id::AppOptions, 1200},
        {"IniFile", id::IniFile, 1216},
        {"RestoreStartDirectory", id::RestoreStartDirectory, 1232},
        {"ChdirBeforeJvm", id::ChdirBeforeJvm, 1248},
        {"ServiceName", id::ServiceName, 1264},
        {"ServiceDescription", id::ServiceDescription, 1280},
        {"ServiceStartArgs", id::ServiceStartArgs, 1296},
        {"ServiceStopArgs", id::ServiceStopArgs, 1312},
        {"StopByExit", id::StopByExit, 1328},
        {"ServiceManualStart", id::ServiceManualStart, 1344},
        {"ServiceInteractive", id::ServiceInteractive, 1360},
        {"AllowMultipleInstances", id::AllowMultipleInstances, 1376},
        {"StdoutMode", id::StdoutMode, 1392},
        {"StderrMode", id::StderrMode, 1408},
        {"StdoutFile", id::StdoutFile, 1424},
        {"StderrFile", id::StderrFile, 1440},
        {"SplashText", id::SplashText, 1456},
        {"SplashUntilAppWindow", id::SplashUntilAppWindow, 1472},
        {"SplashSeconds", id::SplashSeconds, 1488},
        {"PriorityClass", id::PriorityClass, 1504},
        {"ServiceDependencies", id::ServiceDependencies, 1520},
        {"MsgAlreadyRunning", id::MsgAlreadyRunning, 1536},
        {"MsgFileAccess", id::MsgFileAccess, 1552},
        {"MsgFileWrite", id::MsgFileWrite, 1568},
        {"MsgNoJre", id::MsgNoJre, 1584},
        {"MsgLoadJvm", id::MsgLoadJvm, 1600},
        {"MsgNoJni", id::MsgNoJni, 1616},
        {"MsgCreateJvm", id::MsgCreateJvm, 1632},
        {"MsgAttachThread", id::MsgAttachThread, 1648},
        {"MsgFindClass", id::MsgFindClass, 1664},
        {"MsgFindMethod", id::MsgFindMethod, 1680},
        {"MsgNewObject", id::MsgNewObject, 1696},
        {"MsgSetArg", id::MsgSetArg, 1712},
        {"MsgInvoke", id::MsgInvoke, 1728},
        {"MsgServiceInstalled", id::MsgServiceInstalled, 1744},
        {"MsgServiceUninstalled", id::MsgServiceUninstalled, 1760},
        {"MsgServiceExists", id::MsgServiceExists, 1776},
        {"MsgServiceStarted", id::MsgServiceStarted, 1792},
        {"MsgServiceStopped", id::MsgServiceStopped, 1808},
        {"MsgServiceFailed", id::MsgServiceFailed, 1824},
        {"MsgServiceTimeout", id::MsgServiceTimeout, 1840},
    };
    for (const auto& key : shipped) {
        const KeyRow* row = FindKey(Section::Launcher, key.name);
        // ASSERT rather than EXPECT, because the next line reads through row; a key that was
        // renamed or removed ends the test here instead of crashing it.
        ASSERT_NE(row, nullptr) << key.name;
        EXPECT_EQ(row->id, key.id) << key.name;
        EXPECT_EQ(key.enum_id, key.id) << key.name;
    }
}

TEST(LayoutTest, KeysFillTheirOwnBlocksAndNamesAreUnique) {
    // Each [Launcher] key is the first entry of a 16-string block of its
    // own, and a new key takes an id after every one in use.
    int previous = 1024 - 16;
    // One set serves both sections, so a name may not be used in Launcher and again in Package,
    // although FindKey takes the section as well.
    std::set<std::string> names;
    for (const KeyRow& key : kKeys) {
        EXPECT_TRUE(names.insert(key.name).second) << key.name << " is in the table twice";
        // Compares addresses: the lookup has to return this very row of kKeys, not merely one with
        // the same name.
        EXPECT_EQ(FindKey(key.section, key.name), &key);
        // Package keys have no string id and carry 0. They skip the id checks and leave previous
        // alone, so they may stand anywhere among the Launcher rows.
        if (key.section == Section::Package) {
            EXPECT_EQ(key.id, 0) << key.name;
            continue;
        }
        // Windows stores string resources in blocks of 16, numbered id / 16 + 1. Id 1024 therefore
        // opens block 65 and 1040 opens block 66, and a multiple of 16 is the first entry of its
        // block.
        EXPECT_EQ(key.id % 16, 0) << key.name;
        // Ids must rise strictly in table order, which also rules out duplicates. A new Launcher
        // row belongs after the existing ones, with a higher multiple of 16.
        EXPECT_GT(key.id, previous) << key.name;
        previous = key.id;
        EXPECT_EQ(FindKeyById(key.id), &key);
    }
    EXPECT_EQ(FindKey(Section::Launcher, "jvmpath"), nullptr);   // names are case-sensitive
    EXPECT_EQ(FindKey(Section::Launcher, "Archives"), nullptr);  // each name in its own section
}

TEST(LayoutTest, ShippedValuesPassThePackersOwnChecks) {
    // What the stub ships is what a config file may say: the table's limits,
    // kinds and defaults cannot drift apart.
    for (const KeyRow& key : kKeys) {
        EXPECT_NE(key.meaning, nullptr);
        EXPECT_FALSE(packer::AcceptedWords(key).empty()) << key.name;
        // A null shipped value means the key has no default to check; an empty string is still
        // passed to the checker and must be accepted for its key.
        if (key.shipped != nullptr) {
            EXPECT_EQ(packer::CheckKeyValue(key, key.shipped), "") << key.name;
        }
        if (key.kind == KeyKind::Integer) {
            // The accepted words name both ends of the range.
            const std::string words = packer::AcceptedWords(key);
            EXPECT_NE(words.find(std::to_string(key.low)), std::string::npos) << key.name << ": " << words;
            EXPECT_NE(words.find(std::to_string(key.high)), std::string::npos) << key.name << ": " << words;
            // The range is inclusive, so the first refused values are one below low and one above
            // high. For a range of 0 to 86400 these are -1 and 86401.
            EXPECT_EQ(packer::CheckKeyValue(key, std::to_string(key.low - 1)).empty(), false) << key.name;
            EXPECT_EQ(packer::CheckKeyValue(key, std::to_string(key.high + 1)).empty(), false) << key.name;
        }
        if (key.kind == KeyKind::Flag) {
            // Every flag takes the same words, in either section.
            for (const char* word : {"yes", "On", "TRUE", "1", "no", "off", "False", "0"})
                EXPECT_EQ(packer::CheckKeyValue(key, word), "") << key.name << " = " << word;
            EXPECT_NE(packer::CheckKeyValue(key, "maybe"), "") << key.name;
        }
    }
}

}  // namespace
}  // namespace veltrix
