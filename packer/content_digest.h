// The digest of the archives' content that the packer stores beside the
// container. It tells two builds apart whatever their names, sizes and times,
// so the launcher never runs an earlier build's extracted files. It names
// content, it does not vouch for it: what the launcher trusts is decided by
// who may write the folder.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "pe_image.h"
#include "shared/layout.h"

namespace veltrix::packer {

using ContentDigest = std::array<std::uint8_t, kContentDigestBytes>;

/// XXH3's 128-bit hash of the pieces' bytes in order, low half first, each
/// half little-endian. Runs at memory speed, so a pack of large archives
/// costs little more than copying them.
ContentDigest DigestPieces(const std::vector<ByteView>& pieces);

}  // namespace veltrix::packer
