#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "archive/archive.h"
#include "archive/container_win32.h"
#include "config/config.h"
#include "shared/layout.h"
#include "win32/handles.h"

namespace veltrix {

void StartCleanupChild() {
    char path[MAX_PATH + 1];
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return;
    char command[MAX_PATH + 64];
    std::snprintf(command, sizeof command, "\"%s\" %s %lu", path, kCleanupSwitch,
                  static_cast<unsigned long>(GetCurrentProcessId()));
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (CreateProcessA(path, command, nullptr, nullptr, TRUE,
                       CREATE_NO_WINDOW | CREATE_DEFAULT_ERROR_MODE | DETACHED_PROCESS, nullptr, nullptr, &startup,
                       &process)) {
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
}

void RemoveExtractedArchives(std::uint32_t parent_id) {
    {
        HandleCloser parent(OpenProcess(SYNCHRONIZE, FALSE, parent_id));
        if (parent) WaitForSingleObject(parent.get(), 5000);
    }
    char* access_message = LoadConfigText(id::MsgFileAccess);
    ContainerContents contents;
    if (LoadOwnContainer(&contents, access_message) == ContainerStatus::Valid) {
        char* main_class_text = LoadConfigText(id::MainClass);
        std::string directory;
        if (ExtractionDirectoryPath(main_class_text, access_message, &directory)) {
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
