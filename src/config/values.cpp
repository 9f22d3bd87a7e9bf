// The readers the launcher uses as well as the packer; the packer's own
// (flags, whole numbers, Java releases as people write them) are in
// written_values.cpp, so that the stub carries none of their texts.
#include "config/values.h"

namespace veltrix {

namespace {

bool IsWhiteSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Gives -1 for anything else, the NUL included, so ParseHex's loop needs no separate test for the
// end of the text.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Folds only A to Z, so the result does not depend on the locale; other bytes pass unchanged.
std::string Lower(const std::string& text) {
    std::string lower;
    for (const char c : text) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return lower;
}

/// The problem with `text`, or empty with `account` filled.
std::string ReadServiceAccount(const std::string& text, const std::string& service_name, ServiceAccount* account) {
    // Only the comparisons use the lower-case copy; the problems and a managed account's name keep
    // the text as it was written.
    const std::string word = Lower(text);
    *account = ServiceAccount();
    if (word.empty() || word == "localsystem" || word == "nt authority\\system") return "";
    if (word == "localservice" || word == "nt authority\\localservice") {
        *account = {ServiceAccount::LocalService, "NT AUTHORITY\\LocalService"};
        return "";
    }
    if (word == "networkservice" || word == "nt authority\\networkservice") {
        *account = {ServiceAccount::NetworkService, "NT AUTHORITY\\NetworkService"};
        return "";
    }
    const std::string virtual_prefix = "nt service\\";
    if (word == "virtual" || word.compare(0, virtual_prefix.size(), virtual_prefix) == 0) {
        // With a service name given, only that service's own account passes: for service "App",
        // "nt service\app" is accepted and "NT SERVICE\Other" refused. Without one, this test is
        // skipped.
        if (!service_name.empty() && word != "virtual" && word != virtual_prefix + Lower(service_name))
            return "ServiceAccount " + text + ": a virtual account is named after its own service (NT SERVICE\\" +
                   service_name + ", or write virtual)";
        // Reached with a bare "NT SERVICE\" only when `service_name` is empty, since the test
        // above has refused it otherwise.
        if (word.size() == virtual_prefix.size()) return "ServiceAccount " + text + " names no service";
        *account = {ServiceAccount::Virtual, "NT SERVICE\\" + service_name};
        return "";
    }
    const std::size_t slash = text.find('\\');
    // Needs a domain before the backslash, at least one character between it and the closing '$',
    // and no further separator, '@' or blank in the name. "D\a$" passes (size 4, slash at 1);
    // "D\$" does not.
    const bool managed = slash != std::string::npos && slash > 0 && text.size() > slash + 2 && text.back() == '$' &&
                         text.find_first_of("\\/@ ", slash + 1) == std::string::npos;
    if (managed) {
        *account = {ServiceAccount::Managed, text};
        return "";
    }
    return "ServiceAccount " + text +
           " would need a password, which a launcher never stores: use LocalService, NetworkService, virtual "
           "(NT SERVICE\\<ServiceName>) or a managed service account (DOMAIN\\name$)";
}

}  // namespace

bool ParseFlag(const char* text) { return text == nullptr || text[0] != '0'; }

std::int32_t ParseInteger(const char* text) {
    if (text == nullptr) return 0;
    const char* p = text;
    while (IsWhiteSpace(*p)) ++p;
    bool negative = false;
    // Steps past one sign and notes whether it was a minus; a second sign is no digit, so "+-5"
    // gives 0.
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    // Summed unsigned because signed overflow is undefined. "-2147483648" needs this too: its
    // digits exceed the largest signed value, yet negating them modulo 2^32 gives the right bits.
    std::uint32_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) value = value * 10u + static_cast<std::uint32_t>(*p - '0');
    if (negative) value = 0u - value;
    return static_cast<std::int32_t>(value);
}

std::uint32_t ParseHex(const char* text) {
    if (text == nullptr) return 0;
    const char* p = text;
    while (IsWhiteSpace(*p)) ++p;
    // The prefix is skipped only when a digit follows it. Otherwise reading starts at the '0' and
    // stops at the 'x', so "0x" gives 0. p[2] may be read because p[1] is known not to be the NUL.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && HexDigit(p[2]) >= 0) p += 2;
    std::uint32_t value = 0;
    // Past eight digits the high ones are shifted out: "123456789" gives 0x23456789.
    for (int digit; (digit = HexDigit(*p)) >= 0; ++p) value = value * 16u + static_cast<std::uint32_t>(digit);
    return value;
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
    // The value beside a problem is only a filler equal to that of an empty text, so callers must
    // look at ok() first. Blanks are not trimmed: " auto" ends here.
    return {StartType::Default, "not a start type (manual, auto or delayed)"};
}

Parsed<ServiceAccount> ParseServiceAccount(const std::string& text, const std::string& service_name) {
    Parsed<ServiceAccount> parsed;
    // A refused text leaves the value at its default, LocalSystem, which looks like a valid answer
    // unless `problem` is checked.
    parsed.problem = ReadServiceAccount(text, service_name, &parsed.value);
    return parsed;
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
    // Looks at the same last character as the line above, so at most one unit applies and one
    // letter is removed. In "1KM" the K remains and is refused as a digit.
    if (!digits.empty() && (digits.back() == 'M' || digits.back() == 'm')) unit = 1 << 20;
    if (unit != 1) digits.pop_back();
    // 2^40 has 13 digits, so longer numbers are refused unread. The bound also keeps the product
    // below from wrapping: 13 nines times 2^20 is about 1.05e19, under the 64-bit limit of about
    // 1.84e19.
    if (digits.empty() || digits.size() > 13) return refused;
    std::uint64_t number = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return refused;
        number = number * 10 + static_cast<std::uint64_t>(c - '0');
    }
    // Tested after scaling, so the limit is the same in every unit: "1048575M" passes and
    // "1048576M", exactly 2^40, does not.
    if (number * unit >= (std::uint64_t{1} << 40)) return refused;
    return {number * unit, ""};
}

}  // namespace veltrix
