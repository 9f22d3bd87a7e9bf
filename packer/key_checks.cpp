/*
 * Checks configured values and turns accepted ones into the text a launcher stores. CheckKeyValue
 * tests what a string-table entry can hold and passes the value on to CheckKind for the rules of
 * its kind. CheckServiceKeys looks at the service keys together, because some rules span several
 * of them. The checks return an empty string for an accepted value and otherwise the message to
 * show. StoredKeyText does not report errors: a release or size it cannot read comes back as it
 * was.
 */
#include "key_checks.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <vector>

#include "config/values.h"
#include "service/settings.h"

namespace veltrix::packer {

namespace {

/// A Java class name as the launcher hands it to the runtime: identifiers
/// joined by '.', each made of letters, digits, '_' and '$' (any non-ASCII
/// letter too) and not starting with a digit.
std::string CheckClassName(const std::string& name, const std::string& value) {
    const std::string shown = name + " \"" + value + "\"";
    // The size must exceed 6, so a bare ".class" goes on to the scan, where its leading dot is
    // refused as an empty part.
    if (value.size() > 6 && value.compare(value.size() - 6, 6, ".class") == 0)
        return shown + " names a file: write the class name without .class";
    // True at the start and after each dot. A dot met while it is true closes an empty part, as
    // the second one in "a..b" does.
    bool segment_start = true;
    for (const char c : value) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '.') {
            if (segment_start) return shown + " has an empty part between dots";
            segment_start = true;
            continue;
        }
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$' || u >= 0x80;
        const bool digit = c >= '0' && c <= '9';
        if (!letter && !digit)
            return shown + " is not a Java class name (it holds '" + std::string(1, c) +
                   "'; write it as com.example.Main)";
        if (segment_start && digit) return shown + " has a part starting with a digit";
        segment_start = false;
    }
    // Still true after the scan means that nothing followed the last dot, as in "com.". An empty
    // value would also end here, but CheckKind refuses it before calling.
    if (segment_start) return shown + " ends with a dot";
    return "";
}

/// UTF-16 units the text takes in the string table.
std::size_t Utf16Units(const std::string& value) {
    std::size_t units = 0;
    for (const char c : value) {
        const unsigned char u = static_cast<unsigned char>(c);
        // UTF-8 continuation bytes have the form 10xxxxxx and add nothing, so each character
        // counts once, at its first byte. C3 A9 gives 1 unit, and F0 9F 98 80 gives 2 with the
        // line below.
        if ((u & 0xC0) != 0x80) ++units;
        if ((u & 0xF8) == 0xF0) ++units;  // a four-byte character is a surrogate pair
    }
    return units;
}

/// A message takes one "%s", "%%" for a '%', and no other directive.
std::string CheckMessage(const std::string& name, const std::string& value, std::size_t limit) {
    // This limit counts bytes, not characters, so a letter outside ASCII uses up more than one.
    if (value.size() > limit)
        return name + " is longer than the launcher's report holds (" + std::to_string(limit) + " bytes)";
    int directives = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '%') continue;
        // A '%' at the very end is paired with '\0' and refused like an unknown directive.
        const char next = i + 1 < value.size() ? value[i + 1] : '\0';
        if (next != '%' && next != 's')
            return name + " has a '%' directive other than %s (the launcher fills one %s; write %% for a '%')";
        directives += next == 's';
        // Steps over the second character of the pair, so that "%%s" is read as a percent sign and
        // a plain 's', not as a directive.
        ++i;
    }
    if (directives > 1) return name + " has more than one %s (the launcher fills one)";
    return "";
}

// The limit holds for each entry, not for the whole list. With a limit of 5, "ab;abcdef" is
// refused because its second entry runs from 3 to 9. Empty entries pass.
std::string CheckPathList(const std::string& name, const std::string& value, std::size_t limit) {
    for (std::size_t start = 0; start <= value.size();) {
        std::size_t end = value.find(';', start);
        if (end == std::string::npos) end = value.size();
        if (end - start > limit)
            return name + " has an entry longer than the launcher takes (" + std::to_string(limit) + " bytes)";
        // After the last entry this is one past the size, which ends the loop.
        start = end + 1;
    }
    return "";
}

/// "NAME is "VALUE": " and what the key accepts, for a reader's refusal.
std::string Refusal(const KeyRow& key, const std::string& value, const char* accepts) {
    // `accepts` leads into the words of AcceptedWords. For an integer row from 1 to 10 without
    // words of its own, the message ends "it must be a whole number from 1 to 10".
    return std::string(key.name) + " is \"" + value + "\": " + accepts + AcceptedWords(key);
}

/// The checks of the key's kind, after those every value gets: a dispatch
/// over the kinds' readers (config/values.h) and the packer's own checks
/// of texts.
std::string CheckKind(const KeyRow& key, const std::string& value) {
    const std::string name = key.name;
    // What `high` limits depends on the kind: a number's value, a length in bytes, a length in
    // UTF-16 units or the highest search digit.
    const auto high = static_cast<std::size_t>(key.high);
    // There is no default branch here or in the other switches over KeyKind, so a compiler that
    // warns about unhandled enumerators points to them when a kind is added.
    switch (key.kind) {
        case KeyKind::Flag:
            return ParseFlagWord(value).ok() ? "" : Refusal(key, value, "a flag is ");
        case KeyKind::Integer: {
            // Both ends of the range are allowed. Text that is no whole number gets the same
            // message as a number out of range.
            const Parsed<long> number = ParseWholeInteger(value);
            const bool fits = number.ok() && number.value >= key.low && number.value <= key.high;
            return fits ? "" : Refusal(key, value, "it must be ");
        }
        case KeyKind::Message:
            return CheckMessage(name, value, high);
        case KeyKind::ClassName:
            if (value.empty()) return name + " is empty";
            if (value.size() > high) return name + " is longer than " + std::to_string(high) + " bytes";
            return CheckClassName(name, value);
        case KeyKind::JavaRelease:
            return ParseJavaRelease(value).problem;
        case KeyKind::SearchOrder:
            // The limit is added to the character '0', so with a high of 3 the characters '0' to
            // '3' pass. An empty order passes too.
            for (const char c : value)
                if (c < '0' || c > '0' + key.high)
                    return name + " holds '" + c + "': only the search methods 0 to " + std::to_string(key.high) +
                           " are known (veltrix inspect explains each)";
            return "";
        case KeyKind::ServiceName:
            // An empty name is allowed and means that there is no service.
            if (!value.empty() && !IsUsableServiceName(value.c_str()))
                return name + " holds a path separator, which would name other registry keys";
            if (Utf16Units(value) > high)
                return name + " is longer than a service name can be (" + std::to_string(high) + " characters)";
            return "";
        case KeyKind::PathList:
            return CheckPathList(name, value, high);
        case KeyKind::Version:
            return CheckVersionText(value);
        case KeyKind::Switch:
            if (value.find_first_of(" \t\"") != std::string::npos)
                return name + " holds a blank or a quote: a switch is one word of the command line";
            return "";
        case KeyKind::Text:
            // A high of 0 means that the row sets no limit of its own. For launcher keys the
            // string-table limit in CheckKeyValue still applies.
            if (high != 0 && Utf16Units(value) > high)
                return name + " is longer than " + std::to_string(high) + " characters";
            return "";
        case KeyKind::StartType:
            return ParseStartType(value).ok() ? "" : Refusal(key, value, "it must be ");
        case KeyKind::Account:
            // The service name is not known while one key is checked alone, so an empty one is
            // passed. CheckServiceKeys parses the account again with the real name.
            return ParseServiceAccount(value, "").problem;
        case KeyKind::FinalAction:
            return ParseFinalAction(value).ok() ? "" : Refusal(key, value, "it must be ");
        case KeyKind::ByteSize:
            return ParseByteSize(value).ok() ? "" : Refusal(key, value, "it must be ");
        case KeyKind::File:
        case KeyKind::Archives:
        case KeyKind::Splash:
        case KeyKind::Runtime:
            return "";  // paths: checked when the packer reads them
    }
    return "";
}

}  // namespace

std::string CheckVersionText(const std::string& value) {
    // The fixed version holds four 16-bit numbers.
    std::size_t parts = 1;
    // -1 means that no digit of this part has been read, which tells an empty part from a 0. So
    // "1..2" fails at its second dot and "1." fails after the loop.
    long part = -1;
    bool ok = !value.empty();
    for (const char c : value) {
        if (c == '.') {
            // The part before the dot must have digits, and the dot opens the next part. A fourth
            // dot would make five parts and is refused.
            ok = ok && part >= 0 && ++parts <= 4;
            part = -1;
        } else if (c >= '0' && c <= '9') {
            // Past 65535 the number only has to stay large, not exact.
            part = std::min<long>((part < 0 ? 0 : part) * 10 + (c - '0'), 65536);
            // `ok` is combined and never set back to true, so a later good part cannot hide an
            // earlier bad one.
            ok = ok && part <= 65535;
        } else {
            ok = false;
        }
    }
    if (ok && part >= 0) return "";
    return "Version is \"" + value +
           "\": it must be up to four numbers from 0 to 65535 joined by dots, such as 1.2.0.0";
}

std::string CheckKeyValue(const KeyRow& key, const std::string& value) {
    // What a string-table entry holds; [Package] values never go there.
    if (key.section == veltrix::Section::Package) return CheckKind(key, value);
    for (const char c : value) {
        // Where char is signed, bytes from 0x80 up are negative and would pass for control
        // characters. The cast keeps UTF-8 text acceptable.
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F)
            return std::string(key.name) + " holds a control character (code " + std::to_string(u) +
                   "), which no value may hold";
    }
    // A string-table entry counts its UTF-16 units in 16 bits.
    if (Utf16Units(value) > kStringTableUnits)
        return std::string(key.name) + " is longer than a launcher value can be (" + std::to_string(kStringTableUnits) +
               " UTF-16 units)";
    // The kind's check comes last, so the messages it builds from the value hold no control
    // characters for a launcher key.
    return CheckKind(key, value);
}

// The value a launcher will end up with: the configured text, else the shipped default, else
// empty. A key set to an empty text counts as set and hides the default. The id must belong to a
// row of the key table, since the row found is used without a test.
std::string ConfiguredText(const std::map<int, std::string>& strings, int key_id) {
    const auto set = strings.find(key_id);
    if (set != strings.end()) return set->second;
    const char* shipped = FindKeyById(key_id)->shipped;
    return shipped != nullptr ? shipped : "";
}

// Works on the values after defaults are filled in, so a configured key that clashes with the
// default of another is found too. The first problem met is returned and the later checks do not
// run.
std::string CheckServiceKeys(const std::map<int, std::string>& strings) {
    const auto text = [&](int key_id) { return ConfiguredText(strings, key_id); };
    const auto number = [&](int key_id) {
        return static_cast<std::int32_t>(std::strtol(text(key_id).c_str(), nullptr, 10));
    };
    const StartType start = ParseStartType(text(id::ServiceStartType)).value;
    const std::string problem = StartTypeConflict(start, text(id::ServiceManualStart) == "1");
    if (!problem.empty()) return problem;
    const Parsed<ServiceAccount> account = ParseServiceAccount(text(id::ServiceAccount), text(id::ServiceName));
    if (!account.ok()) return account.problem;
    // Needs the parsed account and so comes after its check: on a failed parse the kind would mean
    // nothing.
    if (account.value.kind != ServiceAccount::LocalSystem && text(id::ServiceInteractive) == "1")
        return "ServiceInteractive = 1 needs the LocalSystem account; Windows lets no other account's service "
               "interact with the desktop (ServiceAccount is " +
               text(id::ServiceAccount) + ")";
    // Takes the two restart values together, since CheckKind sees one key at a time.
    return RecoveryProblem(number(id::ServiceRestartSeconds), number(id::ServiceRestartCount));
}

namespace {

std::string Lowered(std::string text) {
    // tolower is defined for unsigned char values and EOF, so a negative char must be cast first.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

/// Letters to insert, delete or change to turn `a` into `b`.
std::size_t EditDistance(const std::string& a, const std::string& b) {
    // One row of the usual distance table is enough. After round i, row[j] is the cost of turning
    // the first i letters of `a` into the first j letters of `b`.
    std::vector<std::size_t> row(b.size() + 1);
    // Before the first round `a` counts as empty, and reaching j letters takes j insertions. With
    // an empty `a` this row is already the answer.
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        // Keeps the previous round's value from one column to the left, which the row itself has
        // overwritten by the time it is needed.
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            // The cheapest of deleting a letter of `a`, inserting one of `b`, or changing one into
            // the other, which is free when they are equal.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

}  // namespace

std::string UnknownKey(veltrix::Section section, const std::string& name) {
    std::string text = "unknown key " + name;
    if (section == veltrix::Section::Package) text += " in [Package]";
    const std::string wanted = Lowered(name);
    const char* nearest = nullptr;
    // Starting at 3 means that a name is suggested when it is at most 2 edits away: "jarr" is 1
    // from "jar". Of equally near names the first in the table wins, as the comparison below is
    // strict.
    std::size_t best = 3;
    for (const KeyRow& key : veltrix::kKeys) {
        // A key of the other section is not suggested, because it would be unknown here as well.
        if (key.section != section) continue;
        const std::size_t distance = EditDistance(wanted, Lowered(key.name));
        if (distance < best) best = distance, nearest = key.name;
    }
    if (nearest != nullptr) text += std::string(" (did you mean ") + nearest + "?)";
    return text;
}

std::string CheckConfigValue(const std::string& name, const std::string& value) {
    // Looks among the [Launcher] keys, so a [Package] name is reported as unknown here.
    const KeyRow* key = FindKey(veltrix::Section::Launcher, name.c_str());
    if (key == nullptr) return UnknownKey(veltrix::Section::Launcher, name);
    return CheckKeyValue(*key, value);
}

std::string StoredKeyText(const KeyRow& key, const std::string& value) {
    if (key.kind == KeyKind::JavaRelease) {
        // The parser returns the text to store. A value it refuses is passed through unchanged,
        // because reporting it is the work of CheckKind.
        const Parsed<std::string> release = ParseJavaRelease(value);
        return release.ok() ? release.value : value;
    }
    // The launcher reads a flag as false only when it starts with '0'.
    if (key.kind == KeyKind::Flag) return ParseFlagWord(value).value ? "1" : "0";
    // The launcher reads a size in bytes only.
    if (key.kind == KeyKind::ByteSize) {
        // The size is written as a plain decimal number of bytes, whatever accepted form it was
        // configured in.
        const Parsed<std::uint64_t> size = ParseByteSize(value);
        return size.ok() ? std::to_string(size.value) : value;
    }
    return value;
}

std::string StoredConfigText(const std::string& name, const std::string& value) {
    const KeyRow* key = FindKey(veltrix::Section::Launcher, name.c_str());
    // An unknown name leaves the value as it is. CheckConfigValue is the function that reports it.
    return key != nullptr ? StoredKeyText(*key, value) : value;
}

// Returns string literals, so the caller can keep the pointer and must not free it.
const char* KindName(KeyKind kind) {
    switch (kind) {
        case KeyKind::Text:
            return "text";
        case KeyKind::Switch:
            return "switch";
        case KeyKind::PathList:
            return "paths";
        case KeyKind::ServiceName:
            return "service name";
        case KeyKind::SearchOrder:
            return "search order";
        case KeyKind::Flag:
            return "flag";
        case KeyKind::Integer:
            return "integer";
        case KeyKind::JavaRelease:
            return "Java release";
        case KeyKind::ClassName:
            return "class name";
        case KeyKind::Message:
            return "message";
        case KeyKind::File:
            return "file";
        case KeyKind::Archives:
            return "archives";
        case KeyKind::Splash:
            return "splash";
        case KeyKind::Version:
            return "version";
        case KeyKind::Runtime:
            return "runtime";
        case KeyKind::StartType:
            return "start type";
        case KeyKind::Account:
            return "account";
        case KeyKind::FinalAction:
            return "action";
        case KeyKind::ByteSize:
            return "size";
    }
    return "text";
}

std::string AcceptedWords(const KeyRow& key) {
    // A row's own words win over those built from its kind. The kinds that return an empty text
    // below depend on that.
    if (key.accepted != nullptr) return key.accepted;
    const std::string high = std::to_string(key.high);
    switch (key.kind) {
        case KeyKind::Text:
            // [Package] values do not go into the string table, so its limit is not mentioned for
            // them.
            if (key.section == veltrix::Section::Package) return "text";
            return key.high != 0 ? "text of up to " + high + " characters"
                                 : "text of up to " + std::to_string(kStringTableUnits) + " UTF-16 units";
        case KeyKind::Switch:
            return "one word, without blanks or quotes";
        case KeyKind::PathList:
            return "paths separated by ';', each of up to " + high + " bytes";
        case KeyKind::ServiceName:
            return "a name without '\\' or '/' of up to " + high + " characters; empty: none";
        case KeyKind::SearchOrder:
            return "the digits 0 to " + high + ", each a search method, in the order tried";
        case KeyKind::Flag:
            return "1, true, yes or on, or 0, false, no or off";
        case KeyKind::Integer:
            // The limits come from the row, so the words follow the range that CheckKind enforces:
            // a low of 0 and a high of 60 give "a whole number from 0 to 60".
            return "a whole number from " + std::to_string(key.low) + " to " + high;
        case KeyKind::JavaRelease:
            return "a Java release such as 8, 1.8 or 17 (or the hex form 0x00110000)";
        case KeyKind::ClassName:
            return "a Java class name such as com.example.Main, of up to " + high + " bytes";
        case KeyKind::Message:
            return "text with at most one %s, which the launcher fills, and %% for a '%'; up to " + high + " bytes";
        case KeyKind::File:
            return "a file, relative to the config file";
        case KeyKind::Archives:
            return "a file, a folder (its *.jar files) or a pattern such as lib/*.jar";
        case KeyKind::Splash:
            return "an uncompressed BMP file (the launcher's own splash), a PNG, GIF or JPEG (Java's splash screen), "
                   "stub (the stub's own picture) or empty (no splash)";
        case KeyKind::Version:
            return "up to four numbers from 0 to 65535 joined by dots, such as 1.2.0.0";
        case KeyKind::Runtime:
            return "a runtime folder (a jlink output) or a .zip of one, relative to the config file";
        case KeyKind::StartType:
        case KeyKind::Account:
        case KeyKind::FinalAction:
        case KeyKind::ByteSize:
            return "";  // each such row says it
    }
    return "";
}

}  // namespace veltrix::packer
