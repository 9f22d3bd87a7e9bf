// The runtime stubs' search method for the embedded runtime: unpacked into
// the user's cache (a service's into the machine's), with progress shown.
#include "archive/runtime.h"
#include "config/config.h"
#include "jvm/jvm.h"
#include "ui/progress.h"
#include "win32/process.h"

namespace veltrix {

int PrepareRuntimeForSearch(const LauncherConfig& config, std::string* folder, std::string* why,
                            const ExtractionPlace* check_only) {
    // A service shows nothing; a user sees progress on a slow first start.
    const bool service = RunMode.load() == RunModeKind::Service;
    const ExtractionPlace place = check_only != nullptr ? *check_only
                                  : service             ? ExtractionPlace::Machine
                                                        : ExtractionPlace::User;
    ProgressDisplay progress(config.AppId[0] != '\0' ? config.AppId : "This application");
    const bool quiet = service || check_only != nullptr;
    const RuntimeOutcome outcome =
        PrepareEmbeddedRuntime(place, config.AppId, quiet ? nullptr : &progress, folder, why, check_only != nullptr);
    return outcome == RuntimeOutcome::Ready ? 1 : outcome == RuntimeOutcome::Absent ? 0 : -1;
}

}  // namespace veltrix
