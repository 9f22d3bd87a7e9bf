// The readers of what people write that only the packer needs: a flag, a
// whole number, a Java release. config/values.h declares them with every
// other key kind's reader.
#include <cstdint>

#include "config/values.h"
#include "shared/text.h"

namespace veltrix {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

Parsed<bool> ParseFlagWord(const std::string& text) {
    std::string word;
    for (const char c : text) word += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (word == "1" || word == "true" || word == "yes" || word == "on") return {true, ""};
    if (word == "0" || word == "false" || word == "no" || word == "off") return {false, ""};
    // The value is true even for a refused word, so it means nothing until ok() has been asked.
    return {true, "not a flag (1, 0, true, false, yes, no, on or off)"};
}

Parsed<long> ParseWholeInteger(const std::string& text) {
    const Parsed<long> refused{0, "not a whole number of at most nine digits"};
    // A lone "-" is not taken as a sign; it stays in the digits and is refused there. The empty
    // text is caught by the next line.
    std::size_t at = text.size() > 1 && text[0] == '-' ? 1 : 0;
    // Nine digits reach 999999999 at most, which fits a 32-bit long, so neither the sum nor its
    // negation can overflow.
    if (at == text.size() || text.size() - at > 9) return refused;
    long number = 0;
    for (; at < text.size(); ++at) {
        if (text[at] < '0' || text[at] > '9') return refused;
        number = number * 10 + (text[at] - '0');
    }
    return {text[0] == '-' ? -number : number, ""};
}

// Brings each accepted form to one number and writes that as hex text. Blanks and tabs around the
// text are ignored, but the problem quotes it as written.
Parsed<std::string> ParseJavaRelease(const std::string& written) {
    Parsed<std::string> parsed;
    std::string t = written;
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.erase(t.begin());
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.pop_back();
    // True for one to three digits from `from` to the end. That holds a release to 999, which
    // still fits when shifted left by 16 bits.
    auto all_digits = [](const std::string& s, std::size_t from) {
        if (from >= s.size() || s.size() - from > 3) return false;
        for (std::size_t i = from; i < s.size(); ++i)
            if (!IsDigit(s[i])) return false;
        return true;
    };
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
        std::uint32_t value = 0;
        // Ten characters are the prefix and eight digits, all that 32 bits can hold.
        bool ok = t.size() <= 10;
        for (std::size_t i = 2; ok && i < t.size(); ++i) {
            const char c = t[i];
            const int d = IsDigit(c)               ? c - '0'
                          : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                          : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                                   : -1;
            if (d < 0) ok = false;
            // After a bad character `d` is -1 and this sum is meaningless, but `ok` ends the loop
            // and keeps it from being used.
            value = value * 16u + static_cast<std::uint32_t>(d);
        }
        if (ok) {
            parsed.value = "0x" + HexText(value, 8, true);
            return parsed;
        }
    } else {
        int release = -1;
        std::size_t from = std::string::npos;
        // Both forms come down to where the release's digits start: 0 in "17", 2 in "1.8".
        if (all_digits(t, 0))
            from = 0;
        else if (t.size() > 2 && t[0] == '1' && t[1] == '.' && all_digits(t, 2))
            from = 2;
        if (from != std::string::npos) {
            release = 0;
            for (std::size_t i = from; i < t.size(); ++i) release = release * 10 + (t[i] - '0');
        }
        // Turns away both the -1 of an unknown form and a written zero, such as "0" or "1.0".
        if (release >= 1) {
            // Up to 8 the high half is 1 and the low half the release; from 9 on the release
            // itself is the high half. So 8 gives 0x00010008 and 17 gives 0x00110000, and a later
            // release is always the larger number.
            const std::uint32_t value = release <= 8 ? 0x00010000u | static_cast<std::uint32_t>(release)
                                                     : static_cast<std::uint32_t>(release) << 16;
            parsed.value = "0x" + HexText(value, 8, true);
            return parsed;
        }
    }
    parsed.problem = "MinJavaVersion \"" + written +
                     "\" is not a Java release: write one such as 8, 1.8 or 17, or the hex form 0x00110000";
    return parsed;
}

}  // namespace veltrix
