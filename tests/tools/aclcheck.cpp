// Builds the DACL the launcher gives a service's folder (SYSTEM and the
// administrators, with the administrators as owner) in memory, adds a reader
// entry for each SID on the command line the way -install does, and prints
// what the security API reads back and what the launcher's own trust test
// decides of it. Wine keeps no per-account DACL on files, so the grant is
// checked here, on the ACL itself.
//
//   aclcheck SID[:test] ...   (":test": the folder itself only)
//   aclcheck --folder PATH    (a real folder's, as the launcher's trust
//                              test in this process sees it)
//   aclcheck --installs SID ...  (the folder after one -install per SID in
//                              turn, each with that SID as its reader: each
//                              install gives the folder it keeps the entries
//                              TakeOverFolder gives)
//   -> {"trust":"private"|"refused","aces":[{"sid":..,"type":..,"mask":..,"flags":..}]}
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "win32/security.h"

/// Prints the trust decision and the entries of `acl`.
int Print(PSID owner, PACL acl, bool machine) {
    const bool trusted = veltrix::DecideDescriptorTrust(owner, acl, machine) == veltrix::FolderTrust::Private;
    std::printf("{\"trust\":\"%s\",\"aces\":[", trusted ? "private" : "refused");
    for (DWORD i = 0; acl != nullptr && i < acl->AceCount; ++i) {
        void* ace = nullptr;
        if (!GetAce(acl, i, &ace)) return 1;
        const auto* header = static_cast<ACE_HEADER*>(ace);
        const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        char* sid = nullptr;
        ConvertSidToStringSidA(const_cast<DWORD*>(&allowed->SidStart), &sid);
        std::printf("%s{\"sid\":\"%s\",\"type\":%u,\"mask\":%lu,\"flags\":%u}", i ? "," : "", sid ? sid : "?",
                    header->AceType, allowed->Mask, header->AceFlags);
        if (sid) LocalFree(sid);
    }
    std::printf("]}\n");
    return 0;
}

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--folder") == 0) {
        PSID owner = nullptr;
        PACL dacl = nullptr;
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        const DWORD error =
            GetNamedSecurityInfoA(argv[2], SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                  &owner, nullptr, &dacl, nullptr, &descriptor);
        if (error != ERROR_SUCCESS) {
            std::printf("{\"error\":%lu}\n", error);
            return 1;
        }
        const int code = Print(owner, dacl, false);
        LocalFree(descriptor);
        return code;
    }
    veltrix::OwnerOnlySecurity security;
    if (!security.Init(veltrix::OwnerOnlySecurity::Use::Machine)) return 1;
    PACL acl = security.acl();
    const bool installs = argc > 1 && std::strcmp(argv[1], "--installs") == 0;
    for (int i = installs ? 2 : 1; i < argc; ++i) {
        std::vector<unsigned char>* kept = installs ? new std::vector<unsigned char> : nullptr;  // kept to the end
        if (installs) {
            if (!veltrix::MachineAclKeepingReaders(security.acl(), acl, kept)) return 1;
            acl = reinterpret_cast<PACL>(kept->data());
        }
        std::string text = argv[i];
        const bool contents = text.size() < 5 || text.compare(text.size() - 5, 5, ":test") != 0;
        if (!contents) text.resize(text.size() - 5);
        PSID sid = nullptr;
        PACL next = nullptr;
        if (!ConvertStringSidToSidA(text.c_str(), &sid) || !veltrix::AddFolderReader(acl, sid, contents, &next)) {
            std::printf("{\"error\":%lu}\n", GetLastError());
            return 1;
        }
        if (next != nullptr) acl = next;  // the earlier ones stay allocated until the end
    }
    return Print(security.owner(), acl, installs);
}
