/*
 * Turns an owner, a DACL flag and access entries into one verdict, keeping no state. The owner
 * check runs first, so a foreign owner outranks a missing DACL; entries are read only once it
 * passes, and the first harmful one settles the result.
 */
#include "shared/trust.h"

namespace veltrix {

namespace {

bool MayOwn(Principal who) {
    return who == Principal::CurrentUser || who == Principal::System || who == Principal::Administrators ||
           who == Principal::TrustedInstaller;
}

}  // namespace

FolderTrust DecideOwner(Principal owner, bool has_dacl) {
    if (!MayOwn(owner)) return FolderTrust::ForeignOwner;
    return has_dacl ? FolderTrust::Private : FolderTrust::OthersMayWrite;
}

bool EntryLetsOthersChange(const AccessEntry& entry) {
    if (entry.kind == EntryKind::Deny || entry.kind == EntryKind::Audit) return false;
    // Mask 0x1 leaves 0 and is harmless for anyone; 0x3 leaves 0x2 and goes on.
    if ((entry.mask & kChangingRights) == 0) return false;
    // The principal is not consulted here, so even a System entry of this kind counts.
    if (entry.kind == EntryKind::Unusual) return true;
    // The creator entries give rights to whoever owns what is made inside;
    // with nobody else able to make anything there, that is one of the
    // trusted owners.
    return !MayOwn(entry.who) && entry.who != Principal::CreatorOwner && entry.who != Principal::OwnerRights;
}

FolderTrust DecideTrust(Principal owner, bool has_dacl, const AccessEntry* entries, std::size_t count) {
    const FolderTrust trust = DecideOwner(owner, has_dacl);
    if (trust != FolderTrust::Private) return trust;
    // A deny entry does not offset an allow entry; with a count of 0 nothing is read and the
    // result is Private.
    for (std::size_t i = 0; i < count; ++i)
        if (EntryLetsOthersChange(entries[i])) return FolderTrust::OthersMayWrite;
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
        // Private and Unreadable both end here.
        default:
            return "";
    }
}

}  // namespace veltrix
