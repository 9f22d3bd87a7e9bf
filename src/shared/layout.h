// Constants shared by the launcher and the packer: the configuration table
// (keys.h), the main-class key, resource ids and the layout of the archive
// container. Both programs include this header, so a value changed
// here changes for both at once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "shared/keys.h"
#include "shared/resource_ids.h"

namespace veltrix {

/// The 16 characters XORed over the main class name in the string table.
/// Position 16 of the 17-byte cycle is a zero byte (see Unscramble).
inline constexpr char kMainClassKey[17] = "Vx7q!Lm2@Zr9#Kc4";

// Resources of the executable.
inline constexpr int kArchiveContainerId = 16000;  ///< RT_RCDATA
/// RT_RCDATA: the packer's digest of the container's whole content
/// (kContentDigestBytes bytes). It names the extraction folder, so new
/// content always gets fresh files, and the launcher never reads the
/// archives themselves to decide that.
inline constexpr int kContentDigestId = 16001;
inline constexpr std::size_t kContentDigestBytes = 16;
/// RT_RCDATA: the embedded Java runtime (archive/runtime_image.h).
inline constexpr int kEmbeddedRuntimeId = 16002;
/// RT_RCDATA: a PNG, GIF or JPEG image that the runtime's own splash library
/// shows: its file name (UTF-8) and a zero byte, then the image's bytes.
/// (16003 is the runtime stubs' VX_RUNTIME_DECODER.)
inline constexpr int kJavaSplashId = 16004;
/// RT_RCDATA: the same image's variants for scaled displays
/// ("splash@2x.png"), in the same form, at the ids after kJavaSplashId.
inline constexpr int kJavaSplashVariants = 8;
static_assert(VX_RUNTIME_DECODER < kJavaSplashId, "resource ids overlap");
inline constexpr int kSplashBitmapId = VX_SPLASH_BITMAP;
inline constexpr int kErrorDialogId = VX_ERROR_DIALOG;
inline constexpr int kErrorDialogIcon = VX_ERROR_DIALOG_ICON;
inline constexpr int kErrorDialogMessage = VX_ERROR_DIALOG_MESSAGE;
inline constexpr int kErrorDialogDetails = VX_ERROR_DIALOG_DETAILS;
inline constexpr int kMessageTableId = 1;  ///< RT_MESSAGETABLE
inline constexpr const char* kIconGroupName = "MAINICON";
inline constexpr std::uint32_t kEventIdInformation = 0x40000001u;
inline constexpr std::uint32_t kEventIdError = 0xC0000002u;

/// The cleanup child's switch; recognised only as the first of exactly two words.
inline constexpr const char* kCleanupSwitch = "-vxremovetemporaryjarfiles";
/// The child that makes the class-data-sharing archive after a run, and its
/// own child that runs the JVM which writes it.
inline constexpr const char* kSharingSwitch = "-vxmakeclassdataarchive";
inline constexpr const char* kSharingDumpSwitch = "-vxdumpclassdataarchive";

}  // namespace veltrix
