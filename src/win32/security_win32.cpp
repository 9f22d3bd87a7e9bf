#include "win32/security.h"

#include <aclapi.h>

#include "win32/handles.h"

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

/// Every right that changes a folder, what is in it, or who may do so.
constexpr ACCESS_MASK kChangingRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_DELETE_CHILD |
                                        FILE_WRITE_ATTRIBUTES | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE |
                                        GENERIC_ALL | MAXIMUM_ALLOWED;

bool SidIsOneOf(PSID sid, PSID* trusted, int count) {
    for (int i = 0; i < count; ++i)
        if (trusted[i] != nullptr && EqualSid(sid, trusted[i])) return true;
    return false;
}

}  // namespace

bool OwnerOnlySecurity::Init(Use use) {
    PSID user = CurrentUserSid(&user_);
    if (user == nullptr) return false;
    KnownSid system(WinLocalSystemSid), administrators(WinBuiltinAdministratorsSid);
    PSID members[3] = {user, system.get(), administrators.get()};
    const int count = use == Use::Folder ? 3 : 1;
    DWORD acl_size = sizeof(ACL);
    for (int i = 0; i < count; ++i) {
        if (members[i] == nullptr) return false;
        acl_size += sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(members[i]);
    }
    acl_.resize(acl_size);
    ACL* acl = reinterpret_cast<ACL*>(acl_.data());
    if (!InitializeAcl(acl, acl_size, ACL_REVISION)) return false;
    const DWORD inherit = use == Use::Folder ? OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE : 0;
    const ACCESS_MASK rights = use == Use::Folder ? FILE_ALL_ACCESS : GENERIC_ALL;
    for (int i = 0; i < count; ++i)
        if (!AddAccessAllowedAceEx(acl, ACL_REVISION, inherit, rights, members[i])) return false;
    if (!InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) ||
        !SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
        return false;
    attributes_.nLength = sizeof attributes_;
    attributes_.lpSecurityDescriptor = &descriptor_;
    attributes_.bInheritHandle = FALSE;
    return true;
}

FolderTrust TestFolderTrust(const char* path) {
    FileCloser folder(CreateFileA(path, READ_CONTROL | FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!folder) return FolderTrust::Unreadable;
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(folder.get(), &info)) return FolderTrust::Unreadable;
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return FolderTrust::NotPlainFolder;

    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD error =
        GetSecurityInfo(folder.get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                        nullptr, &dacl, nullptr, &descriptor);
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return FolderTrust::Unreadable;
    }
    ScopeExit free_descriptor([descriptor] { LocalFree(descriptor); });

    std::vector<unsigned char> user_storage;
    PSID user = CurrentUserSid(&user_storage);
    if (user == nullptr) return FolderTrust::Unreadable;
    KnownSid system(WinLocalSystemSid), administrators(WinBuiltinAdministratorsSid);
    KnownSid creator_owner(WinCreatorOwnerSid), owner_rights(WinCreatorOwnerRightsSid);
    PSID owners[3] = {user, system.get(), administrators.get()};
    if (owner == nullptr || !SidIsOneOf(owner, owners, 3)) return FolderTrust::ForeignOwner;

    // No DACL at all lets everyone in.
    if (dacl == nullptr) return FolderTrust::OthersMayWrite;
    // The creator entries give rights to whoever owns what is made inside;
    // with nobody else able to make anything there, that is one of us.
    PSID writers[5] = {user, system.get(), administrators.get(), creator_owner.get(), owner_rights.get()};
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* entry = nullptr;
        if (!GetAce(dacl, i, &entry)) return FolderTrust::OthersMayWrite;
        const auto* header = static_cast<const ACE_HEADER*>(entry);
        if (header->AceType == ACCESS_DENIED_ACE_TYPE || header->AceType == ACCESS_DENIED_OBJECT_ACE_TYPE ||
            header->AceType == SYSTEM_AUDIT_ACE_TYPE)
            continue;
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) {
            // Kinds of entries a file system does not use: trusted only
            // when their mask grants nothing that changes the folder.
            const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
            if ((allowed->Mask & kChangingRights) != 0) return FolderTrust::OthersMayWrite;
            continue;
        }
        const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
        if ((allowed->Mask & kChangingRights) == 0) continue;
        PSID sid = const_cast<DWORD*>(&allowed->SidStart);
        if (!SidIsOneOf(sid, writers, 5)) return FolderTrust::OthersMayWrite;
    }
    return FolderTrust::Private;
}

const char* FolderTrustText(FolderTrust trust) {
    switch (trust) {
        case FolderTrust::NotPlainFolder:
            return "it is not a plain folder (a file, a link or a junction has its name).";
        case FolderTrust::ForeignOwner:
            return "it belongs to another user.";
        case FolderTrust::OthersMayWrite:
            return "other users may change what is in it.";
        default:
            return "";
    }
}

}  // namespace veltrix
