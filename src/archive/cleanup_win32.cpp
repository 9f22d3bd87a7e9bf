#include <windows.h>

#include <cstdlib>
#include <string>

#include "archive/archive.h"
#include "archive/container_win32.h"
#include "config/config.h"
#include "shared/layout.h"
#include "win32/handles.h"
#include "win32/paths.h"
#include "win32/process.h"
#include "win32/security.h"

namespace veltrix {

void StartCleanupChild() {
    // The child runs on its own; we keep no hold on it.
    std::string arguments = std::string(kCleanupSwitch) + " " + std::to_string(GetCurrentProcessId());
    if (ArchivePlace == ExtractionPlace::Machine) arguments += std::string(" ") + kMachineWord;
    StartOwnCopy(arguments);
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
        // Held alone, or not at all: every launcher using the folder holds
        // it, and while one does, nothing of it is deleted (a launch within
        // moments of our parent's end has found its jars up to date, and its
        // JVM opens them only as it loads their classes). Deleting through a
        // link put in the folder's place would delete files of the same
        // names wherever it leads.
        if (ExtractionDirectoryPath(main_class_text, digest, place, access_message, &directory)) {
            FileCloser held(HoldFolder(directory.c_str(), true));
            if (held && TestHeldFolder(held.get(), directory.c_str()) == FolderTrust::Private) {
                for (const ContainerEntry& entry : contents.entries) {
                    std::string path;
                    if (ArchivePath(directory, entry.name, access_message, &path)) DeleteFileA(path.c_str());
                }
                held.reset();
                RemoveDirectoryA(directory.c_str());
            }
        }
        std::free(main_class_text);
    }
    std::free(access_message);
}

}  // namespace veltrix
