#include <windows.h>

#include <cstdlib>
#include <string>

#include "archive/archive.h"
#include "archive/container_win32.h"
#include "config/config.h"
#include "shared/layout.h"
#include "win32/handles.h"
#include "win32/paths.h"
#include "win32/security.h"

namespace veltrix {

void StartCleanupChild() {
    char path[kPathBytes];
    const DWORD length = GetModuleFileNameA(nullptr, path, kPathBytes);
    if (length == 0 || length >= kPathBytes - 1) return;
    std::string command =
        "\"" + std::string(path) + "\" " + kCleanupSwitch + " " + std::to_string(GetCurrentProcessId());
    if (ArchivePlace == ExtractionPlace::Machine) command += std::string(" ") + kMachineWord;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (CreateProcessA(path, &command[0], nullptr, nullptr, FALSE,  // it needs none of our handles
                       CREATE_NO_WINDOW | CREATE_DEFAULT_ERROR_MODE | DETACHED_PROCESS, nullptr, nullptr, &startup,
                       &process)) {
        // The child runs on its own; we keep no hold on it.
        const HandleCloser thread(process.hThread), child(process.hProcess);
    }
}

void RemoveExtractedArchives(std::uint32_t parent_id, ExtractionPlace place) {
    {
        HandleCloser parent(OpenProcess(SYNCHRONIZE, FALSE, parent_id));
        if (parent) WaitForSingleObject(parent.get(), 5000);
    }
    char* access_message = LoadConfigText(id::MsgFileAccess);
    ContainerContents contents;
    std::uint64_t digest = 0;
    if (LoadOwnContainer(&contents, access_message, &digest) == ContainerStatus::Valid) {
        char* main_class_text = LoadConfigText(id::MainClass);
        std::string directory;
        // Deleting through a link put in the folder's place would delete
        // files of the same names wherever it leads.
        if (ExtractionDirectoryPath(main_class_text, digest, place, access_message, &directory) &&
            TestFolderTrust(directory.c_str()) == FolderTrust::Private) {
            for (const ContainerEntry& entry : contents.entries) {
                std::string path;
                if (ArchivePath(directory, entry.name, access_message, &path)) DeleteFileA(path.c_str());
            }
            RemoveDirectoryA(directory.c_str());
        }
        std::free(main_class_text);
    }
    std::free(access_message);
}

}  // namespace veltrix
