/*
 * Turns a class name into hexadecimal text and back by XORing each byte with a repeating key. Both
 * directions take the key from KeyByte, so changing it makes names already stored unreadable.
 */
#include "shared/scramble.h"

#include <cstring>

#include "shared/layout.h"

namespace veltrix {

namespace {

unsigned char KeyByte(int index) {
    const int position = index % 17;
    return position == 16 ? 0 : static_cast<unsigned char>(kMainClassKey[position]);
}

// Only upper-case letters decode as hexadecimal: 'A' gives 65 - 55 = 10, but 'a' gives 42.
int DigitValue(char c) { return c >= '0' && c <= '9' ? c - '0' : c - 55; }

}  // namespace

void UnscrambleMainClass(const char* text, char out[kUnscrambleBufferSize]) {
    std::memset(out, 0, kUnscrambleBufferSize);
    if (text == nullptr) return;
    const std::size_t length = std::strlen(text);
    std::size_t bytes = length / 2;
    // The cap leaves out[255] as the zero that memset wrote.
    if (bytes > static_cast<std::size_t>(kMaxMainClassLength)) bytes = kMaxMainClassLength;
    for (std::size_t k = 0; k < bytes; ++k) {
        // "1B" at position 0 gives 16 * 1 + 11 = 0x1B, and XOR with 'V' (0x56) gives 0x4D, 'M'.
        const int value = 16 * DigitValue(text[2 * k]) + DigitValue(text[2 * k + 1]);
        out[k] = static_cast<char>(static_cast<unsigned char>(value) ^ KeyByte(static_cast<int>(k)));
    }
}

std::string ScrambleMainClass(const std::string& name) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const unsigned char byte = static_cast<unsigned char>(name[i]) ^ KeyByte(static_cast<int>(i));
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 15];
    }
    return hex;
}

}  // namespace veltrix
