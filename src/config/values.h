// The readers of configuration texts, one home for every key kind's: the
// stored-form readers the launcher uses on what the packer wrote (they never
// fail), and the readers of what people write, which the packer checks
// values with and the launcher uses where a kind carries more than a text
// (a service's start type, account and final action, a log size).
// Platform-free.
#pragma once

#include <cstdint>
#include <string>

namespace veltrix {

/// What a reader of people's words gives: the value, or the reason there is
/// none. The one form every such reader answers in.
template <typename T>
struct Parsed {
    T value{};
    /// Empty when `value` holds; otherwise why the text was refused, in
    /// words (some readers name the key, as their reasons are shown alone).
    std::string problem;
    bool ok() const { return problem.empty(); }
};

// Stored forms -------------------------------------------------------------

/// True unless the text begins with '0' (an empty or null text is true).
bool ParseFlag(const char* text);
/// Signed 32-bit decimal: leading white space and one sign allowed, digits up
/// to the first other character; no digits give 0. Overflow wraps.
std::int32_t ParseInteger(const char* text);
/// Unsigned 32-bit hexadecimal as "%x" reads it: leading white space and a
/// 0x/0X prefix allowed; no hexadecimal digits give 0.
std::uint32_t ParseHex(const char* text);

// What people write ---------------------------------------------------------

/// A flag: 1/0, true/false, yes/no, on/off in any case.
Parsed<bool> ParseFlagWord(const std::string& text);
/// The whole text as a decimal integer of at most nine digits (one leading
/// '-' allowed).
Parsed<long> ParseWholeInteger(const std::string& text);
/// The forms a Java developer writes for the lowest release ("1.8", "8",
/// "17", or the hex number "0x00010008"), as the hex text the launcher
/// stores ("0x00010008"). The problem names MinJavaVersion.
Parsed<std::string> ParseJavaRelease(const std::string& text);

/// A service name that can stand in a registry key path: not empty and
/// without '\\' or '/', which would name other keys.
bool IsUsableServiceName(const char* name);

/// ServiceStartType; Default follows ServiceManualStart.
enum class StartType { Default, Manual, Auto, Delayed };
/// "", manual, auto or delayed, in any case.
Parsed<StartType> ParseStartType(const std::string& text);

/// The account a service runs as. The name is what CreateService takes
/// (empty for LocalSystem); no form needs a password.
struct ServiceAccount {
    enum Kind { LocalSystem, LocalService, NetworkService, Virtual, Managed } kind = LocalSystem;
    std::string name;
};
/// ServiceAccount's text: empty or LocalSystem, LocalService,
/// NetworkService (each also as NT AUTHORITY\...), virtual (or NT
/// SERVICE\<service name>), or a managed service account DOMAIN\name$. An
/// account that needs a password is refused, since a launcher never stores
/// one. With an empty `service_name` only the form is checked. The problem
/// names ServiceAccount.
Parsed<ServiceAccount> ParseServiceAccount(const std::string& text, const std::string& service_name);

/// ServiceFailureAction: what follows the last restart.
enum class FinalAction { None, Reboot };
/// "", none or reboot, in any case.
Parsed<FinalAction> ParseFinalAction(const std::string& text);

/// A size as LogMaxSize takes it: decimal bytes, or KiB or MiB with a K or
/// M after the number (either case), below 1 TiB.
Parsed<std::uint64_t> ParseByteSize(const std::string& text);

}  // namespace veltrix
