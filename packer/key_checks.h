// What the packer accepts for each key, decided by the key's kind in the key
// table: the checks, the stored form and the words that describe both.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>

#include "shared/keys.h"

namespace veltrix::packer {

/// UTF-16 units a string-table entry holds (its length is a 16-bit count).
inline constexpr std::size_t kStringTableUnits = 65535;

/// Problems with `value` for `key`, or empty when fine. The problem names
/// the key and says what it accepts.
std::string CheckKeyValue(const KeyRow& key, const std::string& value);
/// The same for the [Launcher] key `name`; "unknown key" for a name the
/// table lacks.
std::string CheckConfigValue(const std::string& name, const std::string& value);
/// "unknown key NAME", " in [Package]" for that section, and the key meant
/// when one of the section differs only in case or in at most two letters:
/// " (did you mean JvmPath?)".
std::string UnknownKey(veltrix::Section section, const std::string& name);

/// The text of [Launcher] key `key_id` in `strings` (stored texts by id), or
/// the stub's shipped value where it is unset ("" when there is none).
std::string ConfiguredText(const std::map<int, std::string>& strings, int key_id);
/// Problems with the service keys taken together (stored texts by id, the
/// shipped value where unset), or empty: a start type the manual-start flag
/// contradicts, an interactive service under another account than
/// LocalSystem, a virtual account named after another service, restarts
/// without a delay.
std::string CheckServiceKeys(const std::map<int, std::string>& strings);

/// The text the string table gets for a value CheckKeyValue accepted: a
/// Java release in the hex form the launcher reads, a flag as "1" or "0",
/// any other as written.
std::string StoredKeyText(const KeyRow& key, const std::string& value);
/// StoredKeyText of the [Launcher] key `name`.
std::string StoredConfigText(const std::string& name, const std::string& value);

/// Problems with a Version text (up to four 16-bit numbers), or empty.
std::string CheckVersionText(const std::string& value);

/// The kind of a key in one or two words ("flag", "Java release").
const char* KindName(KeyKind kind);
/// What a key accepts, with its limits, in words.
std::string AcceptedWords(const KeyRow& key);

}  // namespace veltrix::packer
