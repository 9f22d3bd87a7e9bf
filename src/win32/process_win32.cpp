#include "win32/process.h"

namespace veltrix {

HINSTANCE ModuleInstance;
bool ConsoleSubsystem;
bool Win9xPlatform;
std::atomic<RunModeKind> RunMode{RunModeKind::Windowed};
char StartDirectory[kPathBytes];

}  // namespace veltrix
