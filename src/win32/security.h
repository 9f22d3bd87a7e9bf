// Who may use what the launcher creates (the capture pipe, the extraction
// folders), and the test an existing folder must pass before the launcher
// puts anything it will run into it.
#pragma once

#include <windows.h>

#include <vector>

namespace veltrix {

/// A security descriptor whose DACL lets in the current user alone or, for
/// folders, the current user, SYSTEM and the Administrators group, inherited
/// by everything created inside. Nothing is inherited from the parent.
class OwnerOnlySecurity {
public:
    enum class Use { Pipe, Folder };
    /// False (last error set) when the descriptor cannot be built.
    bool Init(Use use);
    SECURITY_ATTRIBUTES* attributes() { return &attributes_; }

private:
    std::vector<unsigned char> user_, acl_;
    SECURITY_DESCRIPTOR descriptor_ = {};
    SECURITY_ATTRIBUTES attributes_ = {};
};

/// Why an existing folder is not one the launcher may trust.
enum class FolderTrust { Private, Unreadable, NotPlainFolder, ForeignOwner, OthersMayWrite };

/// Tests the folder at `path` without following a link: it must be a real
/// folder (no symbolic link or junction), owned by the current user, SYSTEM
/// or the Administrators group, and nobody else may change it or anything
/// created in it. Unreadable leaves the system's error as the last error.
FolderTrust TestFolderTrust(const char* path);

/// The words for a refusal other than Unreadable, for the report's reason.
const char* FolderTrustText(FolderTrust trust);

}  // namespace veltrix
