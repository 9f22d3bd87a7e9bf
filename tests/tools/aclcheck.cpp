// Builds the DACL the launcher gives a service's folder (SYSTEM and the
// administrators, with the administrators as owner) in memory, adds a reader
// entry for each SID on the command line the way -install does, and prints
// what the security API reads back and what the launcher's own trust test
// decides of it. Wine keeps no per-account DACL on files, so the grant is
// checked here, on the ACL itself.
//
//   aclcheck SID[:test] ...   (":test": the folder itself only)
//   -> {"trust":"private"|"refused","aces":[{"sid":..,"type":..,"mask":..,"flags":..}]}
#include <windows.h>
#include <sddl.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "win32/security.h"

int main(int argc, char** argv) {
    veltrix::OwnerOnlySecurity security;
    if (!security.Init(veltrix::OwnerOnlySecurity::Use::Machine)) return 1;
    PACL acl = security.acl();
    for (int i = 1; i < argc; ++i) {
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
    const bool trusted = veltrix::DecideDescriptorTrust(security.owner(), acl) == veltrix::FolderTrust::Private;
    std::printf("{\"trust\":\"%s\",\"aces\":[", trusted ? "private" : "refused");
    for (DWORD i = 0; i < acl->AceCount; ++i) {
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
