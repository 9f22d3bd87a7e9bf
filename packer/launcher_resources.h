// The resources that make a stub a configured launcher: the configuration
// strings, the archive container, the splash bitmap, the icon group and the
// version information.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "resource_tree.h"
#include "shared/text.h"

namespace veltrix::packer {

/// The text at string id `id` (UTF-8), or nullopt when the id has none.
std::optional<std::string> GetString(const ResourceTree& tree, int id);
/// Sets the text at `id` in every language its block has (English (US) for
/// a new block). An empty text removes the string.
void SetString(ResourceTree* tree, int id, const std::u16string& text);

/// Checks an .ico file and installs its images as the group "MAINICON",
/// replacing the old group and its images. False with `error` for a file
/// that is not an icon.
bool SetIcon(ResourceTree* tree, const Bytes& ico, std::string* error);
/// The largest splash side in pixels: no screen needs more.
inline constexpr std::int64_t kMaxSplashSide = 8192;
/// Why a bitmap (`info`: its header onwards) cannot be a splash, or empty:
/// a width or height of 0 or below, an unknown bit count, a side over
/// kMaxSplashSide, or fewer than `pixel_bytes` bytes for its pixels.
std::string SplashPictureProblem(ByteView info, std::uint64_t pixel_bytes);
/// Why an .ico file's image is none, or empty: a PNG, or a bitmap of sane
/// size whose pixels and mask are all there.
std::string IconImageProblem(ByteView image);
/// Checks a .bmp file (uncompressed) and installs it, minus its file
/// header, as bitmap 8000.
bool SetSplash(ResourceTree* tree, const Bytes& bmp, std::string* error);
/// Removes bitmap 8000.
void RemoveSplash(ResourceTree* tree);
/// True for the start of a PNG, GIF or JPEG file: an image the runtime's
/// own splash library shows.
bool IsJavaSplashImage(const Bytes& image);
/// Why such an image cannot be a splash, or empty: its header (a PNG's
/// IHDR with its CRC, a GIF's screen, a JPEG's frame header) is missing, or
/// its picture is empty or has a side over kMaxSplashSide.
std::string JavaSplashImageProblem(const Bytes& image);
/// An image file's name (without its folder) and bytes.
struct NamedImage {
    std::string name;
    Bytes bytes;
};
/// Stores `images` for the runtime's splash library, in place of the bitmap
/// splash (the two never show together): the first at RT_RCDATA
/// kJavaSplashId, its variants for scaled displays at the ids after it.
void SetJavaSplash(ResourceTree* tree, const std::vector<NamedImage>& images);
/// The names of the stored images for the runtime's splash library, the
/// one shown at 100 % first; empty without one.
std::vector<std::string> JavaSplashNames(const ResourceTree& tree);
/// Installs the container bytes as RT_RCDATA 16000 and their content digest
/// as RT_RCDATA 16001 (removes both when empty).
/// A container made of pieces in order (headers and archives where they
/// lie), which must outlive the tree's layout and output.
void SetContainerPieces(ResourceTree* tree, std::vector<ByteView> pieces);
/// Installs the embedded runtime (RT_RCDATA 16002) from its pieces.
void SetRuntimePieces(ResourceTree* tree, std::vector<ByteView> pieces);

/// Keeps (true) or drops (false) the manifest's UTF-8 active code page
/// entry. False with `error` when the stub's manifest lacks the entry.
bool SetUtf8CodePage(ResourceTree* tree, bool utf8, std::string* error);
/// True when the manifest declares UTF-8 as the active code page.
bool HasUtf8CodePage(const ResourceTree& tree);
/// Keeps (true) or drops (false) the manifest's DPI awareness entries
/// (dpiAware and dpiAwareness). False with `error` when the stub's manifest
/// lacks them.
bool SetDpiAware(ResourceTree* tree, bool aware, std::string* error);
/// True when the manifest declares per-monitor DPI awareness.
bool HasDpiAwareness(const ResourceTree& tree);

/// True when the tree has what every launcher carries (the error dialog and
/// the message table).
bool LooksLikeLauncher(const ResourceTree& tree);
/// The language used by new resources: that of the existing ones, if any.
std::uint16_t LauncherLanguage(const ResourceTree& tree);

}  // namespace veltrix::packer
