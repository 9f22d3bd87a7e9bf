#include "win32/security.h"

#include <aclapi.h>

#include <cstring>

#include "win32/handles.h"
#include "win32/paths.h"

namespace veltrix {

namespace {

/// The current user's SID, kept in `storage`; null when the token cannot be read.
PSID CurrentUserSid(std::vector<unsigned char>* storage) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return nullptr;
    HandleCloser token_owner(token);
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    if (size == 0) return nullptr;
    storage->resize(size);
    if (!GetTokenInformation(token, TokenUser, storage->data(), size, &size)) return nullptr;
    return reinterpret_cast<TOKEN_USER*>(storage->data())->User.Sid;
}

/// One well-known SID in a buffer of its own.
class KnownSid {
public:
    explicit KnownSid(WELL_KNOWN_SID_TYPE type) {
        DWORD size = sizeof bytes_;
        valid_ = CreateWellKnownSid(type, nullptr, bytes_, &size) != FALSE;
    }
    PSID get() { return valid_ ? static_cast<PSID>(bytes_) : nullptr; }

private:
    unsigned char bytes_[SECURITY_MAX_SID_SIZE] = {};
    bool valid_ = false;
};

/// The SID of NT SERVICE\TrustedInstaller (S-1-5-80-956008885-3418522649-
/// 1831038044-1853292631-2271478464), which has no well-known SID type.
class TrustedInstallerSid {
public:
    TrustedInstallerSid() {
        SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
        if (!AllocateAndInitializeSid(&nt, 6, 80, 956008885u, 3418522649u, 1831038044u, 1853292631u, 2271478464u, 0, 0,
                                      &sid_))
            sid_ = nullptr;
    }
    ~TrustedInstallerSid() {
        if (sid_ != nullptr) FreeSid(sid_);
    }
    TrustedInstallerSid(const TrustedInstallerSid&) = delete;
    TrustedInstallerSid& operator=(const TrustedInstallerSid&) = delete;
    PSID get() const { return sid_; }

private:
    PSID sid_ = nullptr;
};

/// The principals DecideTrust tells apart, as SIDs of this system.
class KnownPrincipals {
public:
    /// `with_user`: the current user is one of them; without, it counts as
    /// anyone else (unless it is SYSTEM), as it does for a service of any
    /// account.
    bool Init(bool with_user = true) { return !with_user || (user_ = CurrentUserSid(&user_storage_)) != nullptr; }
    Principal Of(PSID sid) {
        const PSID known[6] = {user_,
                               system_.get(),
                               administrators_.get(),
                               trusted_installer_.get(),
                               creator_owner_.get(),
                               owner_rights_.get()};
        for (int i = 0; i < 6; ++i)
            if (sid != nullptr && known[i] != nullptr && EqualSid(sid, known[i])) return static_cast<Principal>(i);
        return Principal::Other;
    }

private:
    std::vector<unsigned char> user_storage_;
    PSID user_ = nullptr;  ///< in user_storage_
    KnownSid system_{WinLocalSystemSid}, administrators_{WinBuiltinAdministratorsSid};
    KnownSid creator_owner_{WinCreatorOwnerSid}, owner_rights_{WinCreatorOwnerRightsSid};
    TrustedInstallerSid trusted_installer_;
};

EntryKind KindOf(BYTE type) {
    switch (type) {
        case ACCESS_ALLOWED_ACE_TYPE:
            return EntryKind::Allow;
        case ACCESS_DENIED_ACE_TYPE:
        case ACCESS_DENIED_OBJECT_ACE_TYPE:
            return EntryKind::Deny;
        case SYSTEM_AUDIT_ACE_TYPE:
            return EntryKind::Audit;
        default:
            return EntryKind::Unusual;
    }
}

}  // namespace

FolderTrust DecideDescriptorTrust(PSID owner, PACL dacl, bool machine) {
    KnownPrincipals principals;
    if (!principals.Init(!machine)) return FolderTrust::Unreadable;
    const FolderTrust trust = DecideOwner(principals.Of(owner), dacl != nullptr);
    if (trust != FolderTrust::Private) return trust;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* entry = nullptr;
        if (!GetAce(dacl, i, &entry)) return FolderTrust::OthersMayWrite;
        const auto* header = static_cast<const ACE_HEADER*>(entry);
        // Every kind of entry keeps its mask where the allowing kind does;
        // only the allowing and denying kinds name a SID there.
        const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
        const EntryKind kind = KindOf(header->AceType);
        const Principal who =
            kind == EntryKind::Allow ? principals.Of(const_cast<DWORD*>(&allowed->SidStart)) : Principal::Other;
        if (EntryLetsOthersChange({kind, who, allowed->Mask})) return FolderTrust::OthersMayWrite;
    }
    return FolderTrust::Private;
}

namespace {

/// DecideTrust of what `object` is open on; `machine` as for
/// DecideDescriptorTrust.
FolderTrust DecideFor(HANDLE object, bool machine = false) {
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD error = GetSecurityInfo(object, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                        &owner, nullptr, &dacl, nullptr, &descriptor);
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return FolderTrust::Unreadable;
    }
    ScopeExit free_descriptor([descriptor] { LocalFree(descriptor); });
    return DecideDescriptorTrust(owner, dacl, machine);
}

/// Opens `path` for reading its security, on the link itself when
/// `follow` is false.
HANDLE OpenForTrust(const char* path, bool follow) {
    return CreateFileA(path, READ_CONTROL | FILE_READ_ATTRIBUTES,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr);
}

/// One part of a path beside the executable: the object itself, and when it
/// is a link, also what it leads to. `folder`: it must be a folder.
FolderTrust TestPart(const char* path, bool folder) {
    FileCloser object(OpenForTrust(path, false));
    if (!object) return FolderTrust::Unreadable;
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(object.get(), &info)) return FolderTrust::Unreadable;
    const FolderTrust own = DecideFor(object.get());
    if (own != FolderTrust::Private) return own;
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        FileCloser target(OpenForTrust(path, true));
        if (!target || !GetFileInformationByHandle(target.get(), &info)) return FolderTrust::Unreadable;
        const FolderTrust led_to = DecideFor(target.get());
        if (led_to != FolderTrust::Private) return led_to;
    }
    const bool is_folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    return is_folder == folder ? FolderTrust::Private : FolderTrust::NotPlainFolder;
}

}  // namespace

bool OwnerOnlySecurity::Init(Use use) {
    KnownSid system(WinLocalSystemSid), administrators(WinBuiltinAdministratorsSid);
    PSID members[3] = {nullptr, system.get(), administrators.get()};
    int first = 0, count = use == Use::Pipe ? 1 : 3;
    if (use == Use::Machine) {
        first = 1;
        if (administrators.get() == nullptr) return false;
        owner_.assign(static_cast<unsigned char*>(administrators.get()),
                      static_cast<unsigned char*>(administrators.get()) + GetLengthSid(administrators.get()));
    } else {
        members[0] = CurrentUserSid(&user_);
    }
    DWORD acl_size = sizeof(ACL);
    for (int i = first; i < count; ++i) {
        if (members[i] == nullptr) return false;
        acl_size += sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(members[i]);
    }
    acl_.resize(acl_size);
    ACL* acl = reinterpret_cast<ACL*>(acl_.data());
    if (!InitializeAcl(acl, acl_size, ACL_REVISION)) return false;
    const DWORD inherit = use != Use::Pipe ? OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE : 0;
    const ACCESS_MASK rights = use != Use::Pipe ? FILE_ALL_ACCESS : GENERIC_ALL;
    for (int i = first; i < count; ++i)
        if (!AddAccessAllowedAceEx(acl, ACL_REVISION, inherit, rights, members[i])) return false;
    if (!InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) ||
        !SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED) ||
        (!owner_.empty() && !SetSecurityDescriptorOwner(&descriptor_, owner_.data(), FALSE)))
        return false;
    attributes_.nLength = sizeof attributes_;
    attributes_.lpSecurityDescriptor = &descriptor_;
    attributes_.bInheritHandle = FALSE;
    return true;
}

FolderTrust TestFolderTrust(const char* path) {
    FileCloser folder(OpenForTrust(path, false));
    if (!folder) return FolderTrust::Unreadable;
    return TestHeldFolder(folder.get(), nullptr);
}

HANDLE HoldFolder(const char* path, bool exclusive) {
    // Listing is data access, so the share modes of launchers and of the
    // cleanup child meet; no one shares deletion, so no one renames it.
    const DWORD share = exclusive ? 0 : FILE_SHARE_READ | FILE_SHARE_WRITE;
    return CreateFileA(path, FILE_LIST_DIRECTORY | READ_CONTROL | FILE_READ_ATTRIBUTES, share, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

FolderTrust TestHeldFolder(HANDLE folder, const char* path) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(folder, &info)) return FolderTrust::Unreadable;
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return FolderTrust::NotPlainFolder;
    if (path != nullptr) {
        // The path, opened as the runtime will open the jars in it (through
        // any link above it: a TEMP on another drive, a subst drive), must
        // lead to this very folder.
        FileCloser again(OpenForTrust(path, true));
        BY_HANDLE_FILE_INFORMATION found;
        if (!again || !GetFileInformationByHandle(again.get(), &found)) return FolderTrust::Unreadable;
        if (found.dwVolumeSerialNumber != info.dwVolumeSerialNumber || found.nFileIndexHigh != info.nFileIndexHigh ||
            found.nFileIndexLow != info.nFileIndexLow)
            return FolderTrust::NotPlainFolder;
    }
    return DecideFor(folder);
}

bool TestBesideExecutable(const char* path, bool directory, UntrustedPart* failed) {
    char base[MAX_PATH], target[MAX_PATH], part[MAX_PATH];
    const DWORD base_length = GetModuleFileNameA(nullptr, base, sizeof base);
    const DWORD length = GetFullPathNameA(path, sizeof target, target, nullptr);
    failed->reason = FolderTrust::Unreadable;
    lstrcpynA(failed->path, path, sizeof failed->path);
    if (base_length == 0 || base_length >= sizeof base || length == 0 || length >= sizeof target) return false;
    *std::strrchr(base, '\\') = '\0';
    // The deepest folder the executable's folder and the target share; the
    // parts are compared as the file system does, without regard to case.
    DWORD shared = 0;
    for (DWORD i = 0;; ++i) {
        const bool base_end = base[i] == '\0' || base[i] == '\\';
        const bool target_end = target[i] == '\0' || target[i] == '\\';
        if (!base_end && !target_end) continue;
        const int count = static_cast<int>(i - shared);
        if (base_end != target_end || CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, base + shared, count,
                                                     target + shared, count) != CSTR_EQUAL)
            break;
        shared = i + 1;
        if (base[i] == '\0' || target[i] == '\0') break;
    }
    if (shared == 0) {  // another drive: nothing of it lies beside the executable
        failed->reason = FolderTrust::ForeignOwner;
        lstrcpynA(failed->path, target, sizeof failed->path);
        return false;
    }
    // Each part from the shared folder down; the last one is the target.
    for (DWORD end = shared - 1;;) {
        const bool last = target[end] == '\0';
        // "C:" alone names the drive's current folder: the root is "C:\".
        const DWORD cut = end == 2 && target[1] == ':' ? 3 : end;
        lstrcpynA(part, target, static_cast<int>(cut + 1));
        const FolderTrust trust = TestPart(part, !last || directory);
        if (trust != FolderTrust::Private) {
            failed->reason = trust;
            lstrcpynA(failed->path, part, sizeof failed->path);
            return false;
        }
        if (last) return true;
        do ++end;
        while (target[end] != '\0' && target[end] != '\\');
    }
}

namespace {

/// Turns on the privileges that let an administrator take over what someone
/// else owns; the token keeps them for the rest of the run.
void EnableTakeOverPrivileges() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return;
    HandleCloser token_owner(token);
    for (const char* name : {"SeTakeOwnershipPrivilege", "SeRestorePrivilege", "SeBackupPrivilege"}) {
        TOKEN_PRIVILEGES privileges = {};
        privileges.PrivilegeCount = 1;
        privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
        if (LookupPrivilegeValueA(nullptr, name, &privileges.Privileges[0].Luid))
            AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
    }
}

}  // namespace

bool ElevatedRun() {
    static const bool elevated = [] {
        HANDLE token = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
        HandleCloser token_owner(token);
        TOKEN_ELEVATION_TYPE type = TokenElevationTypeDefault;
        DWORD size = 0;
        const bool full =
            GetTokenInformation(token, TokenElevationType, &type, sizeof type, &size) && type == TokenElevationTypeFull;
        std::vector<unsigned char> label(256);
        bool high = false;
        if (GetTokenInformation(token, TokenIntegrityLevel, label.data(), static_cast<DWORD>(label.size()), &size)) {
            const PSID sid = reinterpret_cast<TOKEN_MANDATORY_LABEL*>(label.data())->Label.Sid;
            high = *GetSidSubAuthority(sid, *GetSidSubAuthorityCount(sid) - 1) >= SECURITY_MANDATORY_HIGH_RID;
        }
        std::vector<unsigned char> user;
        KnownSid system(WinLocalSystemSid);
        const PSID self = CurrentUserSid(&user);
        return (full || high) && !(self != nullptr && system.get() != nullptr && EqualSid(self, system.get()));
    }();
    return elevated;
}

HANDLE OpenUnchangeable(const char* path) {
    return CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                       FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
}

void HoldUntilExit(HANDLE file) {
    static std::vector<FileCloser>& held = *new std::vector<FileCloser>();  // never freed: until the end
    held.emplace_back(file);
}

bool OwnedByThisAccount(const char* path) {
    FileCloser file(OpenForTrust(path, false));
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!file || GetSecurityInfo(file.get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                                 nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    const ScopeExit free_descriptor([descriptor] { LocalFree(descriptor); });
    // What this account creates belongs to its user, or to the token's
    // default owner (the Administrators for an elevated administrator and
    // for services).
    HANDLE token = nullptr;
    if (owner == nullptr || !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    HandleCloser token_owner(token);
    for (TOKEN_INFORMATION_CLASS kind : {TokenUser, TokenOwner}) {
        DWORD size = 0;
        GetTokenInformation(token, kind, nullptr, 0, &size);
        std::vector<unsigned char> data(size);
        if (size == 0 || !GetTokenInformation(token, kind, data.data(), size, &size)) continue;
        const PSID sid = kind == TokenUser ? reinterpret_cast<TOKEN_USER*>(data.data())->User.Sid
                                           : reinterpret_cast<TOKEN_OWNER*>(data.data())->Owner;
        if (EqualSid(owner, sid)) return true;
    }
    return false;
}

bool EmptyFolder(const std::string& folder) {
    WIN32_FIND_DATAA found;
    FindCloser search(FindFirstFileA((folder + "\\*").c_str(), &found));
    if (!search) return GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_NO_MORE_FILES;
    do {
        const std::string name = found.cFileName;
        if (name == "." || name == "..") continue;
        const std::string path = folder + "\\" + name;
        const DWORD attributes = found.dwFileAttributes;
        // Setting attributes follows a link: a link's own are left as they are.
        if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
            SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL | (attributes & FILE_ATTRIBUTE_DIRECTORY));
        bool removed;
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
            removed = DeleteFileA(path.c_str()) != FALSE;
        else if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
            removed = RemoveDirectoryA(path.c_str()) != FALSE;
        else
            removed = EmptyFolder(path) && RemoveDirectoryA(path.c_str()) != FALSE;
        if (!removed) return false;
    } while (FindNextFileA(search.get(), &found));
    return GetLastError() == ERROR_NO_MORE_FILES;
}

bool RemoveFolder(const std::string& folder) {
    // A link in the folder's place goes as itself: what it leads to is not ours.
    const DWORD attributes = GetFileAttributesA(folder.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return RemoveDirectoryA(folder.c_str()) != FALSE;
    return EmptyFolder(folder) && RemoveDirectoryA(folder.c_str()) != FALSE;
}

namespace {

/// True when the folder listing shows a link at `path`. Wine opens what a
/// Unix link leads to even with FILE_FLAG_OPEN_REPARSE_POINT; its listing
/// still tells the link.
bool ListedAsLink(const char* path) {
    WIN32_FIND_DATAA found;
    FindCloser search(FindFirstFileA(path, &found));
    return !search || (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

/// Renames whatever is at `path` to a new name beside it,
/// "<path>.foreign-<hex>", never over an existing one. A rename moves a
/// link as itself (never what it leads to), and a folder with everything in
/// it, without opening any of it.
bool MoveAside(const char* path) {
    for (DWORD attempt = 0; attempt < 8; ++attempt) {
        char suffix[32];
        wsprintfA(suffix, ".foreign-%08lx", GetTickCount() ^ (GetCurrentProcessId() << 16) ^ (attempt * 0x9e3779b9u));
        const std::string aside = std::string(path) + suffix;
        if (!PathFits(aside.c_str())) {
            SetLastError(ERROR_FILENAME_EXCED_RANGE);
            return false;
        }
        if (MoveFileExA(path, aside.c_str(), 0)) return true;
        if (GetLastError() != ERROR_ALREADY_EXISTS && GetLastError() != ERROR_FILE_EXISTS) return false;
    }
    return false;
}

/// Gives the folder open on `folder` the machine's owner and entries
/// (`security`), keeping the entries that change nothing.
bool KeepAsMachineFolder(HANDLE folder, OwnerOnlySecurity& security) {
    PACL current = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    DWORD error = GetSecurityInfo(folder, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &current,
                                  nullptr, &descriptor);
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return false;
    }
    const ScopeExit free_descriptor([descriptor] { LocalFree(descriptor); });
    std::vector<unsigned char> acl;
    if (!MachineAclKeepingReaders(security.acl(), current, &acl)) return false;
    error =
        SetSecurityInfo(folder, SE_FILE_OBJECT,
                        OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                        security.owner(), nullptr, reinterpret_cast<PACL>(acl.data()), nullptr);
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return false;
    }
    return true;
}

}  // namespace

bool MachineAclKeepingReaders(PACL machine, PACL current, std::vector<unsigned char>* result) {
    ACL_SIZE_INFORMATION sizes;
    if (!GetAclInformation(machine, &sizes, sizeof sizes, AclSizeInformation)) return false;
    std::vector<void*> kept;
    DWORD size = sizes.AclBytesInUse;
    for (DWORD i = 0; current != nullptr && i < current->AceCount; ++i) {
        void* entry = nullptr;
        if (!GetAce(current, i, &entry)) return false;
        const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
        if (allowed->Header.AceType != ACCESS_ALLOWED_ACE_TYPE || (allowed->Mask & kChangingRights) != 0) continue;
        kept.push_back(entry);
        size += allowed->Header.AceSize;
    }
    result->assign(size, 0);
    PACL acl = reinterpret_cast<PACL>(result->data());
    if (!InitializeAcl(acl, size, ACL_REVISION)) return false;
    for (DWORD i = 0; i < machine->AceCount; ++i) {
        void* entry = nullptr;
        if (!GetAce(machine, i, &entry) ||
            !AddAce(acl, ACL_REVISION, MAXDWORD, entry, static_cast<const ACE_HEADER*>(entry)->AceSize))
            return false;
    }
    for (void* entry : kept)
        if (!AddAce(acl, ACL_REVISION, MAXDWORD, entry, static_cast<const ACE_HEADER*>(entry)->AceSize)) return false;
    return true;
}

bool TakeOverFolder(const char* path) {
    OwnerOnlySecurity security;
    if (!security.Init(OwnerOnlySecurity::Use::Machine)) return false;
    EnableTakeOverPrivileges();
    // What someone else made, or may have changed, is never walked: it is
    // renamed aside whole, as itself. A swap at any moment only changes what
    // goes aside; nothing inside is opened, changed or deleted, so no link
    // inside can lead anywhere, and an oplock on a file inside stalls
    // nothing of ours. The folder made next is ours from its creation, and
    // nobody else may rename or delete it. One that only trusted owners
    // could have changed (an earlier install's, or an administrator's) is
    // kept with what is in it, and gets the machine's owner and entries on
    // the very handle tested, keeping the readers that other services'
    // installs added.
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (CreateDirectoryA(path, security.attributes())) return true;
        if (GetLastError() != ERROR_ALREADY_EXISTS) return false;
        {
            FileCloser found(CreateFileA(path, READ_CONTROL | WRITE_DAC | WRITE_OWNER | FILE_READ_ATTRIBUTES,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
            if (found && !ListedAsLink(path) && TestHeldFolder(found.get(), nullptr) == FolderTrust::Private)
                return KeepAsMachineFolder(found.get(), security);
        }
        if (!MoveAside(path) && GetLastError() != ERROR_FILE_NOT_FOUND) return false;
    }
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
}

bool AddFolderReader(PACL current, PSID reader, bool contents, PACL* result) {
    *result = nullptr;
    const ACCESS_MASK rights =
        contents ? FILE_GENERIC_READ | FILE_GENERIC_EXECUTE : READ_CONTROL | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
    const BYTE flags = contents ? OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE : 0;
    // Once is enough: an install run again, or another service of the same
    // account, adds no second entry.
    for (DWORD i = 0; current != nullptr && i < current->AceCount; ++i) {
        void* entry = nullptr;
        if (!GetAce(current, i, &entry)) break;
        const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
        if (allowed->Header.AceType == ACCESS_ALLOWED_ACE_TYPE && allowed->Header.AceFlags == flags &&
            (allowed->Mask & rights) == rights && EqualSid(const_cast<DWORD*>(&allowed->SidStart), reader))
            return true;
    }
    EXPLICIT_ACCESS_A access = {};
    access.grfAccessPermissions = rights;
    access.grfAccessMode = GRANT_ACCESS;
    access.grfInheritance = contents ? SUB_CONTAINERS_AND_OBJECTS_INHERIT : NO_INHERITANCE;
    access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    access.Trustee.TrusteeType = TRUSTEE_IS_UNKNOWN;
    access.Trustee.ptstrName = static_cast<LPSTR>(reader);
    const DWORD error = SetEntriesInAclA(1, &access, current, result);
    if (error == ERROR_SUCCESS) return true;
    SetLastError(error);
    return false;
}

bool GrantFolderReader(const char* path, PSID reader, bool contents) {
    PACL current = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    DWORD error = GetNamedSecurityInfoA(path, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &current,
                                        nullptr, &descriptor);
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return false;
    }
    const ScopeExit free_descriptor([descriptor] { LocalFree(descriptor); });
    PACL granted = nullptr;
    if (!AddFolderReader(current, reader, contents, &granted)) return false;
    if (granted == nullptr) return true;  // there already
    const ScopeExit free_acl([granted] { LocalFree(granted); });
    // Still nothing inherited from the parent: only what the folder lists.
    error = SetNamedSecurityInfoA(const_cast<char*>(path), SE_FILE_OBJECT,
                                  DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                  granted, nullptr);
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return false;
    }
    return true;
}

std::string UntrustedText(const UntrustedPart& part) {
    std::string text = part.path;
    if (part.reason == FolderTrust::Unreadable)
        text += ": its owner and access rights cannot be read";
    else if (part.reason == FolderTrust::NotPlainFolder)
        text += ": not what the path says (a file or a folder)";
    else
        text += std::string(": not trusted, ") + FolderTrustText(part.reason);
    return text;
}

}  // namespace veltrix
