/*
 * Reads the archive container out of the running executable's own resources and builds the paths
 * its archives are unpacked to; it creates no folder or file. LoadOwnContainer has to run first,
 * because the digest it yields is an input of ExtractionDirectoryPath, whose result is then the
 * directory given to ArchivePath. Where no failed system call has left a reason behind, the path
 * builders set the thread's last error themselves just before they report.
 */
#include "archive/container_win32.h"

#include <windows.h>
#include <shlobj.h>

#include "shared/layout.h"
#include "report/report.h"
#include "win32/late_bound.h"
#include "win32/paths.h"

namespace veltrix {

// `size` is written only once the resource is found, so callers start it at 0. The result points
// into the loaded executable itself: it is not freed and stays valid as long as the module is
// loaded.
const void* OwnData(int id, DWORD* size) {
    HMODULE module = GetModuleHandleA(nullptr);
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(10));
    if (found == nullptr) return nullptr;
    *size = SizeofResource(module, found);
    HGLOBAL loaded = LoadResource(module, found);
    return loaded != nullptr ? LockResource(loaded) : nullptr;
}

ContainerStatus LoadOwnContainer(ContainerContents* contents, const char* access_message,
                                 std::uint64_t* folder_digest) {
    *contents = ContainerContents{};
    *folder_digest = 0;
    DWORD size = 0;
    const void* data = OwnData(kArchiveContainerId, &size);
    // A resource of one byte or none counts as no container and raises no report, unlike a
    // malformed one.
    if (data == nullptr || size <= 1) return ContainerStatus::Absent;
    std::string problem;
    const ContainerStatus status = ReadContainer(data, size, contents, &problem);
    if (status == ContainerStatus::Malformed) ShowError(access_message, ("embedded archives: " + problem).c_str());
    DWORD stored_size = 0;
    const void* stored = OwnData(kContentDigestId, &stored_size);
    // Without a stored digest, FolderDigest gets null and a length of 0. For any status but Valid
    // the caller's digest stays 0.
    if (status == ContainerStatus::Valid) *folder_digest = FolderDigest(*contents, stored, stored_size);
    return status;
}

bool VeltrixShellFolder(int csidl, std::string* folder) {
    using GetFolderPathFn = HRESULT(WINAPI*)(HWND, int, HANDLE, DWORD, LPSTR);
    const auto get_folder = LookUpFunction<GetFolderPathFn>("SHELL32.DLL", "SHGetFolderPathA");
    char base[kPathBytes];
    // Only S_OK passes; S_FALSE, though a success code, is turned down too.
    if (get_folder == nullptr || get_folder(nullptr, csidl, nullptr, 0, base) != S_OK || !PathFits(base)) return false;
    *folder = base;
    if (folder->back() != '\\') *folder += '\\';
    *folder += "Veltrix";
    return true;
}

namespace {

/// "<common application data>\Veltrix"; false after a report.
bool MachineFolderPath(const char* access_message, std::string* folder) {
    // From the shell: a service's environment need not name it.
    if (VeltrixShellFolder(CSIDL_COMMON_APPDATA, folder)) return true;
    SetLastError(ERROR_PATH_NOT_FOUND);
    ShowErrorWithReason(access_message, "CSIDL_COMMON_APPDATA");
    return false;
}

}  // namespace

bool ExtractionDirectoryPath(const char* main_class_text, std::uint64_t digest, ExtractionPlace place,
                             const char* access_message, std::string* directory) {
    std::string base;
    if (place == ExtractionPlace::Machine) {
        if (!MachineFolderPath(access_message, &base)) return false;
        base += '\\';
    } else {
        char temp[kPathBytes];
        const DWORD length = GetTempPathA(sizeof temp, temp);
        // GetTempPathA returns 0 when it fails, with the last error set, but the size it needs
        // when the buffer is too short. Only the second case needs an error code supplied here.
        if (length == 0 || length >= sizeof temp) {
            if (length != 0) SetLastError(ERROR_BUFFER_OVERFLOW);
            ShowErrorWithReason(access_message, "TEMP_PATH");
            return false;
        }
        // This path already ends in a backslash, so none is added as for the machine folder.
        base = temp;
    }
    // `directory` is filled before the checks because their reports name it, so after false it may
    // hold a refused path.
    const std::string folder = ExtractionFolderName(main_class_text, digest);
    *directory = base + folder;
    // The MainClass text names one directory below the temporary directory;
    // a text that would lead elsewhere (or to the temporary directory itself)
    // is refused rather than written to or deleted from.
    if (!IsPlainArchiveName(main_class_text, nullptr) || !IsPlainArchiveName(folder, nullptr)) {
        SetLastError(ERROR_INVALID_NAME);
        ShowErrorWithReason(access_message, directory->c_str());
        return false;
    }
    if (!PathFits(directory->c_str())) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        ShowErrorWithReason(access_message, directory->c_str());
        return false;
    }
    return true;
}

bool ArchivePath(const std::string& directory, const std::string& name, const char* message, std::string* path) {
    *path = directory + "\\" + name;
    if (PathFits(path->c_str())) return true;
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    ShowErrorWithReason(message, path->c_str());
    return false;
}

}  // namespace veltrix
