/*
 * Builds, splits, expands and converts text, partly in C-heap buffers and partly in standard
 * strings. Buffers made here come from malloc, calloc or realloc and must go back through free;
 * ArgumentList does that for the word lists that both splitters return. ExpandVariables collects
 * its result in a GrowString and gives up the buffer to its caller. A failed C allocation ends the
 * process in OutOfMemory, so callers get no null for that reason. The UTF-8 readers reject
 * malformed input instead of repairing it.
 */
#include "shared/text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace veltrix {

// Does not return, so the code after each allocation check can use the pointer at once.
void OutOfMemory() {
    std::fputs("out of memory\n", stderr);
    std::abort();
}

char* DuplicateText(const char* s, std::size_t count) {
    char* copy = static_cast<char*>(std::malloc(count + 1));
    if (copy == nullptr) OutOfMemory();
    std::memcpy(copy, s, count);
    copy[count] = '\0';
    return copy;
}

// A null source gives an allocated empty string, so the result can be freed like any other copy.
char* DuplicateText(const char* s) { return DuplicateText(s ? s : "", s ? std::strlen(s) : 0); }

// Appends n bytes and keeps the text NUL-terminated. Null or empty input changes nothing, so a
// buffer that has had no real append still has null text. The bytes must not lie inside g->text,
// because realloc may move that block before they are copied.
void AppendToGrowString(GrowString* g, const char* t, std::int32_t n) {
    if (t == nullptr || n <= 0) return;
    // Growth is at least 1024 bytes and at least four times the addition: n = 10 gives 1024, n =
    // 300 gives 1200. One step therefore has room for the new bytes and the terminator.
    const std::int32_t step = 4 * n > 1024 ? 4 * n : 1024;
    if (g->text == nullptr) {
        g->text = static_cast<char*>(std::calloc(static_cast<std::size_t>(step), 1));
        if (g->text == nullptr) OutOfMemory();
        g->capacity = step;
        g->length = 0;
    } else if (g->length + n > g->capacity - 1) {
        // Growth starts from the old capacity, and the text in use already fits there, so no loop
        // is needed.
        const std::int32_t capacity = g->capacity + step;
        char* grown = static_cast<char*>(std::realloc(g->text, static_cast<std::size_t>(capacity)));
        if (grown == nullptr) OutOfMemory();
        g->text = grown;
        g->capacity = capacity;
    }
    std::memcpy(g->text + g->length, t, static_cast<std::size_t>(n));
    g->length += n;
    g->text[g->length] = '\0';
}

void AppendToGrowString(GrowString* g, const char* t) {
    if (t != nullptr) AppendToGrowString(g, t, static_cast<std::int32_t>(std::strlen(t)));
}

void FreeGrowString(GrowString* g) {
    std::free(g->text);
    *g = GrowString{};
}

// The source is left with no items, so its destructor frees nothing that now belongs to this list.
ArgumentList::ArgumentList(ArgumentList&& other) noexcept
    : count_(std::exchange(other.count_, 0)), items_(std::exchange(other.items_, nullptr)) {}

ArgumentList& ArgumentList::operator=(ArgumentList&& other) noexcept {
    // Without this test a self-move would free the words and then go on pointing at them.
    if (this != &other) {
        this->~ArgumentList();
        count_ = std::exchange(other.count_, 0);
        items_ = std::exchange(other.items_, nullptr);
    }
    return *this;
}

ArgumentList::~ArgumentList() {
    if (items_ == nullptr) return;
    // A reserved first slot may still be null, which free accepts.
    for (std::int32_t i = 0; i < count_; ++i) std::free(items_[i]);
    std::free(items_);
}

namespace {

// One word of a split: its characters run from begin to end in the source.
struct Span {
    const char* begin;
    const char* end;
};

char* WordFromSpan(const Span& span) {
    const char* begin = span.begin;
    std::size_t length = static_cast<std::size_t>(span.end - span.begin);
    // Quotes go only when the word begins with one: "a b" in quotes loses both, while -Dx="a b"
    // keeps them inside the word.
    if (length > 0 && *begin == '"') {
        // The first and the last character go, whatever the last one is; a
        // lone quote leaves an empty word.
        ++begin;
        length = length >= 2 ? length - 2 : 0;
    }
    return DuplicateText(begin, length);
}

}  // namespace

// Splits at blanks outside quotes; a tab is an ordinary character and a backslash escapes nothing.
// Spans are collected first so that the array can be allocated once at its final size. With
// reserve_first, slot 0 stays null and the words start at slot 1.
ArgumentList SplitArguments(const char* s, bool reserve_first) {
    std::vector<Span> words;
    if (s != nullptr && *s != '\0') {
        const char* p = s;
        while (*p == ' ') ++p;
        bool quoted = false;
        bool last_was_blank = false;
        const char* start = p;
        for (; *p != '\0'; ++p) {
            if (*p == '"') {
                quoted = !quoted;
                last_was_blank = false;
            } else if (*p == ' ') {
                last_was_blank = true;
                if (!quoted) {
                    // Each blank ends a word, so two blanks between a and b give three words: a,
                    // an empty one and b.
                    words.push_back({start, p});
                    start = p + 1;
                }
            } else {
                last_was_blank = false;
            }
        }
        // A final blank outside quotes has already closed the last word; this test keeps it from
        // adding an empty one.
        if (!last_was_blank) words.push_back({start, p});
    }
    const std::int32_t count = static_cast<std::int32_t>(words.size()) + (reserve_first ? 1 : 0);
    if (count == 0) return ArgumentList();
    char** items = static_cast<char**>(std::calloc(static_cast<std::size_t>(count), sizeof(char*)));
    if (items == nullptr) OutOfMemory();
    std::int32_t slot = reserve_first ? 1 : 0;
    for (const Span& word : words) items[slot++] = WordFromSpan(word);
    return ArgumentList(count, items);
}

// Splits at blanks and tabs, with backslashes special only before a quote. Slot 0 is left null and
// counted, so the list has one item even for null or empty input.
ArgumentList SplitCommandLine(const char* s) {
    const char* p = s != nullptr ? s : "";
    const std::size_t length = std::strlen(p);
    // A word never grows, and takes at least one character and a blank.
    char* word = static_cast<char*>(std::malloc(length + 1));
    // Words need a separator between them, so length 3 ("a b") holds at most two; 3 / 2 + 2 = 3
    // slots cover them and slot 0.
    char** items = static_cast<char**>(std::calloc(length / 2 + 2, sizeof(char*)));
    if (word == nullptr || items == nullptr) OutOfMemory();
    std::int32_t count = 1;
    for (;;) {
        while (*p == ' ' || *p == '\t') ++p;
        if (*p == '\0') break;
        std::size_t n = 0;
        bool quoted = false;
        while (*p != '\0' && (quoted || (*p != ' ' && *p != '\t'))) {
            std::size_t backslashes = 0;
            while (*p == '\\') {
                ++backslashes;
                ++p;
            }
            if (*p != '"') {
                // After a run of backslashes p already stands on the next character, which may be
                // a blank or the end. The loop condition must see it before it is copied, so this
                // pass writes only the backslashes.
                if (backslashes == 0) word[n++] = *p++;  // literal, except before a quote
                for (; backslashes > 0; --backslashes) word[n++] = '\\';
                continue;
            }
            // Before a quote each pair of backslashes gives one: two and a quote give one
            // backslash and switch quoting, three and a quote give one backslash and a literal
            // quote.
            for (std::size_t i = 0; i < backslashes / 2; ++i) word[n++] = '\\';
            if (backslashes % 2 == 1) {
                word[n++] = '"';  // \" is a quote of the word's own
            } else if (quoted && p[1] == '"') {
                word[n++] = '"';  // "" inside quotes: one quote, still quoted
                ++p;
            } else {
                quoted = !quoted;
            }
            ++p;
        }
        // A word of just two quotes arrives here with n = 0 and is kept as an empty argument.
        items[count++] = DuplicateText(word, n);
    }
    std::free(word);
    return ArgumentList(count, items);
}

// Cuts tokens out of s in place by writing a NUL over the delimiter after each, so s must be
// writable and the tokens live as long as it does. Set *cursor to null before the first call and
// pass s on every call. "a;b" gives a, then b, then null; that last call also resets the cursor,
// so a further call would start at s again.
char* NextToken(char* s, const char* delims, char** cursor) {
    if (s == nullptr) {
        *cursor = nullptr;
        return nullptr;
    }
    if (*cursor != nullptr && **cursor == '\0') {
        *cursor = nullptr;
        return nullptr;
    }
    // Runs of delimiters are skipped, so no empty tokens come out. The tests for NUL are needed
    // because strchr also finds the terminator of delims.
    char* p = *cursor != nullptr ? *cursor : s;
    while (*p != '\0' && std::strchr(delims, *p) != nullptr) ++p;
    if (*p == '\0') {
        *cursor = nullptr;
        return nullptr;
    }
    char* token = p;
    while (*p != '\0' && std::strchr(delims, *p) == nullptr) ++p;
    if (*p != '\0') {
        *p = '\0';
        *cursor = p + 1;
    } else {
        *cursor = p;
    }
    return token;
}

// When the variable is not set, *value keeps what it held.
bool LookupProcessEnvironment(const char* name, std::string* value) {
    const char* found = std::getenv(name);
    if (found == nullptr) return false;
    *value = found;
    return true;
}

// Each percent sign switches between literal text and a variable name, and the piece before it is
// appended or looked up accordingly. Inserted values are not scanned again, so a percent sign in a
// value stays as it is. A name that lookup does not know adds nothing.
char* ExpandVariables(const char* s, const char* java_home, const EnvironmentLookup& lookup) {
    if (s == nullptr || *s == '\0') return nullptr;
    GrowString out;
    const char* segment = s;
    bool inside_name = false;
    const char* p = s;
    for (; *p != '\0'; ++p) {
        if (*p != '%') continue;
        if (!inside_name) {
            AppendToGrowString(&out, segment, static_cast<std::int32_t>(p - segment));
        } else {
            const std::string name(segment, static_cast<std::size_t>(p - segment));
            // JAVA_HOME comes from the argument and never reaches lookup; a null java_home adds
            // nothing.
            if (name == "JAVA_HOME") {
                AppendToGrowString(&out, java_home);
            } else {
                std::string value;
                if (lookup(name.c_str(), &value)) {
                    std::size_t begin = 0, end = value.size();
                    if (end > begin && value[begin] == '"') ++begin;
                    // Testing the length again keeps a value that is one lone quote from being
                    // trimmed twice.
                    if (end > begin && value[end - 1] == '"') --end;
                    AppendToGrowString(&out, value.data() + begin, static_cast<std::int32_t>(end - begin));
                }
            }
        }
        segment = p + 1;
        inside_name = !inside_name;
    }
    // Adds the rest as literal text even after an unpaired percent sign, which itself disappears:
    // "50% off" gives "50 off".
    AppendToGrowString(&out, segment, static_cast<std::int32_t>(p - segment));
    return out.text;  // null when nothing was appended; the caller owns it
}

// True only for well-formed UTF-8 with at least one character beyond ASCII; plain ASCII and empty
// text give false.
bool IsNonAsciiUtf8(const char* s, std::size_t length) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
    bool non_ascii = false;
    for (std::size_t i = 0; i < length;) {
        const unsigned c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        non_ascii = true;
        std::size_t extra;
        unsigned code;
        // Starting at C2 excludes two-byte overlong forms here, so the range test below handles
        // only longer sequences. C3 A9 gives (3 << 6) | 0x29 = 0xE9.
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            code = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            code = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            code = c & 0x07;
        } else {
            return false;  // a continuation byte alone, C0/C1 (overlong) or F5 and above
        }
        // The sequence must end within length, since the text need not have a terminator.
        if (length - i <= extra) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return false;
            code = (code << 6) | (p[i + k] & 0x3F);
        }
        // E0 80 AF, for example, decodes to 0x2F and is refused because it is below 0x800.
        if ((extra == 2 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
            (extra == 3 && (code < 0x10000 || code > 0x10FFFF)))
            return false;
        i += extra + 1;
    }
    return non_ascii;
}

// Returns a pointer into command_line, which must not be null, at the first argument or at the
// terminator. Inside a quoted program name only the next quote ends it; backslashes have no
// effect.
const char* SkipProgramName(const char* command_line) {
    const char* p = command_line;
    if (*p == '"') {
        ++p;
        while (*p != '\0' && *p != '"') ++p;
        if (*p == '"') ++p;
    } else {
        while (*p != '\0' && *p != ' ' && *p != '\t') ++p;
    }
    while (*p == ' ' || *p == '\t') ++p;
    return p;
}

std::string HexText(std::uint64_t value, int digits, bool upper) {
    const char* symbols = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string text(static_cast<std::size_t>(digits), '0');
    // Fills from the right, so short values get leading zeros and higher digits that do not fit
    // are dropped: 0x1F gives "001f" with four digits and "f" with one.
    for (int i = digits - 1; i >= 0; --i, value >>= 4) text[static_cast<std::size_t>(i)] = symbols[value & 15];
    return text;
}

bool IsLowerHexText(const char* text, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i)
        if (!((text[i] >= '0' && text[i] <= '9') || (text[i] >= 'a' && text[i] <= 'f'))) return false;
    return length != 0;
}

namespace {

// Expects a code point already checked by the caller. U+1F600 becomes 0xF600 after the
// subtraction, then D83D and DE00.
void PutUtf16Char(char32_t c, std::u16string* out) {
    if (c < 0x10000) {
        out->push_back(static_cast<char16_t>(c));
    } else {
        c -= 0x10000;
        out->push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
        out->push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    }
}

}  // namespace

// On failure *out holds the characters decoded before the bad sequence, so use it only when the
// result is true.
bool Utf8ToUtf16(const std::string& in, std::u16string* out) {
    out->clear();
    for (std::size_t i = 0; i < in.size();) {
        const unsigned char c = static_cast<unsigned char>(in[i]);
        int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        // The last continuation byte must lie inside the text: a three-byte lead at index 0 of a
        // two-byte string fails because 0 + 2 >= 2.
        if (extra < 0 || i + static_cast<std::size_t>(extra) >= in.size() + (extra == 0 ? 1 : 0)) return false;
        // The shift leaves the lead byte's payload: mask 0x1F for two bytes, 0x0F for three, 0x07
        // for four.
        char32_t code = extra == 0 ? c : c & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) {
            const unsigned char cont = static_cast<unsigned char>(in[i + static_cast<std::size_t>(k)]);
            if ((cont & 0xC0) != 0x80) return false;
            code = (code << 6) | (cont & 0x3F);
        }
        // Overlong forms (C0 AF for '/', C0 80 for NUL) would let a byte
        // past every check made on the text; surrogates are no characters.
        static constexpr char32_t kShortest[4] = {0, 0x80, 0x800, 0x10000};
        if (code < kShortest[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        PutUtf16Char(code, out);
        i += static_cast<std::size_t>(extra) + 1;
    }
    return true;
}

std::string Utf16ToUtf8(const std::u16string& in) {
    std::string out;
    for (std::size_t i = 0; i < in.size(); ++i) {
        char32_t c = in[i];
        // Joins a surrogate pair and steps over its second unit: D83D DE00 gives 0x10000 + 0xF400
        // + 0x200 = 0x1F600, written below as F0 9F 98 80.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < in.size()) c = 0x10000 + ((c - 0xD800) << 10) + (in[++i] - 0xDC00);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

}  // namespace veltrix
