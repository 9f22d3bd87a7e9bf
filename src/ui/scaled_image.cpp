/*
 * Makes and recognises the names of an image's scaled variants. Both public functions split the
 * name at ExtensionStart, so the scale mark goes between stem and extension. ScaledImageNames
 * builds the names for one DPI, while IsScaledImageName accepts any digits and does not check that
 * they make a sensible scale.
 */
#include "ui/scaled_image.h"

#include <cstddef>

namespace veltrix {

namespace {

/// Where `name`'s extension starts: its file name's last dot, or the end.
std::size_t ExtensionStart(const std::string& name) {
    // A dot before the last slash belongs to a folder: "a.b/splash" has no extension, and the
    // result is the name's length.
    const std::size_t dot = name.rfind('.');
    const std::size_t slash = name.find_last_of("/\\");
    return dot == std::string::npos || (slash != std::string::npos && dot < slash) ? name.size() : dot;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Indexes without checks: the caller must make sure that both strings hold count characters from
// their start positions.
bool SameText(const std::string& a, std::size_t a_at, const std::string& b, std::size_t b_at, std::size_t count,
              bool ignore_case) {
    for (std::size_t i = 0; i < count; ++i) {
        const char x = a[a_at + i], y = b[b_at + i];
        if (ignore_case ? Lower(x) != Lower(y) : x != y) return false;
    }
    return true;
}

}  // namespace

std::vector<std::string> ScaledImageNames(const std::string& name, int dpi) {
    // The library's own arithmetic: a float scale, its percent cut to whole.
    const float scale = static_cast<float>(dpi) / 96.0f;
    if (!(scale > 1.0f)) return {};
    const std::size_t dot = ExtensionStart(name);
    const std::string stem = name.substr(0, dot), extension = name.substr(dot);
    // 144 DPI is a scale of 1.5 and gives only "@150pct"; 192 DPI is 2.0 and gives "@200pct", then
    // "@2x".
    const int percent = static_cast<int>(scale * 100);
    std::vector<std::string> names{stem + "@" + std::to_string(percent) + "pct" + extension};
    if (scale * 100 == static_cast<float>(static_cast<int>(scale) * 100))
        names.push_back(stem + "@" + std::to_string(static_cast<int>(scale)) + "x" + extension);
    return names;
}

bool IsScaledImageName(const std::string& name, const std::string& candidate, bool ignore_case) {
    const std::size_t dot = ExtensionStart(name);
    const std::size_t extension = name.size() - dot;
    // stem, '@', at least one digit, "x" or "pct", extension
    if (candidate.size() < dot + 3 + extension) return false;
    if (!SameText(name, 0, candidate, 0, dot, ignore_case) || candidate[dot] != '@') return false;
    const std::size_t end = candidate.size() - extension;
    if (!SameText(name, dot, candidate, end, extension, ignore_case)) return false;
    std::size_t at = dot + 1;
    while (at < end && candidate[at] >= '0' && candidate[at] <= '9') ++at;
    if (at == dot + 1) return false;
    const std::string rest = candidate.substr(at, end - at);
    if (rest.size() == 1) return SameText(rest, 0, "x", 0, 1, ignore_case);
    return rest.size() == 3 && SameText(rest, 0, "pct", 0, 3, ignore_case);
}

}  // namespace veltrix
