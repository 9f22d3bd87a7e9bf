/*
 * Builds a Windows version resource from the packer's fields, and reads the strings back out of
 * such a block. The resource is a tree of length-prefixed nodes, so the builder works from the
 * leaves up: each finished child is copied into its parent, which then knows its own size. The
 * reader walks the same tree downwards, using depth to tell what a node holds.
 */
#include "version_info.h"

#include <cstdlib>
#include <functional>

#include "launcher_resources.h"

namespace veltrix::packer {

namespace {

void PutText(Bytes* out, const std::u16string& text) {
    for (char16_t c : text) PutU16(out, c);
    PutU16(out, 0);
}

/// One node: length, value length, type, key, padding, value, children.
Bytes Node(const std::u16string& key, std::uint16_t type, const Bytes& value, std::uint16_t value_length,
           const std::vector<Bytes>& children) {
    Bytes out;
    // Placeholder for the length, known only once the children are in.
    PutU16(&out, 0);
    PutU16(&out, value_length);
    PutU16(&out, type);
    PutText(&out, key);
    // Padding counts from this node's start, yet stays right in the whole block because each
    // parent places its children at multiples of 4. An 11-letter key gives 6 + 24 = 30 bytes,
    // padded to 32.
    PadTo(&out, 4);
    out.insert(out.end(), value.begin(), value.end());
    for (const Bytes& child : children) {
        PadTo(&out, 4);
        out.insert(out.end(), child.begin(), child.end());
    }
    // Covers the children and the padding between them, but not padding after this node, which the
    // parent adds.
    SetU16(&out, 0, static_cast<std::uint16_t>(out.size()));
    return out;
}

Bytes StringNode(const std::u16string& key, const std::string& value) {
    std::u16string text;
    Utf8ToUtf16(value, &text);
    Bytes bytes;
    PutText(&bytes, text);
    // A text value's length counts UTF-16 units with the terminator, not bytes: "1.0" gives 4.
    return Node(key, 1, bytes, static_cast<std::uint16_t>(text.size() + 1), {});
}

void ParseVersion(const std::string& text, std::uint16_t parts[4]) {
    const char* p = text.c_str();
    for (int i = 0; i < 4; ++i) {
        parts[i] = 0;
        // The pointer stays put here, so the remaining parts become 0 too: "1.2" gives 1, 2, 0, 0
        // and "1.x.3" gives 1, 0, 0, 0.
        if (*p < '0' || *p > '9') continue;
        parts[i] = static_cast<std::uint16_t>(std::strtoul(p, const_cast<char**>(&p), 10));
        if (*p == '.') ++p;
    }
}

}  // namespace

Bytes BuildVersionInfo(const VersionFields& f) {
    std::uint16_t v[4];
    ParseVersion(f.version, v);
    Bytes fixed;
    PutU32(&fixed, 0xFEEF04BD);
    PutU32(&fixed, 0x00010000);
    PutU32(&fixed, static_cast<std::uint32_t>(v[0]) << 16 | v[1]);  // file version
    PutU32(&fixed, static_cast<std::uint32_t>(v[2]) << 16 | v[3]);
    PutU32(&fixed, static_cast<std::uint32_t>(v[0]) << 16 | v[1]);  // product version
    PutU32(&fixed, static_cast<std::uint32_t>(v[2]) << 16 | v[3]);
    PutU32(&fixed, 0x3F);     // flags mask
    PutU32(&fixed, 0);        // flags
    PutU32(&fixed, 0x40004);  // VOS_NT_WINDOWS32
    PutU32(&fixed, 1);        // VFT_APP
    PutU32(&fixed, 0);
    PutU32(&fixed, 0);
    PutU32(&fixed, 0);

    std::vector<Bytes> strings;
    auto add = [&](const char16_t* key, const std::string& value) {
        if (!value.empty()) strings.push_back(StringNode(key, value));
    };
    add(u"CompanyName", f.company);
    add(u"FileDescription", f.description);
    add(u"FileVersion", f.version);
    add(u"LegalCopyright", f.copyright);
    add(u"ProductName", f.product_name);
    add(u"ProductVersion", f.product_version.empty() ? f.version : f.product_version);
    // The key is the language and code page in hex, and must match the 0x0409, 0x04B0 pair in the
    // translation below.
    const Bytes table = Node(u"040904B0", 1, {}, 0, strings);
    const Bytes string_info = Node(u"StringFileInfo", 1, {}, 0, {table});
    Bytes translation;
    PutU16(&translation, 0x0409);
    PutU16(&translation, 0x04B0);
    const Bytes var = Node(u"Translation", 0, translation, 4, {});
    const Bytes var_info = Node(u"VarFileInfo", 1, {}, 0, {var});
    return Node(u"VS_VERSION_INFO", 0, fixed, static_cast<std::uint16_t>(fixed.size()), {string_info, var_info});
}

std::vector<std::pair<std::string, std::string>> ReadVersionStrings(const Bytes& block) {
    std::vector<std::pair<std::string, std::string>> values;
    // Walks nodes; a node of type 1 with a value inside a StringTable is a string.
    std::function<void(std::size_t, std::size_t, int)> walk = [&](std::size_t at, std::size_t end, int depth) {
        while (at + 6 <= end) {
            const std::size_t length = GetU16(block, at);
            // A length below the 6-byte header would stall the loop at zero, and one past the end
            // would read outside the parent.
            if (length < 6 || at + length > end) return;
            const std::size_t value_length = GetU16(block, at + 2);
            std::size_t p = at + 6;
            std::u16string key;
            while (p + 2 <= at + length && GetU16(block, p) != 0)
                key += static_cast<char16_t>(GetU16(block, p)), p += 2;
            p += 2;
            p = (p + 3) & ~std::size_t(3);
            if (depth == 3) {
                std::u16string value;
                // Stops one unit early to drop the terminator, and at the node's end if the stated
                // length is too long.
                for (std::size_t i = 0; i + 1 < value_length && p + 2 * i + 2 <= at + length; ++i)
                    value += static_cast<char16_t>(GetU16(block, p + 2 * i));
                values.emplace_back(Utf16ToUtf8(key), Utf16ToUtf8(value));
            } else {
                // Just the root has a value to step over, its length in bytes: 40 + 52 puts the
                // first child at 92.
                const std::size_t child = depth == 0 ? ((p + value_length + 3) & ~std::size_t(3)) : p;
                // Depth 1 descends into StringFileInfo alone, so the translation is never reported
                // as a string.
                if (depth == 0 || key == u"StringFileInfo" || depth == 2) walk(child, at + length, depth + 1);
            }
            at = (at + length + 3) & ~std::size_t(3);
        }
    };
    walk(0, block.size(), 0);
    return values;
}

}  // namespace veltrix::packer
