// The trust decision as a function of owner and access entries, with the
// entries Windows really gives the folders that matter.
#include <gtest/gtest.h>

#include <vector>

#include "shared/trust.h"

using namespace veltrix;

namespace {

constexpr std::uint32_t kFull = 0x001F01FF;         // FILE_ALL_ACCESS, "F"
constexpr std::uint32_t kModify = 0x001301BF;       // "M"
constexpr std::uint32_t kReadExecute = 0x001200A9;  // "RX"
constexpr std::uint32_t kGenericReadExecute = 0xA0000000;
constexpr std::uint32_t kAppendData = 0x00000004;  // "AD": create folders
constexpr std::uint32_t kGenericAll = 0x10000000;
constexpr std::uint32_t kWriteDac = 0x00040000;

struct Row {
    const char* what;
    Principal owner;
    bool has_dacl;
    std::vector<AccessEntry> entries;
    FolderTrust expected;
};

const AccessEntry Allow(Principal who, std::uint32_t mask) { return {EntryKind::Allow, who, mask}; }

const Row kRows[] = {
    // icacls "C:\Program Files\App": everything inherited from Program Files;
    // the installer (an administrator) owns it.
    {"a Program Files subfolder",
     Principal::Administrators,
     true,
     {Allow(Principal::TrustedInstaller, kFull), Allow(Principal::TrustedInstaller, kGenericAll),
      Allow(Principal::System, kFull), Allow(Principal::System, kGenericAll), Allow(Principal::Administrators, kFull),
      Allow(Principal::Administrators, kGenericAll), Allow(Principal::Other, kReadExecute),  // BUILTIN\Users
      Allow(Principal::Other, kGenericReadExecute), Allow(Principal::CreatorOwner, kGenericAll),
      Allow(Principal::Other, kReadExecute),  // ALL APPLICATION PACKAGES
      Allow(Principal::Other, kGenericReadExecute), Allow(Principal::Other, kReadExecute),
      Allow(Principal::Other, kGenericReadExecute)},
     FolderTrust::Private},
    // Program Files itself and Windows' folders belong to TrustedInstaller.
    {"a folder TrustedInstaller owns",
     Principal::TrustedInstaller,
     true,
     {Allow(Principal::TrustedInstaller, kFull), Allow(Principal::System, kModify),
      Allow(Principal::Other, kReadExecute)},
     FolderTrust::Private},
    // icacls "C:\Tools", made by an administrator: C:\ hands Authenticated
    // Users Modify on everything created below it.
    {"a folder an administrator created under C:\\",
     Principal::Administrators,
     true,
     {Allow(Principal::Administrators, kFull), Allow(Principal::System, kFull), Allow(Principal::Other, kReadExecute),
      Allow(Principal::Other, kModify),  // NT AUTHORITY\Authenticated Users:(I)(M)
      Allow(Principal::Other, 0xE0010000 /* (OI)(CI)(IO)(M) as generic rights */)},
     FolderTrust::OthersMayWrite},
    // C:\ itself: Authenticated Users may create folders in it.
    {"the root of the system drive",
     Principal::TrustedInstaller,
     true,
     {Allow(Principal::Administrators, kFull), Allow(Principal::System, kFull), Allow(Principal::Other, kReadExecute),
      Allow(Principal::Other, kAppendData)},
     FolderTrust::OthersMayWrite},
    // icacls "C:\Users\ann\Downloads\app" run by ann.
    {"the user's own folder",
     Principal::CurrentUser,
     true,
     {Allow(Principal::System, kFull), Allow(Principal::Administrators, kFull), Allow(Principal::CurrentUser, kFull)},
     FolderTrust::Private},
    // The same folder as seen by a service running as SYSTEM, or by another user.
    {"another user's folder",
     Principal::Other,
     true,
     {Allow(Principal::System, kFull), Allow(Principal::Administrators, kFull), Allow(Principal::Other, kFull)},
     FolderTrust::ForeignOwner},
    {"our folder that another user may change",
     Principal::CurrentUser,
     true,
     {Allow(Principal::CurrentUser, kFull), Allow(Principal::Other, kWriteDac)},
     FolderTrust::OthersMayWrite},
    {"no DACL at all", Principal::CurrentUser, false, {}, FolderTrust::OthersMayWrite},
    {"an empty DACL: nobody may do anything", Principal::CurrentUser, true, {}, FolderTrust::Private},
    {"others only denied",
     Principal::CurrentUser,
     true,
     {{EntryKind::Deny, Principal::Other, kFull}, {EntryKind::Audit, Principal::Other, kFull}},
     FolderTrust::Private},
    {"an entry of an unusual kind that grants writing",
     Principal::CurrentUser,
     true,
     {{EntryKind::Unusual, Principal::Other, kModify}},
     FolderTrust::OthersMayWrite},
    {"an entry of an unusual kind that grants reading",
     Principal::CurrentUser,
     true,
     {{EntryKind::Unusual, Principal::Other, kReadExecute}},
     FolderTrust::Private},
};

}  // namespace

TEST(TrustTest, DecisionFromOwnerAndEntries) {
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(DecideTrust(row.owner, row.has_dacl, row.entries.data(), row.entries.size()), row.expected);
    }
}
