// Small text operations shared by the whole launcher. Byte strings in the ANSI
// code page; a blank is the space character alone. Nothing here reports.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace veltrix {

/// A heap text that grows by appending. A new one is all zero (no text yet).
/// The owner reads `text` directly and frees it with FreeGrowString.
struct GrowString {
    char* text = nullptr;
    std::int32_t length = 0;
    std::int32_t capacity = 0;
};

/// Appends a copy of `t` (nothing for null or empty). Growth step: 4 * length
/// of t when that exceeds 1024, else 1024 bytes; the first append allocates
/// one step, later ones grow by one step when the text would not fit.
void AppendToGrowString(GrowString* g, const char* t);
/// Appends `count` bytes of `t`, with the same growth rule.
void AppendToGrowString(GrowString* g, const char* t, std::int32_t count);
void FreeGrowString(GrowString* g);

/// The words of a split text: `count` slots, each a heap text or null (only
/// the reserved slot 0 is null). Owns its slots; move-only.
class ArgumentList {
public:
    ArgumentList() = default;
    ArgumentList(std::int32_t count, char** items) : count_(count), items_(items) {}
    ArgumentList(ArgumentList&& other) noexcept;
    ArgumentList& operator=(ArgumentList&& other) noexcept;
    ArgumentList(const ArgumentList&) = delete;
    ArgumentList& operator=(const ArgumentList&) = delete;
    ~ArgumentList();

    std::int32_t count() const { return count_; }
    char** items() const { return items_; }
    const char* operator[](std::int32_t i) const { return items_[i]; }

private:
    std::int32_t count_ = 0;
    char** items_ = nullptr;
};

/// Splits a command-line-like text into words. Blanks outside double quotes
/// end a word (so two blanks make an empty word); a word that begins with a
/// double quote loses its first and last character; there is no escape. With
/// `reserve_first`, slot 0 is left null and counted. A final word that is a
/// lone double quote gives an empty word.
ArgumentList SplitArguments(const char* s, bool reserve_first);

/// Splits the program's own arguments (the command line after the program
/// name) the way java.exe and the C runtime split them, into slot 1 on
/// (slot 0 reserved and null): blanks and tabs outside quotes end a word; a
/// quote starts or ends quoting and is dropped; 2n backslashes before a
/// quote are n backslashes, 2n+1 are n and a literal quote; other
/// backslashes are literal; "" inside quotes is one literal quote.
ArgumentList SplitCommandLine(const char* s);

/// The arguments part of a whole process command line, as the C runtime
/// hands it to WinMain: the program name (up to the closing quote when it
/// begins with one, else up to the first blank) and the blanks after it are
/// skipped.
const char* SkipProgramName(const char* command_line);

/// Re-entrant tokenizer over `s`: skips runs of delimiters, cuts the token in
/// place with a NUL and advances `*cursor`. Start a walk with *cursor null;
/// gives null when the list is exhausted (and sets *cursor null).
char* NextToken(char* s, const char* delims, char** cursor);

/// Where ExpandVariables finds variable values: gives true and the value for
/// a defined variable.
using EnvironmentLookup = std::function<bool(const char* name, std::string* value)>;

/// The process environment (getenv).
bool LookupProcessEnvironment(const char* name, std::string* value);

/// Replaces %NAME% by the variable's value (one leading and one trailing
/// double quote dropped) and %JAVA_HOME% (this case only) by `java_home`.
/// Unset names and empty names vanish; an unpaired '%' is dropped. Gives a
/// new heap text owned by the caller (free with std::free), or null when the
/// result is empty.
char* ExpandVariables(const char* s, const char* java_home, const EnvironmentLookup& lookup);

/// Ends the process when memory cannot be obtained: the launcher has no
/// sensible way to go on without its texts.
[[noreturn]] void OutOfMemory();

/// malloc/strdup that never give null.
char* DuplicateText(const char* s);
char* DuplicateText(const char* s, std::size_t count);

/// True when `s` is well-formed UTF-8 (no overlong forms, no surrogates,
/// nothing above U+10FFFF) and holds at least one non-ASCII character:
/// text that a program wrote in UTF-8 rather than in an ANSI code page.
bool IsNonAsciiUtf8(const char* s, std::size_t length);

/// `value` in exactly `digits` hexadecimal digits (the low ones), lower case
/// or upper case. The launcher's names and texts are built with this and
/// std::to_string rather than printf, whose C99 form alone is larger than
/// the rest of the launcher's text handling.
std::string HexText(std::uint64_t value, int digits, bool upper);
/// True when the `length` characters at `text` are all lower-case
/// hexadecimal digits (the form HexText writes with `upper` false), and
/// there is at least one.
bool IsLowerHexText(const char* text, std::size_t length);

/// UTF-8 <-> UTF-16 (the packer's string-table texts); false for malformed
/// UTF-8: overlong forms and surrogates included.
bool Utf8ToUtf16(const std::string& in, std::u16string* out);
std::string Utf16ToUtf8(const std::u16string& in);

}  // namespace veltrix
