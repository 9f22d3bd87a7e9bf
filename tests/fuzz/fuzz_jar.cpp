// Fuzz target: an archive as the packer looks into it (central directory,
// manifest, Main-Class).
#include <cstddef>
#include <cstdint>

#include "zip_reader.h"

using namespace veltrix::packer;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    JarFacts facts;
    ReadJar(data, size, &facts);
    return 0;
}
