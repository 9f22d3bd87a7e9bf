// Who may use what the launcher creates (the capture pipe, the extraction
// folders), and the test an existing folder must pass before the launcher
// puts anything it will run into it.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "shared/trust.h"

namespace veltrix {

/// A security descriptor whose DACL lets in the current user alone or, for
/// folders, the current user, SYSTEM and the Administrators group, inherited
/// by everything created inside. Nothing is inherited from the parent. A
/// service's folder (Machine) lets in SYSTEM and the Administrators alone,
/// and belongs to the Administrators.
class OwnerOnlySecurity {
public:
    enum class Use { Pipe, Folder, Machine };
    /// False (last error set) when the descriptor cannot be built.
    bool Init(Use use);
    SECURITY_ATTRIBUTES* attributes() { return &attributes_; }

    PACL acl() { return reinterpret_cast<PACL>(acl_.data()); }
    /// The owner a Machine descriptor sets; null for the others.
    PSID owner() { return owner_.empty() ? nullptr : static_cast<PSID>(owner_.data()); }

private:
    std::vector<unsigned char> user_, acl_, owner_;
    SECURITY_DESCRIPTOR descriptor_ = {};
    SECURITY_ATTRIBUTES attributes_ = {};
};

/// Tests the folder at `path` without following a link: it must be a real
/// folder (no symbolic link or junction) that passes DecideTrust.
/// Unreadable leaves the system's error as the last error.
FolderTrust TestFolderTrust(const char* path);

/// Opens the folder at `path` (never through a link) so that, while the
/// handle is open, nobody can rename, delete or replace it. `exclusive`:
/// also so that no other launcher holds it (the cleanup child's lock);
/// otherwise every launcher that uses the folder holds it side by side.
/// Invalid handle with the system's error (a sharing violation when the
/// other side holds it).
HANDLE HoldFolder(const char* path, bool exclusive);

/// TestFolderTrust of a held folder, which must also still be the one
/// `path` leads to (the same file id on the same volume).
FolderTrust TestHeldFolder(HANDLE folder, const char* path);

/// Makes `path` a plain folder of SYSTEM and the Administrators
/// (OwnerOnlySecurity::Machine), whoever made it. One that passes the trust
/// test (only trusted owners could have changed it) is kept with what is in
/// it, and gets that owner and MachineAclKeepingReaders' entries. A file, a
/// link, or a folder anyone else made or may change is renamed aside as
/// itself ("<path>.foreign-<hex>"), never entered, and a new folder is made.
/// Needs an administrator. False with the system's error as the last error.
bool TakeOverFolder(const char* path);

/// Adds to the DACL of the folder at `path` an entry for `reader` and keeps
/// the entries it has (another service's reader among them). `contents`:
/// read and run everything inside, inherited by all of it; otherwise only
/// read the folder's own attributes and access rights, enough for the trust
/// test on the way to a folder inside. Needs the right to change the DACL.
/// False with the system's error as the last error.
bool GrantFolderReader(const char* path, PSID reader, bool contents);
/// The DACL `current` with GrantFolderReader's entry for `reader` added, in
/// a new ACL the caller frees with LocalFree; null when `current` has that
/// entry already. False with the last error set.
bool AddFolderReader(PACL current, PSID reader, bool contents, PACL* result);
/// DecideTrust of a folder that has `owner` and `dacl`, as the trust test
/// sees it. `machine`: as a service of any account sees it, where the
/// current user (unless SYSTEM) is anyone else.
FolderTrust DecideDescriptorTrust(PSID owner, PACL dacl, bool machine = false);
/// The DACL TakeOverFolder gives a folder it keeps: the entries of
/// `machine`, then those of `current` that allow nothing that changes the
/// folder (the readers GrantFolderReader added for other services), into
/// `result`. False with the last error set.
bool MachineAclKeepingReaders(PACL machine, PACL current, std::vector<unsigned char>* result);

/// True for an administrator's full token, or any process of high integrity
/// but SYSTEM: the same user's medium-integrity programs may write what this
/// user's own folders hold (the extraction folder, the runtime cache), so
/// such a run checks what it takes from them against its own bytes first.
bool ElevatedRun();
/// Opens the file at `path` for reading so that, while the handle is open,
/// nobody may write, rename or delete it. A link is opened as itself (and so
/// never reads as the file it leads to). Invalid handle on failure.
HANDLE OpenUnchangeable(const char* path);
/// Keeps `file` open until the process ends.
void HoldUntilExit(HANDLE file);

/// True when the file at `path` (a link as itself) belongs to the account
/// this process runs as.
bool OwnedByThisAccount(const char* path);

/// Deletes everything in `folder`; a link is removed as itself, never
/// followed. False at the first thing that cannot be deleted.
bool EmptyFolder(const std::string& folder);
/// EmptyFolder, then the folder itself; a link (symbolic link, junction)
/// in the folder's place is removed as itself, never followed.
bool RemoveFolder(const std::string& folder);

/// What TestBesideExecutable found wrong, for the search details.
struct UntrustedPart {
    char path[MAX_PATH];  ///< the folder, link or file that failed
    FolderTrust reason;   ///< never Private
};

/// Tests a file the configuration names relative to the executable's folder
/// (a runtime, an INI file, a class-path folder): the executable's folder,
/// every folder from there down to it, and the file itself must pass
/// DecideTrust, so that no one but its owners could have put it there. A
/// link on the way (the demo's "jre", a junction) is followed when the link
/// itself and what it leads to both pass. A path that leaves the
/// executable's folder ("..\jre") is tested from the deepest folder the two
/// share. True when everything passes; otherwise `failed` names the first
/// part that does not. `directory`: the path names a folder, not a file.
bool TestBesideExecutable(const char* path, bool directory, UntrustedPart* failed);

/// The untrusted part in the words of the search details.
std::string UntrustedText(const UntrustedPart& part);
}  // namespace veltrix
