// What the packer needs of the operating system, one file per platform:
// file facts, its own folder, path syntax and the final rename. Paths are
// UTF-8 text on both (the Windows packer runs with UTF-8 as its code page).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace veltrix::packer {

struct FileFacts {
    bool regular = false;  ///< a plain file (not a folder, device or pipe)
    bool directory = false;
    std::uint64_t size = 0;
    std::uint64_t filetime = 0;  ///< last write, in Windows FILETIME ticks (100 ns since 1601)
    std::uint64_t changed = 0;   ///< last change of content or metadata, which no one can set back
    bool read_only = false;      ///< its owner may not write it (a read-only file on Windows)
    /// Which file it is, whatever path names it: two names of one file
    /// (a link, "sub/../x") give the same pair.
    std::uint64_t volume = 0, index = 0;
};

/// The program's arguments as UTF-8 text (on Windows from the wide command
/// line: the narrow one cannot be trusted with every character).
std::vector<std::string> CommandLineArguments(int argc, char** argv);
/// Facts about `path`; false when it does not exist or cannot be examined.
bool StatFile(const std::string& path, FileFacts* facts);
/// The files a folder or a wildcard pattern ("lib/*.jar") names, sorted by
/// name: every "*.jar" of a folder, every file a pattern matches (only its
/// last part may hold '*' and '?').
std::vector<std::string> ListArchives(const std::string& folder_or_pattern);
/// The whole file mapped read-only: `*data` and `*size` stay valid while the
/// result lives. Null on failure (LastFailureWords says why). Only the
/// pages read take memory, so a large launcher is inspected in little.
std::shared_ptr<const void> MapFile(const std::string& path, const std::uint8_t** data, std::size_t* size);
/// Why the last StatFile (or open) failed, in a few words: "no such file",
/// "no such folder", "permission denied".
std::string LastFailureWords();
/// Until KeepOnInterrupt, an interrupt (Ctrl+C, SIGTERM; SIGBUS from a
/// mapped input cut short) deletes `path`
/// (the half-written output) before the process ends.
void RemoveOnInterrupt(const std::string& path);
void KeepOnInterrupt();
/// The folder the packer's own executable is in (the stubs lie beside it).
std::string DirectoryOfSelf();
/// Runs `work` on every core at once (at most 8 threads, the calling thread
/// among them) and returns when all have returned.
void RunOnAllCores(const std::function<void()>& work);
/// This process's id, to name a temporary file.
unsigned long ProcessId();
/// True for a character that separates folders in a path here.
bool IsPathSeparator(char c);
/// True when `path` does not depend on the current folder.
bool IsAbsolutePath(const std::string& path);
/// Creates `path` as a new file for writing, never opening one that exists
/// and never following a link at that name (another user of a shared folder
/// may have put one there): a descriptor, or -1 (LastFailureWords says
/// why). It gets the mode a new file gets here (the umask's), executable
/// where it is readable, where that means something.
int CreateNewFile(const std::string& path);
/// Makes `path` (and the folders above it) when it is missing, as a folder
/// only this user may use (0700), and checks the one found: a plain folder
/// (no link), this user's, that nobody else may write, in a folder where
/// nobody else may rename it. False with `why` in a few words. On Windows
/// the user's own application data folder is private already: it is made,
/// and must not be a link.
bool MakePrivateFolder(const std::string& path, std::string* why);
/// Moves `from` over `to` in one step, replacing `to`. False on failure.
bool MoveOver(const std::string& from, const std::string& to);

/// A file below a folder: its name there in Windows form ("bin\\java.exe")
/// and its path here.
struct FolderFile {
    std::string name, path;
};
/// Every file below the folder `root`, in no set order. A link to a file is
/// followed when what it leads to lies inside `root`; any other link, and
/// anything neither a file nor a folder, makes it false with `error` (one
/// line naming it).
bool ListFolderFiles(const std::string& root, std::vector<FolderFile>* files, std::string* error);
/// Makes the folder `path` and those above it that are missing.
void MakeFolders(const std::string& path);

/// Where the last part of `path` (its file name) begins: just after the last
/// separator, or 0.
inline std::size_t FileNameStart(const std::string& path) {
    std::size_t at = path.size();
    while (at > 0 && !IsPathSeparator(path[at - 1])) --at;
    return at;
}

}  // namespace veltrix::packer
