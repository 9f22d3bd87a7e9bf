// Every internal error text of the launcher, in one place. A system call that
// fails where no configured message fits is reported as one of these through
// ShowErrorWithReason, which adds the system's reason; the number tells a
// support request which step failed. The comment names the file that raises
// it. Numbers are never reused.
#pragma once

namespace veltrix {

// clang-format off
inline constexpr char kInternalError1[] = "Internal error RC000001";  // jvm/create_win32.cpp
inline constexpr char kInternalError2[] = "Internal error RC000002";  // jvm/create_win32.cpp
inline constexpr char kInternalError3[] = "Internal error RC000003";  // service/runtime_win32.cpp
inline constexpr char kInternalError4[] = "Internal error RC000004";  // service/runtime_win32.cpp
inline constexpr char kInternalError5[] = "Internal error RC000005";  // service/runtime_win32.cpp
inline constexpr char kInternalError6[] = "Internal error RC000006";  // archive/extract_win32.cpp
inline constexpr char kInternalError14[] = "Internal error RC0000014";  // capture/capture_win32.cpp
inline constexpr char kInternalError15[] = "Internal error RC000015";  // capture/capture_win32.cpp
inline constexpr char kInternalError22[] = "Internal error RC0000022";  // capture/capture_win32.cpp
inline constexpr char kInternalError23[] = "Internal error RC0000023";  // capture/capture_win32.cpp
inline constexpr char kInternalError25[] = "Internal error RC0000025";  // capture/capture_win32.cpp
inline constexpr char kInternalError26[] = "Internal error RC0000026";  // capture/capture_win32.cpp
inline constexpr char kInternalError30[] = "Internal error RC0000030";  // capture/capture_win32.cpp
inline constexpr char kInternalError31[] = "Internal error RC0000031";  // capture/capture_win32.cpp
inline constexpr char kInternalError40[] = "Internal error RC0000040";  // jvm/create_win32.cpp
inline constexpr char kInternalError42[] = "Internal error RC0000042";  // capture/capture_win32.cpp
inline constexpr char kInternalError50[] = "Internal error RC0000050";  // capture/capture_win32.cpp
// clang-format on

}  // namespace veltrix
