#include <windows.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "config/config.h"
#include "shared/text.h"
#include "config/values.h"
#include "shared/keys.h"
#include "shared/scramble.h"
#include "win32/paths.h"
#include "win32/security.h"

namespace veltrix {

namespace {
/// Written only here, by LoadConfiguration; read everywhere through Config.
LauncherConfig Loaded;
}  // namespace

const LauncherConfig& Config = Loaded;
const char* MainClassName;

char* LoadConfigText(int id) {
    int size = 1024;
    char* buffer = nullptr;
    for (;;) {
        char* grown = static_cast<char*>(std::realloc(buffer, static_cast<std::size_t>(size)));
        if (grown == nullptr) OutOfMemory();
        buffer = grown;
        buffer[0] = '\0';
        const int copied = LoadStringA(GetModuleHandleA(nullptr), static_cast<UINT>(id), buffer, size);
        // In UTF-8 one character takes up to four bytes and a character that
        // does not fit is left out whole, so a cut text can end up to three
        // bytes short of the limit: only more room than that proves it whole.
        if (copied < size - 4) break;
        size += 1024;  // the text may have been cut: read again with more room
    }
    char* text = DuplicateText(buffer);
    std::free(buffer);
    return text;
}

namespace {

bool LoadFlag(int id) {
    char* text = LoadConfigText(id);
    const bool value = ParseFlag(text);
    std::free(text);
    return value;
}

std::int32_t LoadInteger(int id) {
    char* text = LoadConfigText(id);
    const std::int32_t value = ParseInteger(text);
    std::free(text);
    return value;
}

/// Reads one key of the INI section; replaces `*target` when the value is
/// not empty. The value is read whole: a read that fills the buffer (the
/// system then returns its size minus one, or a few bytes short of it when
/// a UTF-8 character did not fit) is made again with more room.
void OverrideFromIni(const char* path, const char* key, const char** target) {
    std::vector<char> value(1024);
    for (;;) {
        const DWORD length = GetPrivateProfileStringA("Application Configuration", key, "", value.data(),
                                                      static_cast<DWORD>(value.size()), path);
        if (length + 4 < value.size()) {
            if (length != 0) *target = DuplicateText(value.data());
            return;
        }
        value.resize(value.size() * 2);
    }
}

void ApplyIniFile() {
    if (Config.IniFile[0] == '\0') return;
    FILE* probe = std::fopen(Config.IniFile, "r");
    if (probe == nullptr) return;
    std::fclose(probe);
    char directory[kPathBytes];
    const DWORD length = GetCurrentDirectoryA(sizeof directory, directory);
    if (length == 0 || length >= sizeof directory) return;
    // An INI path that does not fit is not read: a cut path would name another file.
    const std::string path = std::string(directory) + "\\" + Config.IniFile;
    if (!PathFits(path.c_str())) return;
    // Its options reach the JVM (an -agentpath, a -javaagent): a file that
    // someone else could have put beside the executable is not read.
    UntrustedPart failed;
    if (!TestBesideExecutable(path.c_str(), false, &failed)) return;
    OverrideFromIni(path.c_str(), "JvmOptions", &Loaded.JvmOptions);
    OverrideFromIni(path.c_str(), "AppOptions", &Loaded.AppOptions);
}

/// Where each [Launcher] key goes in LauncherConfig and how it is read,
/// from the key table: one loop reads them all.
struct LoadSlot {
    std::uint8_t block;  ///< the string id as (id - 1024) / 16: four bytes a key
    KeyKind kind;
    std::uint16_t offset;  ///< of the field (of NameText for a Java release)
};
#define VX_SLOT_Launcher(Name, kind, field) {(id::Name - 1024) / 16, KeyKind::kind, offsetof(LauncherConfig, field)},
#define VX_SLOT_Package(Name, kind, field)
#define VX_SLOT_FIELD_JavaRelease(Name) Name##Text
#define VX_SLOT(section, id, Name, kind, ...) VX_SLOT_##section(Name, kind, VX_SLOT_FIELD_##kind(Name))
#define VX_SLOT_FIELD_Text(Name) Name
#define VX_SLOT_FIELD_Switch(Name) Name
#define VX_SLOT_FIELD_PathList(Name) Name
#define VX_SLOT_FIELD_ServiceName(Name) Name
#define VX_SLOT_FIELD_SearchOrder(Name) Name
#define VX_SLOT_FIELD_Message(Name) Name
#define VX_SLOT_FIELD_ClassName(Name) Name
#define VX_SLOT_FIELD_StartType(Name) Name
#define VX_SLOT_FIELD_Account(Name) Name
#define VX_SLOT_FIELD_FinalAction(Name) Name
#define VX_SLOT_FIELD_ByteSize(Name) Name
#define VX_SLOT_FIELD_Flag(Name) Name
#define VX_SLOT_FIELD_Integer(Name) Name
#define VX_SLOT_FIELD_File(Name) Name
#define VX_SLOT_FIELD_Archives(Name) Name
#define VX_SLOT_FIELD_Splash(Name) Name
#define VX_SLOT_FIELD_Version(Name) Name
constexpr LoadSlot kLoadSlots[] = {VELTRIX_KEYS(VX_SLOT)};
#undef VX_SLOT
// A Java release's number follows its text.
static_assert(offsetof(LauncherConfig, MinJavaVersion) == offsetof(LauncherConfig, MinJavaVersionText) + sizeof(char*));

}  // namespace

const LauncherConfig& LoadConfiguration() {
    LauncherConfig& c = Loaded;
    // Every key is read the way its kind says.
    for (const LoadSlot& slot : kLoadSlots) {
        const int id = 1024 + 16 * slot.block;
        char* field = reinterpret_cast<char*>(&c) + slot.offset;
        switch (slot.kind) {
            case KeyKind::Flag:
                *reinterpret_cast<bool*>(field) = LoadFlag(id);
                break;
            case KeyKind::Integer:
                *reinterpret_cast<std::int32_t*>(field) = LoadInteger(id);
                break;
            case KeyKind::JavaRelease: {
                char* text = LoadConfigText(id);
                *reinterpret_cast<char**>(field) = text;
                *reinterpret_cast<std::uint32_t*>(field + sizeof(char*)) = ParseHex(text);
                break;
            }
            default:
                *reinterpret_cast<char**>(field) = LoadConfigText(id);
                break;
        }
    }

    char decoded[kUnscrambleBufferSize];
    UnscrambleMainClass(c.MainClass, decoded);
    char* name = DuplicateText(decoded);
    for (char* p = name; *p != '\0'; ++p)
        if (*p == '.') *p = '/';
    MainClassName = name;
    if (static_cast<std::uint32_t>(c.PriorityClass) <= 5)
        SetPriorityClass(GetCurrentProcess(), kPriorityClasses[c.PriorityClass]);
    ApplyIniFile();
    return c;
}

}  // namespace veltrix
