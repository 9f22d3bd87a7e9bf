// Log files that roll: a file that a line would take past its size limit
// (or that was begun on another day, when rolling daily) is renamed
// <file>.<yyyyMMdd>.<n> and a new one begun; the newest rolled files are
// kept. Lines are never split: a file ends only between lines, and holds
// more than the limit only when one line alone is longer. Platform-free:
// the file operations are the caller's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace veltrix {

/// The rolled name of `file` for `day` (yyyyMMdd as a number) and the
/// day's `number` (1, 2, ...): "app.log.20261217.1".
std::string RolledName(const std::string& file, std::uint32_t day, std::uint32_t number);
/// The day and number of `name` when it is a rolled name of `base` (both
/// file names without folders; letter case ignored, as Windows does).
bool ParseRolledName(const std::string& base, const std::string& name, std::uint32_t* day, std::uint32_t* number);
/// The number the next roll of `base` on `day` takes among `names`.
std::uint32_t NextRollNumber(const std::string& base, const std::vector<std::string>& names, std::uint32_t day);
/// A file found beside the log, and whether this writer's account owns it.
struct FoundLog {
    std::string name;
    bool ours;
};
/// The rolled names of `base` among this account's own files in `found`
/// beyond the newest `keep` (newest: the latest day, then the highest
/// number): the ones to delete. Files of anyone else neither count nor go,
/// whatever their names say: a name planted with a future date can never
/// push out the real logs.
std::vector<std::string> RolledNamesToRemove(const std::string& base, const std::vector<FoundLog>& found,
                                             std::uint32_t keep);

/// What the writer of one log file does with the bytes its streams send.
class RollingLog {
public:
    /// The longest piece of a line held in memory before it is written.
    static constexpr std::size_t kPieceBytes = 1 << 20;
    /// After a roll fails, the next chances to roll that are let pass before
    /// it is tried again: 1, 2, 4, ... up to this many.
    static constexpr std::uint32_t kMostSkipped = 1024;
    /// The file operations, done by the platform's writer.
    struct Files {
        virtual ~Files() = default;
        /// Appends to the current file; false when the write failed.
        virtual bool Append(const char* data, std::size_t length) = 0;
        /// Renames the current file to its rolled name for `day` (the day of
        /// its last line), removes rolled files beyond the kept number and
        /// begins an empty file; false with `why` in words when it could not
        /// (the current file then takes the next lines).
        virtual bool Roll(std::uint32_t day, std::string* why) = 0;
        /// Today as yyyyMMdd.
        virtual std::uint32_t Today() = 0;
    };

    /// `limit`: bytes a file may hold (0: no limit). `daily`: also roll
    /// when the day changes. `size` and `day`: the current file's (the day
    /// of its last line), when it is appended to.
    RollingLog(Files* files, std::uint64_t limit, bool daily, std::uint64_t size, std::uint32_t day);

    /// Takes `length` bytes: every complete line goes to the file whole;
    /// an unfinished one waits, unless it is already longer than the limit.
    /// A line longer than the limit is cut at it, each part in a file of its
    /// own. While the file cannot be rolled (another program holds it
    /// without sharing its deletion), tries come ever more rarely, the file
    /// grows to twice the limit at most (later lines are dropped), and one
    /// line in it says why.
    /// The whole lines of one call that fit the current file go in one
    /// Append: a pipe's read of many lines costs one write.
    void Feed(const char* data, std::size_t length);
    /// Writes what waits (the last line without its end), at exit.
    void Flush();

    std::uint64_t size() const { return size_; }
    /// The most a file ever holds while it cannot be rolled.
    std::uint64_t cap() const { return limit_ == 0 ? ~std::uint64_t{0} : 2 * limit_; }

private:
    /// Appends `length` bytes unless they would take the file past cap().
    void Put(const char* data, std::size_t length);
    /// Writes `length` bytes of one line (`starts` when they begin it, `cut`
    /// when they are not all of it), rolling first when they would take the
    /// file past the limit.
    void Write(const char* data, std::size_t length, bool starts, bool cut);
    /// Writes `length` bytes of whole lines, as many at a time as the
    /// current file has room for.
    void WriteLines(const char* data, std::size_t length);
    /// Rolls when the day changed (daily) or `over` says the next write
    /// does not fit; the day of the next write is kept in `today_`.
    void RollIfDue(bool over);

    Files* files_;
    std::uint64_t limit_;
    bool daily_;
    std::uint64_t size_;
    std::uint32_t day_;          ///< of the current file's last line
    std::uint32_t today_;        ///< of the write under way
    std::string pending_;        ///< the unfinished line
    bool continuing_ = false;    ///< part of the current line is in the file already
    std::uint32_t skip_ = 0;     ///< chances to roll still to let pass
    std::uint32_t backoff_ = 0;  ///< what skip_ was set to after the last failed roll
    bool told_ = false;          ///< the file says why it is not rolled
};

}  // namespace veltrix
