// Fuzz target: an archive container, and an embedded runtime's image, as the
// launcher and inspect read them.
#include <cstddef>
#include <cstdint>
#include <string>

#include "archive/container.h"
#include "archive/runtime_image.h"

using namespace veltrix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ContainerContents contents;
    std::string problem;
    if (ReadContainer(data, size, &contents, &problem) == ContainerStatus::Valid) {
        ContainerDigest(contents);
        for (const ContainerEntry& entry : contents.entries) ExtractionFolderName(entry.name, 1);
    }
    RuntimeImage image;
    if (ReadRuntimeImage(data, size, &image, &problem)) {
        RuntimeFolders(image);
        MissingRuntimeFile(image, {});
        ReleaseValue(image.info, "JAVA_VERSION");
    }
    return 0;
}
