// Fuzz target: a stub or launcher as pack and inspect read it (its
// signature too), and the launcher pack would write from it (headers,
// resource tree, checksum).
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "launcher_resources.h"
#include "pe_image.h"
#include "resource_tree.h"
#include "signature.h"

using namespace veltrix::packer;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ReadSignature(ByteView(data, size));
    PeImage image;
    std::string error;
    if (!image.Load(Bytes(data, data + size), &error)) return 0;
    ReadSignature(image.CertificateTable());
    image.machine();
    image.subsystem();
    std::uint32_t rva = 0;
    const ByteView section = image.ResourceBytes(&rva);
    ResourceTree tree;
    if (section.empty() || !tree.Parse(section, rva, &error)) return 0;
    LooksLikeLauncher(tree);
    GetString(tree, 1040);
    SetString(&tree, 1040, u"-Xmx1g");
    const ResourceSection resources = tree.Layout(image.ResourceRva());
    PeOutput output;
    if (!image.WithResources(resources, &output, &error)) return 0;
    std::ostringstream written;
    output.Write(written);
    return 0;
}
