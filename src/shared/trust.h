// Whether a folder or file may hold what the launcher will run: decided from
// its owner and access entries alone, so the rule is the same for the
// extraction folder, for files beside the executable and for a service's
// folder, and is tested without Windows.
#pragma once

#include <cstddef>
#include <cstdint>

namespace veltrix {

/// Who an owner or an access entry names. Only the first six are ever
/// trusted; everyone else (another user, Users, Authenticated Users,
/// Everyone, ...) is Other.
enum class Principal : std::uint8_t {
    CurrentUser,
    System,
    Administrators,
    TrustedInstaller,  ///< owns and may change Windows' own folders and all of Program Files
    CreatorOwner,      ///< whoever owns what is created inside
    OwnerRights,
    Other,
};

enum class EntryKind : std::uint8_t { Allow, Deny, Audit, Unusual };

/// One access entry as the file system stores it.
struct AccessEntry {
    EntryKind kind;
    Principal who;
    std::uint32_t mask;
};

/// Why something is not one the launcher may trust.
enum class FolderTrust : std::uint8_t { Private, Unreadable, NotPlainFolder, ForeignOwner, OthersMayWrite };

/// The rights that change a file or folder, what is in it, or who may do so.
inline constexpr std::uint32_t kChangingRights = 0x00000002u     // FILE_WRITE_DATA, FILE_ADD_FILE
                                                 | 0x00000004u   // FILE_APPEND_DATA, FILE_ADD_SUBDIRECTORY
                                                 | 0x00000010u   // FILE_WRITE_EA
                                                 | 0x00000040u   // FILE_DELETE_CHILD
                                                 | 0x00000100u   // FILE_WRITE_ATTRIBUTES
                                                 | 0x00010000u   // DELETE
                                                 | 0x00040000u   // WRITE_DAC
                                                 | 0x00080000u   // WRITE_OWNER
                                                 | 0x02000000u   // MAXIMUM_ALLOWED
                                                 | 0x10000000u   // GENERIC_ALL
                                                 | 0x40000000u;  // GENERIC_WRITE

/// The decision: owned by the current user, SYSTEM, the Administrators or
/// TrustedInstaller, with a DACL (`has_dacl`; none lets everyone in) whose
/// allowing entries give changing rights to none but those and the creator
/// entries. Denying and audit entries never make anything less safe. An
/// entry of a kind file systems do not use is trusted only when it grants
/// nothing that changes.
FolderTrust DecideTrust(Principal owner, bool has_dacl, const AccessEntry* entries, std::size_t count);
/// DecideTrust's two parts, for a caller that reads entries one at a time:
/// the owner and the DACL's presence (Private when they pass), and one entry
/// (true when it lets someone else change the object).
FolderTrust DecideOwner(Principal owner, bool has_dacl);
bool EntryLetsOthersChange(const AccessEntry& entry);

/// The words for a refusal other than Unreadable, for the report's reason.
const char* FolderTrustText(FolderTrust trust);

}  // namespace veltrix
