// The plain stubs' search method for the embedded runtime: they carry none.
#include "jvm/jvm.h"

namespace veltrix {

int PrepareRuntimeForSearch(const LauncherConfig&, std::string*, std::string*, const ExtractionPlace*) { return 0; }

}  // namespace veltrix
