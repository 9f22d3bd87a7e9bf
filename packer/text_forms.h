// How the packer writes what it read from a launcher: JSON strings, and text
// a terminal shows as it is.
#pragma once

#include <cstdint>
#include <string>

namespace veltrix::packer {

/// `text` as a JSON string, quotes included.
std::string JsonText(const std::string& text);
/// Text from a launcher as the terminal may show it: control characters
/// (C0, DEL and the C1 range, which terminals read as escape sequences)
/// are written as \r, \n, \t or \xNN / \u00NN, and a backslash before
/// one of those letters stays unambiguous as "\\". A crafted launcher then
/// cannot make inspect show anything but what it carries.
std::string Shown(const std::string& text);
/// A FILETIME as "YYYY-MM-DD hh:mm:ss UTC", or "(before 1970)".
std::string FormatFileTime(std::uint64_t ticks);

}  // namespace veltrix::packer
