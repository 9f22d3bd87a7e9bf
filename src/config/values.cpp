#include "config/values.h"

#include "shared/text.h"

namespace veltrix {

namespace {

bool IsWhiteSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string Lower(const std::string& text) {
    std::string lower;
    for (const char c : text) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return lower;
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

Parsed<bool> ParseFlagWord(const std::string& text) {
    const std::string word = Lower(text);
    if (word == "1" || word == "true" || word == "yes" || word == "on") return {true, ""};
    if (word == "0" || word == "false" || word == "no" || word == "off") return {false, ""};
    return {true, "not a flag (1, 0, true, false, yes, no, on or off)"};
}

Parsed<long> ParseWholeInteger(const std::string& text) {
    const Parsed<long> refused{0, "not a whole number of at most nine digits"};
    std::size_t at = text.size() > 1 && text[0] == '-' ? 1 : 0;
    if (at == text.size() || text.size() - at > 9) return refused;
    long number = 0;
    for (; at < text.size(); ++at) {
        if (text[at] < '0' || text[at] > '9') return refused;
        number = number * 10 + (text[at] - '0');
    }
    return {text[0] == '-' ? -number : number, ""};
}

Parsed<std::string> ParseJavaRelease(const std::string& written) {
    Parsed<std::string> parsed;
    std::string t = written;
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.erase(t.begin());
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.pop_back();
    auto all_digits = [](const std::string& s, std::size_t from) {
        if (from >= s.size() || s.size() - from > 3) return false;
        for (std::size_t i = from; i < s.size(); ++i)
            if (!IsDigit(s[i])) return false;
        return true;
    };
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
        std::uint32_t value = 0;
        bool ok = t.size() <= 10;
        for (std::size_t i = 2; ok && i < t.size(); ++i) {
            const char c = t[i];
            const int d = IsDigit(c)               ? c - '0'
                          : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                          : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                                   : -1;
            if (d < 0) ok = false;
            value = value * 16u + static_cast<std::uint32_t>(d);
        }
        if (ok) {
            parsed.value = "0x" + HexText(value, 8, true);
            return parsed;
        }
    } else {
        int release = -1;
        std::size_t from = std::string::npos;
        if (all_digits(t, 0))
            from = 0;
        else if (t.size() > 2 && t[0] == '1' && t[1] == '.' && all_digits(t, 2))
            from = 2;
        if (from != std::string::npos) {
            release = 0;
            for (std::size_t i = from; i < t.size(); ++i) release = release * 10 + (t[i] - '0');
        }
        if (release >= 1) {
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

bool IsUsableServiceName(const char* name) {
    if (name == nullptr || *name == '\0') return false;
    for (const char* p = name; *p != '\0'; ++p)
        if (*p == '\\' || *p == '/') return false;
    return true;
}

Parsed<StartType> ParseStartType(const std::string& text) {
    const std::string word = Lower(text);
    if (word.empty()) return {StartType::Default, ""};
    if (word == "manual") return {StartType::Manual, ""};
    if (word == "auto") return {StartType::Auto, ""};
    if (word == "delayed") return {StartType::Delayed, ""};
    return {StartType::Default, "not a start type (manual, auto or delayed)"};
}

Parsed<ServiceAccount> ParseServiceAccount(const std::string& text, const std::string& service_name) {
    const std::string word = Lower(text);
    Parsed<ServiceAccount> parsed;
    ServiceAccount* account = &parsed.value;
    const auto refuse = [&parsed](std::string problem) {
        parsed.problem = std::move(problem);
        return parsed;
    };
    if (word.empty() || word == "localsystem" || word == "nt authority\\system") return parsed;
    if (word == "localservice" || word == "nt authority\\localservice") {
        *account = {ServiceAccount::LocalService, "NT AUTHORITY\\LocalService"};
        return parsed;
    }
    if (word == "networkservice" || word == "nt authority\\networkservice") {
        *account = {ServiceAccount::NetworkService, "NT AUTHORITY\\NetworkService"};
        return parsed;
    }
    const std::string virtual_prefix = "nt service\\";
    if (word == "virtual" || word.compare(0, virtual_prefix.size(), virtual_prefix) == 0) {
        if (!service_name.empty() && word != "virtual" && word != virtual_prefix + Lower(service_name))
            return refuse("ServiceAccount " + text +
                          ": a virtual account is named after its own service (NT SERVICE\\" + service_name +
                          ", or write virtual)");
        if (word.size() == virtual_prefix.size()) return refuse("ServiceAccount " + text + " names no service");
        *account = {ServiceAccount::Virtual, "NT SERVICE\\" + service_name};
        return parsed;
    }
    const std::size_t slash = text.find('\\');
    const bool managed = slash != std::string::npos && slash > 0 && text.size() > slash + 2 && text.back() == '$' &&
                         text.find_first_of("\\/@ ", slash + 1) == std::string::npos;
    if (managed) {
        *account = {ServiceAccount::Managed, text};
        return parsed;
    }
    return refuse("ServiceAccount " + text +
                  " would need a password, which a launcher never stores: use LocalService, NetworkService, "
                  "virtual (NT SERVICE\\<ServiceName>) or a managed service account (DOMAIN\\name$)");
}

Parsed<FinalAction> ParseFinalAction(const std::string& text) {
    const std::string word = Lower(text);
    if (word.empty() || word == "none") return {FinalAction::None, ""};
    if (word == "reboot") return {FinalAction::Reboot, ""};
    return {FinalAction::None, "not a final action (none or reboot)"};
}

Parsed<std::uint64_t> ParseByteSize(const std::string& text) {
    const Parsed<std::uint64_t> refused{0, "not a size (bytes, or a number with K or M, below 1 TiB)"};
    std::string digits = text;
    std::uint64_t unit = 1;
    if (!digits.empty() && (digits.back() == 'K' || digits.back() == 'k')) unit = 1 << 10;
    if (!digits.empty() && (digits.back() == 'M' || digits.back() == 'm')) unit = 1 << 20;
    if (unit != 1) digits.pop_back();
    if (digits.empty() || digits.size() > 13) return refused;
    std::uint64_t number = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return refused;
        number = number * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (number * unit >= (std::uint64_t{1} << 40)) return refused;
    return {number * unit, ""};
}

}  // namespace veltrix
