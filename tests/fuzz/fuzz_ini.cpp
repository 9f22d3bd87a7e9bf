// Fuzz target: a packer config file's text, read and checked as pack does.
#include <cstddef>
#include <cstdint>
#include <string>

#include "pack_config.h"

using namespace veltrix::packer;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    PackConfig config;
    std::string error;
    ReadPackConfig("fuzz.ini", text, &config, &error);
    return 0;
}
