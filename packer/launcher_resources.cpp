/*
 * Edits a launcher's resources in memory, as a ResourceTree: strings, icon, splash pictures,
 * embedded runtime and archive pieces, and manifest entries. Setters delete what they replace
 * before or while adding the new entry, which normally goes in under the language LauncherLanguage
 * finds in the string table. SetIcon and SetSplash check their picture themselves and report
 * through an error text. SetJavaSplash stores what it is given, leaving the checks to
 * IsJavaSplashImage and JavaSplashImageProblem.
 */
#include "launcher_resources.h"

#include "content_digest.h"

#include <algorithm>

#include <zlib.h>

#include "shared/layout.h"

namespace veltrix::packer {

namespace {

constexpr std::uint16_t kEnglishUs = 1033;

/// The 16 strings of one string-table block.
std::vector<std::u16string> DecodeBlock(const Bytes& block) {
    // Each entry is a 16-bit length and that many UTF-16 units, with no terminator. The result has
    // 16 elements even for an empty or short block, so callers may index it with id % 16.
    std::vector<std::u16string> strings(16);
    std::size_t at = 0;
    for (int i = 0; i < 16 && at + 2 <= block.size(); ++i) {
        const std::uint16_t length = GetU16(block, at);
        at += 2;
        for (std::uint16_t k = 0; k < length && at + 2 <= block.size(); ++k, at += 2)
            strings[static_cast<std::size_t>(i)] += static_cast<char16_t>(GetU16(block, at));
    }
    return strings;
}

// An empty string still writes its two length bytes, since a reader reaches an entry only by
// stepping over those before it. The length field limits a text to 65535 units.
Bytes EncodeBlock(const std::vector<std::u16string>& strings) {
    Bytes out;
    for (const std::u16string& s : strings) {
        PutU16(&out, static_cast<std::uint16_t>(s.size()));
        for (char16_t c : s) PutU16(&out, c);
    }
    return out;
}

}  // namespace

std::uint16_t LauncherLanguage(const ResourceTree& tree) {
    const auto strings = tree.types().find(ResourceName::Id(rt::kString));
    if (strings != tree.types().end() && !strings->second.empty() && !strings->second.begin()->second.empty())
        return strings->second.begin()->second.begin()->first;
    return kEnglishUs;
}

// Block ids start at 1 and each block holds 16 strings: id 35 is in block 35 / 16 + 1 = 3, at
// index 35 % 16 = 3. An empty entry cannot be told from an unset one, so both give nullopt.
std::optional<std::string> GetString(const ResourceTree& tree, int id) {
    const ResourceData* block =
        tree.Find(ResourceName::Id(rt::kString), ResourceName::Id(static_cast<std::uint16_t>(id / 16 + 1)));
    if (block == nullptr) return std::nullopt;
    const std::u16string text = DecodeBlock(block->bytes)[static_cast<std::size_t>(id % 16)];
    if (text.empty()) return std::nullopt;
    return Utf16ToUtf8(text);
}

// Changes the text in each language the block has and keeps the block's other 15 strings. An empty
// text unsets the id.
void SetString(ResourceTree* tree, int id, const std::u16string& text) {
    NameMap& blocks = tree->types()[ResourceName::Id(rt::kString)];
    const ResourceName name = ResourceName::Id(static_cast<std::uint16_t>(id / 16 + 1));
    LanguageMap& languages = blocks[name];
    // A new block starts with one language whose empty data decodes to 16 empty strings, so the
    // loop below needs no special case for it.
    if (languages.empty()) languages[LauncherLanguage(*tree)] = ResourceData{};
    for (auto it = languages.begin(); it != languages.end();) {
        std::vector<std::u16string> strings = DecodeBlock(it->second.bytes);
        strings[static_cast<std::size_t>(id % 16)] = text;
        const bool empty =
            std::all_of(strings.begin(), strings.end(), [](const std::u16string& s) { return s.empty(); });
        // A language with no text left is dropped. The erase returns the next iterator, so only
        // the other branch advances.
        if (empty) {
            it = languages.erase(it);
        } else {
            it->second.bytes = EncodeBlock(strings);
            ++it;
        }
    }
    if (languages.empty()) blocks.erase(name);
}

// Turns an .ico file into the form Windows resources use: one icon resource for each image, and a
// group that lists them by id.
bool SetIcon(ResourceTree* tree, const Bytes& ico, std::string* error) {
    if (ico.size() < 6 || GetU16(ico, 0) != 0 || GetU16(ico, 2) != 1 || GetU16(ico, 4) == 0) {
        *error = "not an .ico file";
        return false;
    }
    const std::uint16_t count = GetU16(ico, 4);
    if (ico.size() < 6 + 16u * count) {
        *error = "not an .ico file (truncated directory)";
        return false;
    }
    NameMap& icons = tree->types()[ResourceName::Id(rt::kIcon)];
    NameMap& groups = tree->types()[ResourceName::Id(rt::kGroupIcon)];
    const ResourceName group_name = ResourceName::String(kIconGroupName);
    std::uint16_t language = LauncherLanguage(*tree);
    // Remove the old group and the images it names.
    const auto old = groups.find(group_name);
    if (old != groups.end()) {
        for (const auto& [lang, data] : old->second) {
            language = lang;
            const Bytes& g = data.bytes;
            // A group entry is 14 bytes with the image's id in the last two. The size test ends
            // the loop when the group is shorter than its count claims.
            for (std::size_t i = 0; g.size() >= 6 && i < GetU16(g, 4) && 6 + 14 * i + 14 <= g.size(); ++i)
                icons.erase(ResourceName::Id(GetU16(g, 6 + 14 * i + 12)));
        }
        groups.erase(old);
    }
    // Numbering starts past the highest numeric id left, so images of other groups are not
    // overwritten: with 1 and 4 left, the new ones start at 5.
    std::uint16_t next_id = 1;
    for (const auto& entry : icons)
        if (!entry.first.is_string)
            next_id = std::max<std::uint16_t>(next_id, static_cast<std::uint16_t>(entry.first.id + 1));
    Bytes group;
    PutU16(&group, 0);
    PutU16(&group, 1);
    PutU16(&group, count);
    for (std::uint16_t i = 0; i < count; ++i) {
        const std::size_t at = 6 + 16u * i;
        const std::uint32_t size = GetU32(ico, at + 8), offset = GetU32(ico, at + 12);
        // Testing the offset first keeps the subtraction from wrapping.
        if (offset > ico.size() || size > ico.size() - offset || size == 0) {
            *error = "not an .ico file (image " + std::to_string(i + 1) + " runs past the end)";
            return false;
        }
        const std::string problem = IconImageProblem(ByteView(ico.data() + offset, size));
        if (!problem.empty()) {
            *error = "not an .ico file (image " + std::to_string(i + 1) + ": " + problem + ")";
            return false;
        }
        // The file's entry is 16 bytes and the group's 14: the first 12 are the same, then a
        // 2-byte resource id takes the place of the 4-byte file offset.
        group.insert(group.end(), ico.begin() + static_cast<std::ptrdiff_t>(at),
                     ico.begin() + static_cast<std::ptrdiff_t>(at + 12));  // width .. bytes in resource
        PutU16(&group, static_cast<std::uint16_t>(next_id + i));
        icons[ResourceName::Id(static_cast<std::uint16_t>(next_id + i))][language].bytes =
            Bytes(ico.begin() + offset, ico.begin() + offset + size);
    }
    groups[group_name][language].bytes = group;
    return true;
}

namespace {

/// The bytes a bitmap's pixels take: rows padded to four bytes.
std::uint64_t PixelBytes(std::uint64_t width, std::uint64_t height, unsigned bits) {
    // Rounds a row's bits up to whole 32-bit units: 10 pixels of 24 bits are 240 bits, so 8 units
    // or 32 bytes, not 30.
    return (width * bits + 31) / 32 * 4 * height;
}

bool KnownBitCount(unsigned bits) {
    return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

}  // namespace

// `info` starts at the info header, without the 14-byte file header, and must already be long
// enough for the fields read here. `pixel_bytes` is what the file has for pixels; a surplus is
// accepted.
std::string SplashPictureProblem(ByteView info, std::uint64_t pixel_bytes) {
    const std::uint32_t header = GetU32(info, 0);
    std::int64_t width = 0, height = 0;
    unsigned bits = 0;
    if (header == 12) {
        width = GetU16(info, 4);
        height = GetU16(info, 6);
        bits = GetU16(info, 10);
    } else {
        width = static_cast<std::int32_t>(GetU32(info, 4));
        height = static_cast<std::int32_t>(GetU32(info, 8));
        bits = GetU16(info, 14);
    }
    if (width <= 0 || height == 0)
        return "not a BMP file (a width of " + std::to_string(width) + " and a height of " + std::to_string(height) +
               " pixels)";
    // The sides are held in 64 bits, so even the lowest 32-bit height can be negated.
    if (height < 0) height = -height;  // rows stored top-down
    if (!KnownBitCount(bits)) return "not a BMP file (" + std::to_string(bits) + " bits a pixel)";
    if (width > kMaxSplashSide || height > kMaxSplashSide)
        return "the picture is " + std::to_string(width) + " x " + std::to_string(height) +
               " pixels; a splash may be at most " + std::to_string(kMaxSplashSide) + " x " +
               std::to_string(kMaxSplashSide);
    const std::uint64_t needed =
        PixelBytes(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height), bits);
    if (pixel_bytes < needed)
        return "the pixel data is cut short (" + std::to_string(pixel_bytes) + " bytes where " + std::to_string(width) +
               " x " + std::to_string(height) + " pixels need " + std::to_string(needed) + ")";
    return "";
}

std::string IconImageProblem(ByteView image) {
    static const std::uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // A PNG is accepted on its signature alone. The checks below are for bitmaps, which in an icon
    // start directly with a 40-byte info header.
    if (image.size() >= 8 && std::equal(kPng, kPng + 8, image.begin())) return "";
    if (image.size() < 40 || GetU32(image, 0) != 40) return "neither a PNG nor a bitmap";
    const std::int32_t width = static_cast<std::int32_t>(GetU32(image, 4));
    const std::int32_t height = static_cast<std::int32_t>(GetU32(image, 8));  // the picture and its mask
    const unsigned bits = GetU16(image, 14);
    // The stored height counts the colour rows and the mask rows together, so it must be even and
    // may reach 2048 for a picture 1024 pixels high.
    if (width <= 0 || width > 1024 || height <= 0 || height > 2048 || height % 2 != 0 || GetU16(image, 12) != 1 ||
        !KnownBitCount(bits))
        return "not a valid bitmap";
    const std::uint64_t rows = static_cast<std::uint64_t>(height) / 2;
    // Up to 8 bits a pixel there is a palette of 4-byte colours, and a stored count of 0 means the
    // full 2^bits. A 32 x 32 image of 8 bits with count 0 needs 40 + 1024 + 1024 + 128 = 2216
    // bytes.
    const std::uint64_t colours = bits <= 8 ? (GetU32(image, 32) != 0 ? GetU32(image, 32) : 1u << bits) : 0;
    const std::uint64_t mask = PixelBytes(static_cast<std::uint64_t>(width), rows, 1);
    const std::uint64_t needed = 40 + 4 * colours + PixelBytes(static_cast<std::uint64_t>(width), rows, bits) + mask;
    // A 32-bit image's alpha channel makes its mask optional.
    if (image.size() < needed - (bits == 32 ? mask : 0)) return "its pixels are cut short";
    return "";
}

// The checks all come before the first change to the tree, so a refused file leaves the old splash
// in place.
bool SetSplash(ResourceTree* tree, const Bytes& bmp, std::string* error) {
    if (bmp.size() < 14 + 12 || bmp[0] != 'B' || bmp[1] != 'M') {
        *error = "not a BMP, PNG, GIF or JPEG file";
        return false;
    }
    const std::uint32_t header = GetU32(bmp, 14);
    if (header != 12 && header != 40 && header != 52 && header != 56 && header != 108 && header != 124) {
        *error = "not a BMP file (unknown header)";
        return false;
    }
    if (header >= 40) {
        if (bmp.size() < 14 + 40) {
            *error = "not a BMP file (truncated header)";
            return false;
        }
        // 0 is plain rows and 3 is plain rows with colour masks. Compressed rows have no fixed
        // length, so the size sum in SplashPictureProblem would not hold for them.
        const std::uint32_t compression = GetU32(bmp, 14 + 16);
        if (compression != 0 && compression != 3) {
            *error = "not an uncompressed BMP (compression " + std::to_string(compression) + ")";
            return false;
        }
    }
    const std::uint32_t pixels = GetU32(bmp, 10);
    // Also keeps the subtraction below from wrapping.
    if (pixels >= bmp.size()) {
        *error = "not a BMP file (no pixel data)";
        return false;
    }
    const std::string problem = SplashPictureProblem(ByteView(bmp.data() + 14, bmp.size() - 14), bmp.size() - pixels);
    if (!problem.empty()) {
        *error = problem;
        return false;
    }
    // Clears the languages already there, so no older splash stays beside the new one. The new
    // bytes leave out the 14-byte file header, which a bitmap resource does not have.
    tree->types()[ResourceName::Id(rt::kBitmap)][ResourceName::Id(kSplashBitmapId)].clear();
    tree->types()[ResourceName::Id(rt::kBitmap)][ResourceName::Id(kSplashBitmapId)][LauncherLanguage(*tree)].bytes =
        Bytes(bmp.begin() + 14, bmp.end());
    return true;
}

void RemoveSplash(ResourceTree* tree) {
    tree->types()[ResourceName::Id(rt::kBitmap)].erase(ResourceName::Id(kSplashBitmapId));
}

bool IsJavaSplashImage(const Bytes& image) {
    // Where char is signed, the literal's \x89 is negative and would not equal the byte 0x89
    // without the cast. The image must be longer than the signature, so a bare signature is
    // refused.
    const auto starts = [&image](const char* magic, std::size_t length) {
        return image.size() > length && std::equal(magic, magic + length, image.begin(), [](char a, std::uint8_t b) {
                   return static_cast<std::uint8_t>(a) == b;
               });
    };
    return starts("\x89PNG\r\n\x1a\n", 8) || starts("GIF87a", 6) || starts("GIF89a", 6) || starts("\xff\xd8\xff", 3);
}

namespace {

std::uint32_t BigU32(const Bytes& b, std::size_t at) {
    // PNG numbers have the high byte first. Each byte is widened before its shift so that none
    // lands in the sign bit of an int. The caller makes sure four bytes are there.
    return static_cast<std::uint32_t>(b[at]) << 24 | static_cast<std::uint32_t>(b[at + 1]) << 16 |
           static_cast<std::uint32_t>(b[at + 2]) << 8 | b[at + 3];
}

/// The picture's width and height as its header gives them: a PNG's IHDR
/// (checked against its CRC), a GIF's logical screen, a JPEG's frame header.
/// False with `problem` when the header is not there.
bool ImageSize(const Bytes& image, std::uint64_t* width, std::uint64_t* height, std::string* problem) {
    const auto starts = [&image](const char* magic, std::size_t length) {
        return image.size() > length && std::equal(magic, magic + length, image.begin(), [](char a, std::uint8_t b) {
                   return static_cast<std::uint8_t>(a) == b;
               });
    };
    if (starts("\x89PNG\r\n\x1a\n", 8)) {
        // Signature (8), chunk length (4), type (4), data (13) and CRC (4) make 33 bytes. The CRC
        // covers type and data, the 17 bytes from offset 12. The comma in the return sets the
        // problem and yields false.
        if (image.size() < 33 || BigU32(image, 8) != 13 ||
            !std::equal(image.begin() + 12, image.begin() + 16, "IHDR") ||
            crc32(crc32(0L, Z_NULL, 0), image.data() + 12, 17) != BigU32(image, 29))
            return *problem = "not a PNG image (its header chunk is missing or damaged)", false;
        *width = BigU32(image, 16);
        *height = BigU32(image, 20);
        return true;
    }
    if (starts("GIF87a", 6) || starts("GIF89a", 6)) {
        if (image.size() < 14) return *problem = "not a GIF image (cut short)", false;
        *width = GetU16(image, 6);
        *height = GetU16(image, 8);
        return true;
    }
    // JPEG: segments after the start marker, up to a frame header.
    for (std::size_t at = 2; at + 4 <= image.size() && image[at] == 0xFF;) {
        const std::uint8_t marker = image[at + 1];
        // The length counts its own two bytes but not the marker, so the next segment is 2 +
        // length further on: from offset 2 with length 16, at 20.
        const std::size_t length = static_cast<std::size_t>(image[at + 2]) << 8 | image[at + 3];
        // 0xC4 (Huffman tables), 0xC8 (reserved) and 0xCC (arithmetic coding settings) lie in the
        // range of frame markers but carry no picture size.
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame && length >= 7 && at + 9 <= image.size()) {
            *height = static_cast<std::uint64_t>(image[at + 5]) << 8 | image[at + 6];
            *width = static_cast<std::uint64_t>(image[at + 7]) << 8 | image[at + 8];
            return true;
        }
        if (marker == 0xDA || length < 2) break;  // the scan: no frame header came first
        at += 2 + length;
    }
    return *problem = "not a JPEG image (no frame header)", false;
}

}  // namespace

// ImageSize reads whatever is neither PNG nor GIF as a JPEG without looking at its start marker,
// so IsJavaSplashImage has to accept the bytes first.
std::string JavaSplashImageProblem(const Bytes& image) {
    std::uint64_t width = 0, height = 0;
    std::string problem;
    if (!ImageSize(image, &width, &height, &problem)) return problem;
    if (width == 0 || height == 0 || width > static_cast<std::uint64_t>(kMaxSplashSide) ||
        height > static_cast<std::uint64_t>(kMaxSplashSide))
        return "the picture is " + std::to_string(width) + " x " + std::to_string(height) +
               " pixels; a splash may be at most " + std::to_string(kMaxSplashSide) + " x " +
               std::to_string(kMaxSplashSide);
    return "";
}

// Takes the place of a bitmap splash too, and an empty list removes both kinds. The first image
// goes under kJavaSplashId and up to kJavaSplashVariants more follow it; further ones are left
// out.
void SetJavaSplash(ResourceTree* tree, const std::vector<NamedImage>& images) {
    RemoveSplash(tree);
    NameMap& data = tree->types()[ResourceName::Id(rt::kRcData)];
    // The whole id range is emptied, or a list shorter than the last would leave old variants
    // behind the new ones.
    for (int id = kJavaSplashId; id <= kJavaSplashId + kJavaSplashVariants; ++id) data.erase(ResourceName::Id(id));
    for (std::size_t i = 0; i < images.size() && i <= static_cast<std::size_t>(kJavaSplashVariants); ++i) {
        // Stored as the name, a zero byte, then the image: for splash.png the image starts at
        // offset 11. The name must hold no zero byte, since JavaSplashNames cuts at the first.
        Bytes stored(images[i].name.begin(), images[i].name.end());
        stored.push_back(0);
        stored.insert(stored.end(), images[i].bytes.begin(), images[i].bytes.end());
        data[ResourceName::Id(kJavaSplashId + static_cast<int>(i))][LauncherLanguage(*tree)].bytes = std::move(stored);
    }
}

std::vector<std::string> JavaSplashNames(const ResourceTree& tree) {
    std::vector<std::string> names;
    for (int id = kJavaSplashId; id <= kJavaSplashId + kJavaSplashVariants; ++id) {
        const ResourceData* image = tree.Find(ResourceName::Id(rt::kRcData), ResourceName::Id(id));
        // SetJavaSplash fills the ids without gaps, so the first missing one ends the list.
        if (image == nullptr) break;
        const ByteView stored = image->contents();
        const auto end = std::find(stored.begin(), stored.end(), 0);
        if (end == stored.end()) break;
        names.emplace_back(stored.begin(), end);
    }
    return names;
}

void SetRuntimePieces(ResourceTree* tree, std::vector<ByteView> pieces) {
    NameMap& data = tree->types()[ResourceName::Id(rt::kRcData)];
    data.erase(ResourceName::Id(kEmbeddedRuntimeId));
    // An empty list is the way to remove the runtime.
    if (pieces.empty()) return;
    data[ResourceName::Id(kEmbeddedRuntimeId)][LauncherLanguage(*tree)].pieces = std::move(pieces);
}

// Treats the container and its digest as a pair that is removed and added together, so no digest
// stays behind for pieces it was not made from.
void SetContainerPieces(ResourceTree* tree, std::vector<ByteView> pieces) {
    NameMap& data = tree->types()[ResourceName::Id(rt::kRcData)];
    data.erase(ResourceName::Id(kArchiveContainerId));
    data.erase(ResourceName::Id(kContentDigestId));
    if (pieces.empty()) return;
    const std::uint16_t language = LauncherLanguage(*tree);
    // Has to come before the std::move below, which gives the list away.
    const ContentDigest digest = DigestPieces(pieces);
    data[ResourceName::Id(kContentDigestId)][language].bytes = Bytes(digest.begin(), digest.end());
    data[ResourceName::Id(kArchiveContainerId)][language].pieces = std::move(pieces);
}

namespace {

constexpr std::uint16_t kManifestType = 24;

/// The manifest's text, or empty without one.
std::string ManifestText(const ResourceTree& tree) {
    const ResourceData* manifest = tree.Find(ResourceName::Id(kManifestType), ResourceName::Id(1));
    return manifest != nullptr ? std::string(manifest->bytes.begin(), manifest->bytes.end()) : std::string();
}

/// True when the manifest has the element `name` holding `value`.
bool HasElement(const ResourceTree& tree, const std::string& name, const std::string& value) {
    const std::string text = ManifestText(tree);
    // A text search, not an XML parse. The space after the name means the tag must have an
    // attribute, and it keeps dpiAware from matching dpiAwareness. The value must touch the tags
    // on both sides.
    const std::size_t open = text.find("<" + name + " ");
    return open != std::string::npos && text.find(">" + value + "</" + name + ">", open) != std::string::npos;
}

/// Removes the element `name` (with the indentation before it and the line
/// end after it, so the manifest stays tidy) from every language's manifest.
void RemoveElement(ResourceTree* tree, const std::string& name) {
    // Callers first check that the element is there; without a manifest, the lookups here would
    // add empty entries to the tree.
    NameMap& manifests = tree->types()[ResourceName::Id(kManifestType)];
    const std::string close_tag = "</" + name + ">";
    for (auto& [language, data] : manifests[ResourceName::Id(1)]) {
        std::string text(data.bytes.begin(), data.bytes.end());
        const std::size_t open = text.find("<" + name + " ");
        const std::size_t close = text.find(close_tag, open);
        if (open == std::string::npos || close == std::string::npos) continue;
        std::size_t from = open;
        while (from > 0 && text[from - 1] == ' ') --from;
        std::size_t to = close + close_tag.size();
        if (to < text.size() && text[to] == '\r') ++to;
        if (to < text.size() && text[to] == '\n') ++to;
        text.erase(from, to - from);
        data.bytes.assign(text.begin(), text.end());
    }
}

}  // namespace

bool HasUtf8CodePage(const ResourceTree& tree) { return HasElement(tree, "activeCodePage", "UTF-8"); }

// Can only keep or remove the entry, not add it. The entry must therefore be there even when
// `utf8` is false, and a removal cannot be undone here.
bool SetUtf8CodePage(ResourceTree* tree, bool utf8, std::string* error) {
    if (!HasUtf8CodePage(*tree)) {
        *error = "the stub's manifest has no UTF-8 code page entry to keep or remove";
        return false;
    }
    if (!utf8) RemoveElement(tree, "activeCodePage");
    return true;
}

// Older Windows releases read dpiAware and newer ones prefer dpiAwareness, so both must be there
// with exactly these values. SetDpiAware removes both for the same reason: one left alone could
// still make the process DPI aware.
bool HasDpiAwareness(const ResourceTree& tree) {
    return HasElement(tree, "dpiAware", "true/PM") &&
           HasElement(tree, "dpiAwareness", "PerMonitorV2, PerMonitor, system");
}

bool SetDpiAware(ResourceTree* tree, bool aware, std::string* error) {
    if (!HasDpiAwareness(*tree)) {
        *error = "the stub's manifest has no DPI awareness entries to keep or remove";
        return false;
    }
    if (!aware) {
        RemoveElement(tree, "dpiAware");
        RemoveElement(tree, "dpiAwareness");
    }
    return true;
}

// Goes by the presence of two resources under the launcher's own ids; their contents are not
// looked at.
bool LooksLikeLauncher(const ResourceTree& tree) {
    return tree.Find(ResourceName::Id(rt::kDialog), ResourceName::Id(kErrorDialogId)) != nullptr &&
           tree.Find(ResourceName::Id(rt::kMessageTable), ResourceName::Id(kMessageTableId)) != nullptr;
}

}  // namespace veltrix::packer
