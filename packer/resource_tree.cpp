/*
 * Reads a PE resource section into nested maps of type, name and language, and lays such maps out
 * as a section again. Parse walks the three directory levels from offset 0; Layout fixes every
 * offset first and then writes the tables that refer to them. Offsets are relative to the
 * section's start, except that a data entry holds an RVA, which is why both directions are given
 * the section's own. A laid-out section refers to the tree's data, so the tree must stay unchanged
 * while it is used; ForEachPiece walks tables, gaps and data in order, and Flatten and Build
 * collect that walk in one buffer.
 */
#include "resource_tree.h"

#include <algorithm>
#include <functional>
#include <set>
#include <vector>

namespace veltrix::packer {

namespace {

// Folds only the letters a to z; other characters, such as accented letters, are compared as they
// are.
std::u16string Upper(const std::u16string& s) {
    std::u16string out = s;
    for (char16_t& c : out)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
    return out;
}

}  // namespace

ResourceName ResourceName::String(const std::string& ascii) {
    ResourceName name;
    name.is_string = true;
    // The cast to unsigned char stops a byte of 0x80 or more from being sign-extended: 0xE9
    // becomes 0x00E9, not 0xFFE9.
    for (char c : ascii) name.text += static_cast<char16_t>(static_cast<unsigned char>(c));
    return name;
}

// This is the order the PE format requires within a directory, and WriteDirectory relies on the
// maps keeping it. As a map key, "Icon" and "ICON" are the same name, and the spelling inserted
// first stays.
bool ResourceName::operator<(const ResourceName& other) const {
    if (is_string != other.is_string) return is_string;
    if (is_string) return Upper(text) < Upper(other.text);
    return id < other.id;
}

// Must agree with operator<: two names are equal exactly when neither sorts before the other.
bool ResourceName::operator==(const ResourceName& other) const {
    return is_string == other.is_string && (is_string ? Upper(text) == Upper(other.text) : id == other.id);
}

// For messages: the quotes tell the string "5" from the id 5, and a character outside ASCII shows
// as a question mark.
std::string ResourceName::Describe() const {
    if (!is_string) return std::to_string(id);
    std::string out;
    for (char16_t c : text) out += c < 128 ? static_cast<char>(c) : '?';
    return "\"" + out + "\"";
}

// The tree is emptied first and filled while reading, so after a failure it may hold the entries
// read up to that point; use it only when the result is true.
bool ResourceTree::Parse(ByteView section, std::uint32_t rva, std::string* error) {
    types_.clear();
    // Subtracts instead of adding, so a huge `n` cannot wrap around: with 100 bytes, 20 at offset
    // 90 fail because only 10 are left.
    auto in_bounds = [&](std::size_t at, std::size_t n) { return at <= section.size() && n <= section.size() - at; };
    // The top bit tells the two kinds of name apart: 0x0000000A is the id 10, while 0x80000120 is
    // a string at offset 0x120.
    auto read_name = [&](std::uint32_t raw, ResourceName* name) {
        if ((raw & 0x80000000u) == 0) {
            *name = ResourceName::Id(static_cast<std::uint16_t>(raw));
            return true;
        }
        const std::size_t at = raw & 0x7FFFFFFFu;
        if (!in_bounds(at, 2)) return false;
        const std::uint16_t length = GetU16(section, at);
        // The stored length counts UTF-16 units, not bytes: a length of 4 needs 8 bytes after the
        // 2 of the length itself.
        if (!in_bounds(at + 2, length * 2u)) return false;
        name->is_string = true;
        name->text.clear();
        for (std::uint16_t i = 0; i < length; ++i)
            name->text += static_cast<char16_t>(GetU16(section, at + 2 + i * 2u));
        return true;
    };
    // A crafted section may point many entries at one directory, or a
    // directory back at its parent: each directory and each data entry is
    // read once, and the data copied stays within the section's own size.
    std::set<std::size_t> seen_directories, seen_data;
    std::size_t copied = 0;
    // Visits the entries of the directory at `at`: (name, is_directory, offset).
    auto entries = [&](std::size_t at, const std::function<bool(const ResourceName&, bool, std::uint32_t)>& visit) {
        if (!in_bounds(at, 16) || !seen_directories.insert(at).second) return false;
        // Named entries and id entries have separate counts but follow each other in one array.
        // Two 16-bit counts add up to at most 131070, so the multiplication by 8 below cannot
        // overflow.
        const std::size_t count = GetU16(section, at + 12) + GetU16(section, at + 14);
        if (!in_bounds(at + 16, count * 8)) return false;
        for (std::size_t i = 0; i < count; ++i) {
            ResourceName name;
            if (!read_name(GetU32(section, at + 16 + i * 8), &name)) return false;
            // The second half of the 8-byte entry; its top bit says whether the rest is the offset
            // of a further directory or of a data entry.
            const std::uint32_t target = GetU32(section, at + 20 + i * 8);
            if (!visit(name, (target & 0x80000000u) != 0, target & 0x7FFFFFFFu)) return false;
        }
        return true;
    };
    // Each nested visit is one level: the types and names must lead to directories and the
    // languages to data entries. Any other depth makes the whole section malformed, as a false
    // result stops every level above it.
    const bool ok = entries(0, [&](const ResourceName& type, bool dir, std::uint32_t offset) {
        return dir && entries(offset, [&](const ResourceName& name, bool dir2, std::uint32_t offset2) {
                   return dir2 && entries(offset2, [&](const ResourceName& lang, bool dir3, std::uint32_t entry) {
                              // A language must be a number, because LanguageMap is keyed by the
                              // id alone.
                              if (dir3 || lang.is_string || !in_bounds(entry, 16) || !seen_data.insert(entry).second)
                                  return false;
                              const std::uint32_t data_rva = GetU32(section, entry);
                              const std::uint32_t size = GetU32(section, entry + 4);
                              // Turns the RVA into an offset: with the section at 0x5000, data at
                              // 0x5120 lies at 0x120. The lower bound is tested first, since the
                              // unsigned subtraction would wrap for an address before the section.
                              if (data_rva < rva || !in_bounds(data_rva - rva, size)) return false;
                              // Data left in place counts too, so entries whose ranges overlap are
                              // refused once their sizes add up to more than the section.
                              copied += size;
                              if (copied > section.size()) return false;
                              // Names differing only by case, or a repeated language, reach the
                              // same slot, and the last one read wins. Both forms of storage are
                              // reset so that nothing of the earlier data remains.
                              ResourceData& data = types_[type][name][lang.id];
                              data.bytes.clear();
                              data.view = ByteView();
                              if (size > kCopyLimit)
                                  data.view = ByteView(section.data() + (data_rva - rva), size);
                              else
                                  data.bytes.assign(section.begin() + (data_rva - rva),
                                                    section.begin() + (data_rva - rva + size));
                              data.code_page = GetU32(section, entry + 8);
                              return true;
                          });
               });
    });
    if (!ok) *error = "the resource section is malformed";
    return ok;
}

std::size_t ResourceData::size() const {
    // Pieces take precedence: once there are any, `bytes` and `view` are not counted.
    if (pieces.empty()) return contents().size();
    std::size_t total = 0;
    for (const ByteView& piece : pieces) total += piece.size();
    return total;
}

// The first language is the one with the lowest id. The pointer leads into the map, so it is good
// until that entry is removed or the tree is parsed again.
const ResourceData* ResourceTree::Find(const ResourceName& type, const ResourceName& name) const {
    const auto t = types_.find(type);
    if (t == types_.end()) return nullptr;
    const auto n = t->second.find(name);
    if (n == t->second.end() || n->second.empty()) return nullptr;
    return &n->second.begin()->second;
}

namespace {

/// One directory table of the section being laid out.
struct LayoutDirectory {
    // The index counts directories, but in a leaf it counts the collected data instead.
    std::vector<std::pair<ResourceName, std::size_t>> entries;  // name, child index
    bool leaf = false;                                          // entries point at data entries
};

/// The tree as directory tables in the order they are written (root, types,
/// names), and its data in the order of their entries.
void CollectDirectories(const TypeMap& types, std::vector<LayoutDirectory>* directories,
                        std::vector<const ResourceData*>* data) {
    // The root is always index 0. Tables are reached by index throughout, because adding one may
    // move the others in memory.
    directories->push_back({});
    for (const auto& [type, names] : types) {
        // A type without names gets no table and no entry, and neither does a name without
        // languages.
        if (names.empty()) continue;
        // The tables are numbered depth first: type A with names x and y, followed by type B,
        // gives root 0, A 1, x 2, y 3 and B 4.
        const std::size_t type_dir = directories->size();
        directories->push_back({});
        (*directories)[0].entries.push_back({type, type_dir});
        for (const auto& [name, languages] : names) {
            if (languages.empty()) continue;
            const std::size_t name_dir = directories->size();
            directories->push_back({});
            (*directories)[type_dir].entries.push_back({name, name_dir});
            (*directories)[name_dir].leaf = true;
            for (const auto& [lang, blob] : languages) {
                (*directories)[name_dir].entries.push_back({ResourceName::Id(lang), data->size()});
                // The datum lands at the index just recorded in the leaf entry, so the two steps
                // must stay in this order. The pointer refers to the tree's own map.
                data->push_back(&blob);
            }
        }
    }
}

/// Writes directory table `d` at `at`: its counts, then its entries, named
/// ones pointing at their strings, leaves at data entries, others at tables.
void WriteDirectory(Bytes* out, const LayoutDirectory& d, std::size_t at,
                    const std::map<std::u16string, std::size_t>& string_offsets, std::size_t data_entries,
                    const std::vector<std::size_t>& directory_offsets) {
    // Only the count is stored, so readers take the first `named` entries as strings; the sorting
    // of the maps is what makes that true.
    std::uint16_t named = 0;
    for (const auto& entry : d.entries) named += entry.first.is_string ? 1 : 0;
    SetU16(out, at + 12, named);
    SetU16(out, at + 14, static_cast<std::uint16_t>(d.entries.size() - named));
    for (std::size_t k = 0; k < d.entries.size(); ++k) {
        const auto& [name, child] = d.entries[k];
        const std::size_t e = at + 16 + 8 * k;
        SetU32(out, e,
               name.is_string ? 0x80000000u | static_cast<std::uint32_t>(string_offsets.at(name.text)) : name.id);
        // A leaf points at a 16-byte data entry with the top bit clear: with the entries at 0x200,
        // child 3 is at 0x230. Other tables set the bit, which Parse tests to tell them apart.
        SetU32(out, e + 4,
               d.leaf ? static_cast<std::uint32_t>(data_entries + 16 * child)
                      : 0x80000000u | static_cast<std::uint32_t>(directory_offsets[child]));
    }
}

}  // namespace

ResourceSection ResourceTree::Layout(std::uint32_t rva) const {
    // Layout: every directory table (root, types, names), then the name
    // strings, then the data entries, then the data, each blob 8-aligned.
    std::vector<LayoutDirectory> directories;
    std::vector<const ResourceData*> data;
    CollectDirectories(types_, &directories, &data);
    // Every offset must be known before anything is written, as a table points at tables and
    // strings that come later. A root with 2 entries takes 32 bytes, so the next table starts at
    // 32.
    std::vector<std::size_t> directory_offsets;
    std::size_t offset = 0;
    for (const LayoutDirectory& d : directories) {
        directory_offsets.push_back(offset);
        offset += 16 + 8 * d.entries.size();
    }
    // Keyed by the exact spelling, so a name used under several types is stored once, while "Icon"
    // and "ICON" get a string each.
    std::map<std::u16string, std::size_t> string_offsets;
    for (const LayoutDirectory& d : directories)
        for (const auto& entry : d.entries)
            if (entry.first.is_string && !string_offsets.count(entry.first.text)) {
                string_offsets[entry.first.text] = offset;
                // The length, then the characters without a closing NUL: "MAIN" takes 10 bytes.
                offset += 2 + 2 * entry.first.text.size();
            }
    // Strings end on even offsets that need not be multiples of 4, so the data entries are aligned
    // here: 0x4A becomes 0x4C.
    offset = (offset + 3) & ~std::size_t(3);
    const std::size_t data_entries = offset;
    offset += 16 * data.size();
    std::vector<std::size_t> blob_offsets;
    for (const ResourceData* blob : data) {
        offset = (offset + 7) & ~std::size_t(7);
        blob_offsets.push_back(offset);
        offset += blob->size();
    }
    // The tables are written here; the data stays where it is and is only
    // referred to, so a large blob is never copied for the layout.
    ResourceSection section;
    section.size = offset;
    Bytes& out = section.tables;
    // The tables run up to the first blob and so include the padding before it; without data they
    // are the whole section. Starting from zeros also fills the header and entry fields that are
    // never set.
    out.assign(data.empty() ? offset : blob_offsets.front(), 0);
    for (std::size_t i = 0; i < directories.size(); ++i)
        WriteDirectory(&out, directories[i], directory_offsets[i], string_offsets, data_entries, directory_offsets);
    for (const auto& [text, at] : string_offsets) {
        SetU16(&out, at, static_cast<std::uint16_t>(text.size()));
        for (std::size_t i = 0; i < text.size(); ++i) SetU16(&out, at + 2 + 2 * i, text[i]);
    }
    for (std::size_t i = 0; i < data.size(); ++i) {
        const std::size_t e = data_entries + 16 * i;
        SetU32(&out, e, rva + static_cast<std::uint32_t>(blob_offsets[i]));
        // One size covers all the pieces of a datum, which is why they are placed back to back
        // below, without alignment between them.
        SetU32(&out, e + 4, static_cast<std::uint32_t>(data[i]->size()));
        SetU32(&out, e + 8, data[i]->code_page);
        if (data[i]->pieces.empty()) {
            section.blobs.push_back({blob_offsets[i], data[i]->contents()});
            continue;
        }
        std::size_t at = blob_offsets[i];
        for (const ByteView& piece : data[i]->pieces) {
            section.blobs.push_back({at, piece});
            at += piece.size();
        }
    }
    return section;
}

Bytes ResourceTree::Build(std::uint32_t rva) const { return Layout(rva).Flatten(); }

void ResourceSection::ForEachPiece(const std::function<void(const std::uint8_t*, std::size_t)>& visit) const {
    static const std::uint8_t kZeros[4096] = {};
    auto zeros = [&](std::size_t n) {
        // Long gaps are passed on in several calls: 5000 zeros become 4096 and then 904.
        for (; n > 0; n -= std::min(n, sizeof kZeros)) visit(kZeros, std::min(n, sizeof kZeros));
    };
    visit(tables.data(), tables.size());
    std::size_t position = tables.size();
    for (const Blob& blob : blobs) {
        // The blobs must be in ascending order and must not overlap, as Layout leaves them;
        // otherwise this unsigned difference would wrap to an enormous gap.
        zeros(blob.offset - position);
        visit(blob.bytes.data(), blob.bytes.size());
        position = blob.offset + blob.bytes.size();
    }
    // Fills up to the declared size; after Layout nothing remains here, since the section ends
    // with its last blob.
    zeros(size - position);
}

Bytes ResourceSection::Flatten() const {
    Bytes out;
    // The final size is known, so the buffer is allocated once and not moved while the pieces are
    // appended.
    out.reserve(size);
    ForEachPiece([&](const std::uint8_t* p, std::size_t n) { out.insert(out.end(), p, p + n); });
    return out;
}

}  // namespace veltrix::packer
