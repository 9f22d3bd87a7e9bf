/*
 * Holds text in plain buffers: a tail that gives up its oldest lines, a line splitter and a joiner
 * of console rows. LineAssembler works in a cycle: the reader fills free_space() up to
 * free_size(), then Commit passes on what is finished and slides the rest to the front.
 */
#include "capture/tail.h"

#include <cstring>
#include <string>

#include "shared/text.h"

namespace veltrix {

void AppendToTailText(TailText* tail, const char* text, std::int32_t length) {
    if (length > kTailCapacity) length = kTailCapacity;
    if (tail->length + length > kTailCapacity) {
        std::int32_t cut = -1;
        // Starting at length - 1 means the cut frees at least `length` characters: with 8000 held
        // and 500 coming, the search begins at 499, so at most 7500 stay.
        for (std::int32_t p = length > 0 ? length - 1 : 0; p < tail->length; ++p) {
            if (tail->text[p] == '\n') {
                cut = p;
                break;
            }
        }
        if (cut >= 0) {
            std::memmove(tail->text, tail->text + cut + 1, static_cast<std::size_t>(tail->length - cut - 1));
            tail->length -= cut + 1;
        } else {
            tail->length = 0;
        }
    }
    std::memcpy(tail->text + tail->length, text, static_cast<std::size_t>(length));
    tail->length += length;
    tail->text[tail->length] = '\0';
}

std::int32_t ExpandLineBreaks(const char* text, char* out, std::int32_t limit) {
    std::int32_t n = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == '\n') {
            // A pair is written whole or not at all; `out` needs limit + 1 bytes for the NUL.
            if (n + 2 > limit) break;
            out[n++] = '\r';
            out[n++] = '\n';
        } else {
            if (n + 1 > limit) break;
            out[n++] = *p;
        }
    }
    out[n] = '\0';
    return n;
}

void LineAssembler::Commit(std::int32_t count, const Sink& sink) {
    fill_ += count;
    std::int32_t i = 0;
    while (i < fill_) {
        if (buffer_[i] == '\n') {
            sink(buffer_, i + 1);
            std::memmove(buffer_, buffer_ + i + 1, static_cast<std::size_t>(fill_ - i - 1));
            fill_ -= i + 1;
            i = 0;
        } else {
            ++i;
        }
    }
    // A full buffer must be emptied even without a line end, or free_size() would stay 0 and no
    // read could add to it.
    if (fill_ == kSize) {
        sink(buffer_, kSize);
        fill_ = 0;
    }
}

void ConsoleTextCollector::AddRow(const char* characters, int width) {
    int end = width;
    while (end > 0 && characters[end - 1] == ' ') --end;
    if (end == 0) return;
    GrowString g{text_, length_, capacity_};
    if (length_ > 0) AppendToGrowString(&g, "\r\n");
    AppendToGrowString(&g, characters, end);
    text_ = g.text;
    length_ = g.length;
    capacity_ = g.capacity;
}

const char* ConsoleTextCollector::text() const { return text_ != nullptr ? text_ : ""; }

ConsoleTextCollector::~ConsoleTextCollector() {
    GrowString g{text_, length_, capacity_};
    FreeGrowString(&g);
}

}  // namespace veltrix
