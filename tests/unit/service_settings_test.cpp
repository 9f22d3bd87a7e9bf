/*
 * Pins down how service settings written as text become the values used for Windows services, and
 * how service states are reported back. The parsers return a Parsed value that holds either a
 * result or a problem text, and the tests look at the value only where parsing succeeds. Further
 * checks cover settings that depend on each other, such as a start type against the manual flag or
 * a restart count against its delay. The recovery plan and the stop hint are computed from
 * seconds, so their tests watch the change to milliseconds.
 */
#include <gtest/gtest.h>

#include <string>

#include "service/settings.h"

namespace veltrix {
namespace {

// Words match in any case but must match whole: "auto " with its trailing space is refused, not
// trimmed. Empty text is accepted and means Default, which is settled later together with the
// manual flag.
TEST(ServiceSettingsTest, StartType) {
    const struct {
        const char* text;
        bool ok;
        StartType type;
    } cases[] = {
        {"", true, StartType::Default},        {"manual", true, StartType::Manual},
        {"AUTO", true, StartType::Auto},       {"Delayed", true, StartType::Delayed},
        {"demand", false, StartType::Default}, {"auto ", false, StartType::Default},
    };
    for (const auto& c : cases) {
        const Parsed<StartType> type = ParseStartType(c.text);
        EXPECT_EQ(type.ok(), c.ok) << c.text;
        // For a refused text the type column is only a filler, so it isn't compared.
        if (c.ok) {
            EXPECT_EQ(type.value, c.type) << c.text;
        }
    }
    // Empty follows the flag, as launchers packed before the key did.
    EXPECT_EQ(EffectiveStartType(StartType::Default, false), StartType::Auto);
    // The flag decides only while the type is Default; an explicit type, as in the next check,
    // stands on its own.
    EXPECT_EQ(EffectiveStartType(StartType::Default, true), StartType::Manual);
    EXPECT_EQ(EffectiveStartType(StartType::Delayed, false), StartType::Delayed);
    // A flag that is not set never conflicts here, and a set flag agrees with Manual. Only an
    // automatic type together with the set flag is a contradiction.
    EXPECT_EQ(StartTypeConflict(StartType::Manual, true), "");
    EXPECT_EQ(StartTypeConflict(StartType::Auto, false), "");
    EXPECT_NE(StartTypeConflict(StartType::Auto, true).find("contradicts ServiceManualStart"), std::string::npos);
    EXPECT_NE(StartTypeConflict(StartType::Delayed, true).find("delayed"), std::string::npos);
}

// Accepted accounts are those that need no password: the built-in ones, the service's own virtual
// account and managed accounts, recognised by the closing "$". A managed name needs both a domain
// and a name before the "$", without spaces, so "\svc$", "CORP\$" and "CORP\a b$" are refused as
// ordinary accounts.
TEST(ServiceSettingsTest, Accounts) {
    const struct {
        const char* text;
        ServiceAccount::Kind kind;
        const char* name;     // what CreateService gets
        const char* problem;  // a part of the refusal; nullptr: accepted
    } cases[] = {
        {"", ServiceAccount::LocalSystem, "", nullptr},
        {"LocalSystem", ServiceAccount::LocalSystem, "", nullptr},
        {"localservice", ServiceAccount::LocalService, "NT AUTHORITY\\LocalService", nullptr},
        {"NT AUTHORITY\\LocalService", ServiceAccount::LocalService, "NT AUTHORITY\\LocalService", nullptr},
        {"NetworkService", ServiceAccount::NetworkService, "NT AUTHORITY\\NetworkService", nullptr},
        {"virtual", ServiceAccount::Virtual, "NT SERVICE\\VxDemo", nullptr},
        {"NT SERVICE\\vxdemo", ServiceAccount::Virtual, "NT SERVICE\\VxDemo", nullptr},
        {"NT SERVICE\\Other", ServiceAccount::LocalSystem, "", "named after its own service"},
        {"NT SERVICE\\", ServiceAccount::LocalSystem, "", "named after its own service"},
        {"CORP\\app-svc$", ServiceAccount::Managed, "CORP\\app-svc$", nullptr},
        {"CORP\\alice", ServiceAccount::LocalSystem, "", "would need a password"},
        {".\\alice", ServiceAccount::LocalSystem, "", "would need a password"},
        {"alice", ServiceAccount::LocalSystem, "", "would need a password"},
        {"alice@corp.example", ServiceAccount::LocalSystem, "", "would need a password"},
        {"\\svc$", ServiceAccount::LocalSystem, "", "would need a password"},
        {"CORP\\$", ServiceAccount::LocalSystem, "", "would need a password"},
        {"CORP\\a b$", ServiceAccount::LocalSystem, "", "would need a password"},
    };
    for (const auto& c : cases) {
        // The second argument is the service's name. It builds the virtual account, and its
        // spelling wins: "NT SERVICE\vxdemo" comes back as "NT SERVICE\VxDemo".
        const Parsed<ServiceAccount> parsed = ParseServiceAccount(c.text, "VxDemo");
        const ServiceAccount& account = parsed.value;
        const std::string& problem = parsed.problem;
        if (c.problem == nullptr) {
            EXPECT_EQ(problem, "") << c.text;
            // LocalSystem comes with an empty name, so the kind is what tells it from the others.
            EXPECT_EQ(account.kind, c.kind) << c.text;
            EXPECT_EQ(account.name, c.name) << c.text;
        } else {
            EXPECT_NE(problem.find(c.problem), std::string::npos) << c.text << ": " << problem;
            // The refusal has to quote the text as given, so the user can find the setting that
            // caused it.
            EXPECT_NE(problem.find(c.text), std::string::npos) << problem;
        }
    }
    // The packer checks the form before it knows the service's name.
    EXPECT_EQ(ParseServiceAccount("NT SERVICE\\Other", "").problem, "");
}

// A plan lists one restart for each allowed failure and then one closing action, so 3 restarts
// give 4 entries. Windows repeats the last entry for later failures, so without the closing None
// the restarts would never end. With no restarts and no final action the list is empty and the
// reset time is 0, even if a delay is set.
TEST(ServiceSettingsTest, RecoveryPlans) {
    using A = RecoveryAction;
    const struct {
        // Given in seconds; the expected delays are in milliseconds, so 10 becomes 10000. A reboot
        // waits for the same delay as a restart.
        int restart_seconds, count, reset_seconds;
        FinalAction final_action;
        std::vector<A> actions;
        unsigned reset;
        const char* words;
    } cases[] = {
        {0, 0, 86400, FinalAction::None, {}, 0, "none"},
        {30, 0, 86400, FinalAction::None, {}, 0, "none"},
        {30,
         3,
         86400,
         FinalAction::None,
         {{A::Restart, 30000}, {A::Restart, 30000}, {A::Restart, 30000}, {A::None, 0}},
         86400,
         "restart after 30 s, up to 3 times, then nothing; the count starts again after 86400 s without a failure"},
        {10,
         1,
         3600,
         FinalAction::Reboot,
         {{A::Restart, 10000}, {A::Reboot, 10000}},
         3600,
         "restart after 10 s, up to 1 time, then reboot after 10 s; the count starts again after 3600 s without a "
         "failure"},
        {0,
         0,
         60,
         FinalAction::Reboot,
         {{A::Reboot, 0}},
         60,
         "reboot after 0 s; the count starts again after 60 s without a failure"},
    };
    for (const auto& c : cases) {
        const RecoveryPlan plan = BuildRecoveryPlan(c.restart_seconds, c.count, c.reset_seconds, c.final_action);
        // The sizes must agree before the loop, which indexes both lists by the expected count.
        ASSERT_EQ(plan.actions.size(), c.actions.size()) << c.words;
        for (std::size_t i = 0; i < c.actions.size(); ++i) {
            EXPECT_EQ(plan.actions[i].type, c.actions[i].type) << c.words << " #" << i;
            EXPECT_EQ(plan.actions[i].delay_ms, c.actions[i].delay_ms) << c.words << " #" << i;
        }
        EXPECT_EQ(plan.reset_seconds, c.reset) << c.words;
        EXPECT_EQ(plan.reboots(), c.final_action == FinalAction::Reboot) << c.words;
        // The words are compared whole, including "1 time" against "3 times".
        EXPECT_EQ(RecoveryWords(plan), c.words);
    }
    EXPECT_EQ(RecoveryProblem(30, 3), "");
    EXPECT_EQ(RecoveryProblem(0, 0), "");
    // A count without a delay is refused, while 0 and 0 simply means no restarts.
    EXPECT_NE(RecoveryProblem(0, 3).find("needs ServiceRestartSeconds"), std::string::npos);
    EXPECT_TRUE(ParseFinalAction("Reboot").ok());
    EXPECT_EQ(ParseFinalAction("Reboot").value, FinalAction::Reboot);
    EXPECT_TRUE(ParseFinalAction("").ok());
    EXPECT_EQ(ParseFinalAction("").value, FinalAction::None);
    // Restarting is ruled by the count, so it is no valid final action.
    EXPECT_FALSE(ParseFinalAction("restart").ok());
}

// The hint is the timeout plus 10 seconds, in milliseconds: (3600 + 10) * 1000 = 3610000. The
// margin keeps the hint longer than the stop itself may take.
TEST(ServiceSettingsTest, StopWaitHintFollowsTheStopTimeout) {
    EXPECT_EQ(StopWaitHintMs(30), 40000u);  // the shipped 30 s keeps the 40 s hint
    EXPECT_EQ(StopWaitHintMs(3600), 3610000u);
}

// Several codes may share a state, as 5 and 7 do, and a code outside the known ones becomes
// Unknown instead of failing. Only Running exits with 0; Stopped has a code of its own, and the
// states between share 1 with Paused.
TEST(ServiceSettingsTest, StatesAndTheirExitCodes) {
    const struct {
        std::uint32_t code;
        ServiceState state;
        const char* words;
        int exit_code;
    } cases[] = {
        {1, ServiceState::Stopped, "stopped", 3},      {2, ServiceState::StartPending, "starting", 1},
        {3, ServiceState::StopPending, "stopping", 1}, {4, ServiceState::Running, "running", 0},
        {5, ServiceState::Paused, "paused", 1},        {7, ServiceState::Paused, "paused", 1},
        {0, ServiceState::Unknown, "unknown", 5},      {9, ServiceState::Unknown, "unknown", 5},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StateFromCode(c.code), c.state) << c.code;
        EXPECT_STREQ(StateWords(c.state), c.words);
        EXPECT_EQ(StatusExitCode(c.state), c.exit_code) << c.words;
    }
    // NotInstalled is reached by no code in the table, so its exit code and words are checked
    // apart.
    EXPECT_EQ(StatusExitCode(ServiceState::NotInstalled), 4);
    EXPECT_STREQ(StateWords(ServiceState::NotInstalled), "not installed");
}

}  // namespace
}  // namespace veltrix
