// The main class name is stored in the string table as hexadecimal digits of
// its bytes XORed with kMainClassKey. The launcher decodes, the packer encodes.
#pragma once

#include <string>

namespace veltrix {

/// Size of the launcher's decoding buffer: kMaxMainClassLength bytes and a NUL.
inline constexpr int kUnscrambleBufferSize = 256;

/// Decodes a stored MainClass text into `out` (kUnscrambleBufferSize bytes,
/// always NUL-terminated). Each digit pair gives one byte (a digit outside
/// 0-9 counts as c - 55, so A-F give 10-15); byte i is XORed with key position
/// i mod 17, where position 16 is zero. Only the first 510 digits are read
/// and a lone last digit is ignored, so nothing is written past the buffer;
/// a malformed text simply names a class that will not be found.
void UnscrambleMainClass(const char* text, char out[kUnscrambleBufferSize]);

/// Encodes a class name for the string table: the inverse of the above, with
/// upper-case digits. The caller checks the length limit first.
std::string ScrambleMainClass(const std::string& name);

}  // namespace veltrix
