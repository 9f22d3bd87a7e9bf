// The plain stubs carry no runtime decoder: an embedded runtime is never
// there for them (the packer puts one only into a runtime stub).
#include "archive/runtime.h"

namespace veltrix {

RuntimeOutcome PrepareEmbeddedRuntime(ExtractionPlace, const char*, UnpackProgress*, std::string*, std::string*, bool) {
    return RuntimeOutcome::Absent;
}

bool PrepareServiceRuntimeFolder() { return true; }

}  // namespace veltrix
