// Conversions of configuration texts into flags and numbers.
#pragma once

#include <cstdint>

namespace veltrix {

/// True unless the text begins with '0' (an empty or null text is true).
bool ParseFlag(const char* text);
/// Signed 32-bit decimal: leading white space and one sign allowed, digits up
/// to the first other character; no digits give 0. Overflow wraps.
std::int32_t ParseInteger(const char* text);
/// Unsigned 32-bit hexadecimal as "%x" reads it: leading white space and a
/// 0x/0X prefix allowed; no hexadecimal digits give 0.
std::uint32_t ParseHex(const char* text);

}  // namespace veltrix
