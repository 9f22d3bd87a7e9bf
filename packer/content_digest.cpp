/*
 * Hashes a list of byte views as one stream, so the same bytes cut into other pieces give the same
 * digest.
 */
#include "content_digest.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace veltrix::packer {

ContentDigest DigestPieces(const std::vector<ByteView>& pieces) {
    XXH3_state_t state;
    XXH3_INITSTATE(&state);
    XXH3_128bits_reset(&state);
    for (const ByteView& piece : pieces) XXH3_128bits_update(&state, piece.data(), piece.size());
    const XXH128_hash_t hash = XXH3_128bits_digest(&state);
    ContentDigest digest{};
    for (int i = 0; i < 8; ++i) {
        // Shifts fix the byte order on any host: a low64 of 0x0102 puts 0x02 in digest[0].
        digest[i] = static_cast<std::uint8_t>(hash.low64 >> (8 * i));
        digest[8 + i] = static_cast<std::uint8_t>(hash.high64 >> (8 * i));
    }
    return digest;
}

}  // namespace veltrix::packer
