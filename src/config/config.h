// The launcher's configuration, read once from the executable's string table
// (and the optional INI file) and never freed.
#pragma once

#include <cstdint>

#include "shared/keys.h"

namespace veltrix {

// One field per [Launcher] key, named after it, typed by its kind: texts
// (never null once loaded; empty when the id has no text), flags, numbers.
// A Java release keeps its text too (NameText) for reports. Texts are const:
// what was packed is never cut or overwritten on its way.
#define VX_FIELD_Text(Name) const char* Name;
#define VX_FIELD_Switch(Name) const char* Name;
#define VX_FIELD_PathList(Name) const char* Name;
#define VX_FIELD_ServiceName(Name) const char* Name;
#define VX_FIELD_SearchOrder(Name) const char* Name;
#define VX_FIELD_Message(Name) const char* Name;    // a format with at most one "%s"
#define VX_FIELD_ClassName(Name) const char* Name;  // as stored (scrambled)
#define VX_FIELD_StartType(Name) const char* Name;
#define VX_FIELD_Account(Name) const char* Name;
#define VX_FIELD_FinalAction(Name) const char* Name;
#define VX_FIELD_ByteSize(Name) const char* Name;  // decimal bytes
#define VX_FIELD_Flag(Name) bool Name;
#define VX_FIELD_Integer(Name) std::int32_t Name;
#define VX_FIELD_JavaRelease(Name) \
    const char* Name##Text;        \
    std::uint32_t Name;
#define VX_FIELD_Launcher(Name, kind) VX_FIELD_##kind(Name)
#define VX_FIELD_Package(Name, kind)
#define VX_FIELD(section, id, Name, kind, ...) VX_FIELD_##section(Name, kind)
struct LauncherConfig {
    VELTRIX_KEYS(VX_FIELD)
};
#undef VX_FIELD

/// The configuration as LoadConfiguration read it: what was packed, with
/// the INI file's override. Nothing changes it afterwards. Start-up hands
/// LoadConfiguration's answer down as a parameter; this name is for the
/// code that has none to receive it: the JVM's hooks, the service's control
/// handler and stop thread, the pipe readers, and the reports deep inside
/// (each message is one of its texts).
extern const LauncherConfig& Config;
/// The unscrambled class name with '/' separators (JNI name, mutex name).
extern const char* MainClassName;

/// Priority class values indexed by PriorityClass (0 to 5).
inline constexpr std::uint32_t kPriorityClasses[6] = {256, 128, 32768, 32, 16384, 64};

/// Reads the configuration (Config) and MainClassName, applies
/// PriorityClass and the INI override. Never fails and reports nothing.
/// Called once, first.
const LauncherConfig& LoadConfiguration();

/// The text of `id` in the executable's own string table as a new heap text
/// (free with std::free); the empty text when the id has none.
char* LoadConfigText(int id);

}  // namespace veltrix
