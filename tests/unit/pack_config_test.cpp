/*
 * Tests the packer's handling of values from a config file, in two stages. The checks return an
 * empty string for an accepted value and otherwise a text that explains the refusal; the storing
 * step then turns accepted words into the form the launcher reads. Length limits are mostly tested
 * in pairs, the longest value that passes and the first that fails, so moving a limit means
 * changing both rows.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "key_checks.h"
#include "pack_config.h"

namespace veltrix::packer {
namespace {

TEST(PackConfigTest, ValueChecks) {
    // The JvmPath rows show that its limit holds for each ';'-separated entry and not for the
    // whole value: 23 characters up to and including the ';' plus an entry of 780 is accepted,
    // while an entry of 781 is refused.
    const struct {
        const char* key;
        std::string value;
        const char* problem;  // a part of the refusal; nullptr: accepted
    } cases[] = {
        {"MsgFileAccess", "Cannot open %s", nullptr},
        {"MsgAlreadyRunning", "Already running.", nullptr},
        {"MsgFileAccess", "%d files", "other than %s"},
        {"MsgFileAccess", "%s and %s", "more than one %s"},
        {"MsgFileAccess", "100%", "write %% for a '%'"},
        {"MsgFileAccess", "50%% off, see http://x/a%%20b: %s", nullptr},
        {"MsgFileAccess", std::string(4096, 'm'), "4095 bytes"},
        {"MainClass", std::string(256, 'a'), "longer than 255"},
        {"MainClass", std::string(255, 'a'), nullptr},
        {"MainClass", "com.example.Main", nullptr},
        {"MainClass", "com.ex$ample._Main2", nullptr},
        {"MainClass", "Main.class", "without .class"},
        {"MainClass", "com/example/Main", "holds '/'"},
        {"MainClass", "com.example Main", "holds ' '"},
        {"MainClass", "\"Main\"", "holds '\"'"},
        {"MainClass", "com..Main", "empty part"},
        {"MainClass", "com.1st.Main", "starting with a digit"},
        {"MainClass", "Main.", "ends with a dot"},
        {"ServiceName", "..\\Tcpip", "path separator"},
        {"ServiceName", std::string(256, 's'), nullptr},
        {"ServiceName", std::string(257, 's'), "256 characters"},
        {"JvmPath", "jre\\bin\\server\\jvm.dll;" + std::string(780, 'p'), nullptr},
        {"JvmPath", "jre\\bin\\server\\jvm.dll;" + std::string(781, 'p'), "780 bytes"},
        {"JvmPathh", "x", "unknown key"},
        {"JvmOptions", "-Xmx1g %JAVA_HOME%", nullptr},
        {"JvmOptions", "-Da=b\tc", "control character (code 9)"},
        {"JvmOptions", std::string("-Da=b\x1b[2J"), "control character (code 27)"},
        {"JvmOptions", std::string(65535, 'x'), nullptr},
        {"JvmOptions", std::string(65536, 'x'), "65535 UTF-16 units"},
        {"JvmSearchOrder", "012345678", nullptr},
        {"JvmSearchOrder", "01x", "holds 'x'"},
        {"JvmSearchOrder", "0 1", "holds ' '"},
        {"MinJavaVersion", "17", nullptr},
        {"MinJavaVersion", "seventeen", "not a Java release"},
        {"RemoveTempFiles", "false", nullptr},
        {"RemoveTempFiles", "No", nullptr},
        {"RemoveTempFiles", "ON", nullptr},
        {"RemoveTempFiles", "", "a flag is 1, true"},
        {"RemoveTempFiles", "maybe", "a flag is 1, true"},
        {"PriorityClass", "0", nullptr},
        {"PriorityClass", "-1", nullptr},
        {"PriorityClass", "", "0 (real-time)"},
        {"PriorityClass", "6", "-1 (as started)"},
        {"PriorityClass", "high", "1 (high)"},
        {"StdoutMode", "2", nullptr},
        {"StdoutMode", "3", "2 (captured"},
        {"SplashSeconds", "86400", nullptr},
        {"SplashSeconds", "-5", "from 0 (none)"},
        {"SplashSeconds", "5s", "from 0 (none)"},
    };
    for (const auto& c : cases) {
        const std::string problem = CheckConfigValue(c.key, c.value);
        // Accepted values must give exactly "", but refusals are matched by a fragment, so the
        // wording around it can change freely. Failure output shows just the first 40 characters
        // because some values run to 65536.
        if (c.problem == nullptr)
            EXPECT_EQ(problem, "") << c.key << " = " << c.value.substr(0, 40);
        else
            EXPECT_NE(problem.find(c.problem), std::string::npos)
                << c.key << " = " << c.value.substr(0, 40) << " gave: " << problem;
    }
}

// A version has one to four numeric parts split by dots, and 65535 is accepted as a part while
// 70000 is not. Empty parts are refused wherever they stand: at the start, in the middle or at the
// end.
TEST(PackConfigTest, VersionTexts) {
    for (const char* good : {"1", "1.2", "1.2.3.4", "65535.0.0.65535"}) EXPECT_EQ(CheckVersionText(good), "") << good;
    // The last one held a number too large for a long (found by the fuzzer).
    for (const char* bad :
         {"", "1.", ".1", "1..2", "1.2.3.4.5", "70000.1.2.3", "abc", "1.2a", "1888888888888888888888888888888888888"})
        EXPECT_NE(CheckVersionText(bad), "") << bad;
}

TEST(PackConfigTest, FlagsAreStoredAsTheLauncherReadsThem) {
    // The launcher takes any text not starting with '0' as true.
    for (const char* word : {"1", "true", "Yes", "on"})
        EXPECT_EQ(StoredConfigText("AllowMultipleInstances", word), "1");
    // These words have to be rewritten before storing. "FALSE" kept as typed starts with 'F', so
    // the launcher would read it as true.
    for (const char* word : {"0", "FALSE", "no", "Off"})
        EXPECT_EQ(StoredConfigText("AllowMultipleInstances", word), "0");
    // The major number goes into the upper 16 bits and the minor into the lower 16: 1.8 becomes 1
    // * 65536 + 8, written as eight hex digits.
    EXPECT_EQ(StoredConfigText("MinJavaVersion", "1.8"), "0x00010008");
    // The conversion depends on the key and not on the word: "true" under a key that is no flag is
    // stored untouched.
    EXPECT_EQ(StoredConfigText("JvmOptions", "true"), "true");
}

}  // namespace
}  // namespace veltrix::packer
