#include <windows.h>

#include <cstdlib>
#include <cstring>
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
    if (ArchivesExtracted.place.load() == ExtractionPlace::Machine) arguments += std::string(" ") + kMachineWord;
    StartOwnCopy(arguments);
}

bool OwnExtractionFolder(ExtractionPlace place, ContainerContents* contents, std::string* directory) {
    char* access_message = LoadConfigText(id::MsgFileAccess);
    char* main_class_text = LoadConfigText(id::MainClass);
    std::uint64_t digest = 0;
    const bool found = LoadOwnContainer(contents, access_message, &digest) == ContainerStatus::Valid &&
                       ExtractionDirectoryPath(main_class_text, digest, place, access_message, directory);
    std::free(main_class_text);
    std::free(access_message);
    return found;
}

bool PlaceFromWord(const char* word, ExtractionPlace* place) {
    if (std::strcmp(word, kMachineWord) == 0 || std::strcmp(word, kUserWord) == 0) {
        *place = std::strcmp(word, kMachineWord) == 0 ? ExtractionPlace::Machine : ExtractionPlace::User;
        return true;
    }
    return false;
}

void RemoveExtractedArchives(std::uint32_t parent_id, ExtractionPlace place) {
    {
        HandleCloser parent(OpenProcess(SYNCHRONIZE, FALSE, parent_id));
        if (parent) WaitForSingleObject(parent.get(), 5000);
    }
    ContainerContents contents;
    std::string directory;
    // Held alone, or not at all: every launcher using the folder holds
    // it, and while one does, nothing of it is deleted (a launch within
    // moments of our parent's end has found its jars up to date, and its
    // JVM opens them only as it loads their classes). Deleting through a
    // link put in the folder's place would delete files of the same
    // names wherever it leads.
    if (!OwnExtractionFolder(place, &contents, &directory)) return;
    FileCloser held(HoldFolder(directory.c_str(), true));
    if (!held || TestHeldFolder(held.get(), directory.c_str()) != FolderTrust::Private) return;
    for (const ContainerEntry& entry : contents.entries) {
        const std::string path = directory + "\\" + entry.name;
        if (PathFits(path.c_str())) DeleteFileA(path.c_str());
    }
    held.reset();
    RemoveDirectoryA(directory.c_str());
}

}  // namespace veltrix
