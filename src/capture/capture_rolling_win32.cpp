// The mode-1 files that roll: each written by its pipe's reader.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "capture/capture.h"
#include "capture/capture_state_win32.h"
#include "config/config.h"
#include "config/values.h"
#include "report/internal_errors.h"
#include "report/report.h"
#include "win32/paths.h"
#include "win32/process.h"
#include "win32/security.h"

namespace veltrix {

std::uint32_t DayNumber(const SYSTEMTIME& time) {
    return static_cast<std::uint32_t>(time.wYear) * 10000 + time.wMonth * 100u + time.wDay;
}

bool RollingFile::Open(const char* path, std::uint32_t keep) {
    char full[kPathBytes];
    char* name = nullptr;
    const DWORD length = GetFullPathNameA(path, sizeof full, full, &name);
    if (length == 0 || length >= sizeof full || name == nullptr) return false;
    path_ = full;
    folder_.assign(full, static_cast<std::size_t>(name - full));
    base_ = name;
    keep_ = keep;
    return Reopen();
}

bool RollingFile::Append(const char* data, std::size_t length) {
    while (length > 0) {
        DWORD written = 0;
        const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(length, 1u << 30));
        if (!WriteFile(file_.get(), data, piece, &written, nullptr) || written == 0) return false;
        data += written;
        length -= written;
    }
    return true;
}

bool RollingFile::Roll(std::uint32_t day, std::string* why) {
    file_.reset();
    std::vector<FoundLog> found = FilesBeside();
    std::vector<std::string> names;
    for (const FoundLog& file : found) names.push_back(file.name);
    const std::string rolled = RolledName(base_, day, NextRollNumber(base_, names, day));
    // Never over another file: the number is past every one there.
    const bool moved = MoveFileExA(path_.c_str(), (folder_ + rolled).c_str(), 0) != 0;
    if (moved) {
        found.push_back({rolled, true});
        for (const std::string& old : RolledNamesToRemove(base_, found, keep_)) DeleteFileA((folder_ + old).c_str());
    } else {
        *why = SystemErrorText(GetLastError());
    }
    // A file someone holds without sharing its deletion stays the one
    // written to until a later roll succeeds.
    Reopen();
    return moved;
}

std::uint32_t RollingFile::Today() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    return DayNumber(now);
}

bool RollingFile::Reopen() {
    // Shared for deletion too: a reader of the log never stops a roll.
    file_.reset(CreateFileA(path_.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file_) return false;
    LARGE_INTEGER size = {};
    FILETIME written = {}, local = {};
    SYSTEMTIME time = {};
    size_ = GetFileSizeEx(file_.get(), &size) ? static_cast<std::uint64_t>(size.QuadPart) : 0;
    day_ = size_ != 0 && GetFileTime(file_.get(), nullptr, nullptr, &written) &&
                   FileTimeToLocalFileTime(&written, &local) && FileTimeToSystemTime(&local, &time)
               ? DayNumber(time)
               : Today();
    return true;
}

std::vector<FoundLog> RollingFile::FilesBeside() const {
    std::vector<FoundLog> files;
    WIN32_FIND_DATAA found;
    const FindCloser find(FindFirstFileA((path_ + ".*").c_str(), &found));
    if (!find) return files;
    do
        files.push_back({found.cFileName, (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 &&
                                              OwnedByThisAccount((folder_ + found.cFileName).c_str())});
    while (FindNextFileA(find.get(), &found));
    return files;
}

/// StdoutMode or StderrMode 1 with LogMaxSize or LogDaily: a pipe for each
/// file (one when both streams name the same file), whose reader writes the
/// lines to the file and rolls it; Java writes to the pipe instead of the
/// file. The GUI stub makes the pipe the runtime's standard handle, so the
/// runtime's own messages reach the file as well. False after a report.
bool OpenRollingFiles() {
    // A size the packer would refuse rolls nothing by size.
    const std::uint64_t limit = ParseByteSize(Config.LogMaxSize).value;
    if (limit == 0 && !Config.LogDaily) return true;
    const char* files[2] = {Config.StdoutMode == 1 ? Config.StdoutFile : nullptr,
                            Config.StderrMode == 1 ? Config.StderrFile : nullptr};
    for (int i = 0; i < 2; ++i) {
        if (files[i] == nullptr) continue;
        if (i == 1 && files[0] != nullptr && lstrcmpiA(files[0], files[1]) == 0) {
            Capture.own_standard[2] = Capture.own_standard[1];  // one file, one rotator
            continue;
        }
        PipeCapture* capture = &Capture.pipes[kRollingCapture + i];
        auto* rolling = new RollingCapture;
        if (!rolling->file.Open(files[i], static_cast<std::uint32_t>(Config.LogKeep))) {
            ShowError(Config.MsgNewObject, "java/io/FileOutputStream");
            return false;
        }
        rolling->log = RollingLog(&rolling->file, limit, Config.LogDaily, rolling->file.size(), rolling->file.day());
        capture->rolling = rolling;
        if (!OpenCapturePipe(capture, i == 0 ? ".log1" : ".log2")) return false;
        if (!ConsoleSubsystem) {
            HANDLE client = CreateFileA(capture->name, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
            if (client == INVALID_HANDLE_VALUE) {
                ShowErrorWithReason(kInternalError14);
                return false;
            }
            Capture.own_standard[1 + i] = client;
        }
        if (!StartCaptureReader(capture)) return false;
    }
    return true;
}

}  // namespace veltrix
