// Fuzz target: an archive container as the launcher and inspect read it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "archive/container.h"

using namespace veltrix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ContainerContents contents;
    std::string problem;
    if (ReadContainer(data, size, &contents, &problem) == ContainerStatus::Valid) {
        ContainerDigest(contents);
        for (const ContainerEntry& entry : contents.entries) ExtractionFolderName(entry.name, 1);
    }
    return 0;
}
