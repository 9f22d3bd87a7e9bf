// The version-information resource that Explorer's Properties page shows.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "pe_image.h"

namespace veltrix::packer {

struct VersionFields {
    std::string product_name, version, company, description, copyright;
    std::string product_version;  ///< the ProductVersion string; empty: Version
    bool empty() const {
        return product_name.empty() && version.empty() && company.empty() && description.empty() && copyright.empty() &&
               product_version.empty();
    }
};

/// A VS_VERSIONINFO block (English (US), Unicode) with the fixed file info
/// from the dotted `version` (up to four numbers) and the string values.
Bytes BuildVersionInfo(const VersionFields& fields);

/// The string values of a VS_VERSIONINFO block, in their order.
std::vector<std::pair<std::string, std::string>> ReadVersionStrings(const Bytes& block);

}  // namespace veltrix::packer
