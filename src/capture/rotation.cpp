#include "capture/rotation.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace veltrix {

namespace {

bool SameLetters(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

/// The decimal number `text` spells (digits only, at most nine), or false.
bool ReadNumber(const std::string& text, std::uint32_t* value) {
    if (text.empty() || text.size() > 9) return false;
    std::uint32_t number = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        number = number * 10 + static_cast<std::uint32_t>(c - '0');
    }
    *value = number;
    return true;
}

}  // namespace

std::string RolledName(const std::string& file, std::uint32_t day, std::uint32_t number) {
    return file + "." + std::to_string(day) + "." + std::to_string(number);
}

bool ParseRolledName(const std::string& base, const std::string& name, std::uint32_t* day, std::uint32_t* number) {
    // base + "." + 8 digits + "." + digits
    if (name.size() < base.size() + 11 || !SameLetters(name.substr(0, base.size()), base)) return false;
    const std::string rest = name.substr(base.size());
    if (rest[0] != '.' || rest[9] != '.') return false;
    return rest.size() > 10 && ReadNumber(rest.substr(1, 8), day) && ReadNumber(rest.substr(10), number) &&
           *day >= 10000101;
}

std::uint32_t NextRollNumber(const std::string& base, const std::vector<std::string>& names, std::uint32_t day) {
    std::uint32_t next = 1;
    for (const std::string& name : names) {
        std::uint32_t rolled_day = 0, number = 0;
        if (ParseRolledName(base, name, &rolled_day, &number) && rolled_day == day) next = std::max(next, number + 1);
    }
    return next;
}

std::vector<std::string> RolledNamesToRemove(const std::string& base, const std::vector<FoundLog>& found,
                                             std::uint32_t keep) {
    std::vector<std::string> names;
    for (const FoundLog& file : found)
        if (file.ours) names.push_back(file.name);
    // Each rolled name by its day and number, newest first. The C library's
    // qsort keeps a sorting template out of the launcher.
    struct Rolled {
        std::uint64_t order;  // day, then number
        std::size_t index;    // in names
    };
    std::vector<Rolled> rolled;
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::uint32_t day = 0, number = 0;
        if (ParseRolledName(base, names[i], &day, &number))
            rolled.push_back({static_cast<std::uint64_t>(day) << 32 | number, i});
    }
    std::qsort(rolled.data(), rolled.size(), sizeof(Rolled), [](const void* a, const void* b) {
        const std::uint64_t x = static_cast<const Rolled*>(a)->order, y = static_cast<const Rolled*>(b)->order;
        return x > y ? -1 : x < y ? 1 : 0;
    });
    std::vector<std::string> remove;
    for (std::size_t i = keep; i < rolled.size(); ++i) remove.push_back(names[rolled[i].index]);
    return remove;
}

RollingLog::RollingLog(Files* files, std::uint64_t limit, bool daily, std::uint64_t size, std::uint32_t day)
    : files_(files), limit_(limit), daily_(daily), size_(size), day_(day), today_(day) {}

void RollingLog::RollIfDue(bool over) {
    today_ = files_->Today();
    if (size_ == 0 || !(over || (daily_ && today_ != day_))) return;
    if (skip_ > 0) {
        --skip_;
        return;
    }
    std::string why;
    if (files_->Roll(day_, &why)) {
        size_ = 0;
        backoff_ = 0;
        told_ = false;
        return;
    }
    backoff_ = backoff_ == 0 ? 1 : std::min(2 * backoff_, kMostSkipped);
    skip_ = backoff_;
    if (told_) return;
    told_ = true;
    const std::string note =
        "[veltrix] this log cannot be rolled (" + why + "); it is written on" +
        (limit_ != 0 ? " up to " + std::to_string(cap()) + " bytes, then lines are dropped," : "") +
        " until it can be\n";
    Put(note.data(), note.size());
}

void RollingLog::Put(const char* data, std::size_t length) {
    if (size_ > cap() || length > cap() - size_) return;
    if (files_->Append(data, length)) {
        size_ += length;
        day_ = today_;
    }
}

void RollingLog::Write(const char* data, std::size_t length, bool starts, bool cut) {
    // A line cut into pieces may be longer than the file has room for: it
    // begins a file of its own.
    if (starts) RollIfDue(limit_ != 0 && (cut || size_ + length > limit_));
    if (limit_ == 0 || (starts && !cut && length <= limit_)) {
        Put(data, length);
        return;
    }
    // A line longer than the limit is cut at it.
    while (length > 0) {
        if (size_ >= limit_) RollIfDue(true);
        const std::size_t part =
            size_ < limit_ ? static_cast<std::size_t>(std::min<std::uint64_t>(length, limit_ - size_)) : length;
        Put(data, part);
        data += part;
        length -= part;
    }
}

void RollingLog::WriteLines(const char* data, std::size_t length) {
    while (length > 0) {
        // The longest run of whole lines the current file has room for.
        const auto run_within = [&](std::uint64_t room) -> std::size_t {
            if (limit_ == 0 || room >= length) return length;
            for (std::size_t end = static_cast<std::size_t>(room); end > 0; --end)
                if (data[end - 1] == '\n') return end;
            return 0;
        };
        std::size_t run = run_within(size_ < limit_ ? limit_ - size_ : 0);
        RollIfDue(run == 0);
        if (size_ == 0) run = run_within(limit_);
        if (run == 0) {
            // One line: whole when it fits the limit (the file could not be
            // rolled), else cut at the limit.
            run = static_cast<std::size_t>(static_cast<const char*>(std::memchr(data, '\n', length)) - data) + 1;
            if (run > limit_) {
                Write(data, run, false, false);
                data += run;
                length -= run;
                continue;
            }
        }
        Put(data, run);
        data += run;
        length -= run;
    }
}

void RollingLog::Feed(const char* data, std::size_t length) {
    for (std::size_t at = 0; at < length;) {
        if (pending_.empty() && !continuing_) {
            // Whole lines straight from the caller's buffer.
            std::size_t whole = length;
            while (whole > at && data[whole - 1] != '\n') --whole;
            if (whole > at) {
                WriteLines(data + at, whole - at);
                at = whole;
                continue;
            }
        }
        const char* end = static_cast<const char*>(std::memchr(data + at, '\n', length - at));
        const std::size_t piece = end != nullptr ? static_cast<std::size_t>(end - (data + at)) + 1 : length - at;
        pending_.append(data + at, piece);
        at += piece;
        const bool complete = pending_.back() == '\n';
        // A long line is written in pieces of at most kPieceBytes, so that
        // memory stays bounded; it begins a file of its own.
        if (complete || pending_.size() >= std::min<std::uint64_t>(limit_ != 0 ? limit_ : kPieceBytes, kPieceBytes)) {
            Write(pending_.data(), pending_.size(), !continuing_, !complete);
            continuing_ = !complete;
            pending_.clear();
        }
    }
}

void RollingLog::Flush() {
    if (pending_.empty()) return;
    Write(pending_.data(), pending_.size(), !continuing_, false);
    continuing_ = false;
    pending_.clear();
}

}  // namespace veltrix
