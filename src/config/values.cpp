#include "config/values.h"

namespace veltrix {

namespace {

bool IsWhiteSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

bool ParseFlag(const char* text) { return text == nullptr || text[0] != '0'; }

std::int32_t ParseInteger(const char* text) {
    if (text == nullptr) return 0;
    const char* p = text;
    while (IsWhiteSpace(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    std::uint32_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) value = value * 10u + static_cast<std::uint32_t>(*p - '0');
    if (negative) value = 0u - value;
    return static_cast<std::int32_t>(value);
}

std::uint32_t ParseHex(const char* text) {
    if (text == nullptr) return 0;
    const char* p = text;
    while (IsWhiteSpace(*p)) ++p;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && HexDigit(p[2]) >= 0) p += 2;
    std::uint32_t value = 0;
    for (int digit; (digit = HexDigit(*p)) >= 0; ++p) value = value * 16u + static_cast<std::uint32_t>(digit);
    return value;
}

}  // namespace veltrix
