# The launcher stub and the Windows-side test tools, cross-compiled with MinGW-w64.

if(NOT VELTRIX_RCGEN)
  message(FATAL_ERROR "VELTRIX_RCGEN must name the host-built rcgen tool")
endif()
set(VELTRIX_SAMPLE_MAIN_CLASS "veltrix.sample.Main" CACHE STRING "Shipped MainClass")

# jni.h from the OpenJDK development package; jni_md.h is our own Windows one.
file(GLOB _jdk_includes /usr/lib/jvm/*/include)
find_path(JNI_HEADER_DIR jni.h PATHS ${_jdk_includes} /usr/lib/jvm/default-java/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT JNI_HEADER_DIR)
  message(FATAL_ERROR "jni.h not found: install an OpenJDK development package")
endif()

# The ANSI functions are called explicitly; a UNICODE build must fail.
add_compile_definitions(WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0600 WINVER=0x0600)
add_compile_options(-fno-exceptions -fno-rtti -Os)
target_compile_options(veltrix_core PRIVATE -fno-exceptions)

set(GEN_DIR ${CMAKE_CURRENT_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${GEN_DIR})
add_custom_command(
  OUTPUT ${GEN_DIR}/strings.rc ${GEN_DIR}/messages.rc ${GEN_DIR}/messages.bin
  COMMAND ${VELTRIX_RCGEN} ${VELTRIX_SAMPLE_MAIN_CLASS} ${GEN_DIR}
  DEPENDS ${VELTRIX_RCGEN}
  COMMENT "Generating the shipped string and message tables")
add_custom_command(
  OUTPUT ${GEN_DIR}/splash.bmp ${GEN_DIR}/veltrix.ico
  COMMAND python3 ${CMAKE_SOURCE_DIR}/tools/make_art.py ${GEN_DIR}/splash.bmp ${GEN_DIR}/veltrix.ico
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/make_art.py
  COMMENT "Drawing the splash bitmap and the icon")
configure_file(res/veltrix.manifest ${GEN_DIR}/veltrix.manifest COPYONLY)
set_source_files_properties(res/veltrix.rc PROPERTIES
  OBJECT_DEPENDS "${GEN_DIR}/strings.rc;${GEN_DIR}/messages.rc;${GEN_DIR}/messages.bin;${GEN_DIR}/splash.bmp;${GEN_DIR}/veltrix.ico")
set(CMAKE_RC_FLAGS "${CMAKE_RC_FLAGS} -I${GEN_DIR} -c 1252")

add_executable(veltrix_stub WIN32
  src/win32/late_bound_win32.cpp
  src/ui/report_win32.cpp
  src/ui/error_dialog_win32.cpp
  src/ui/splash_win32.cpp
  src/config/config_win32.cpp
  src/archive/container_win32.cpp
  src/archive/extract_win32.cpp
  src/archive/cleanup_win32.cpp
  src/jvm/discovery_win32.cpp
  src/jvm/jni_util_win32.cpp
  src/jvm/create_win32.cpp
  src/jvm/invoke_win32.cpp
  src/capture/capture_win32.cpp
  src/service/install_win32.cpp
  src/service/runtime_win32.cpp
  src/startup/winmain_win32.cpp
  res/veltrix.rc)
target_include_directories(veltrix_stub PRIVATE src include/win32 ${JNI_HEADER_DIR})
target_link_libraries(veltrix_stub PRIVATE veltrix_core user32 gdi32 advapi32 kernel32)
# No runtime DLL of the compiler: libgcc and libstdc++ are linked in.
target_link_options(veltrix_stub PRIVATE -static -static-libgcc -static-libstdc++ -s)
set_target_properties(veltrix_stub PROPERTIES OUTPUT_NAME veltrix)

# Test tools: the UI driver and a scripted stand-in jvm.dll.
add_executable(uidriver tests/tools/uidriver.cpp tests/tools/uidriver.rc)
target_link_options(uidriver PRIVATE -static -s)
target_link_libraries(uidriver PRIVATE user32 psapi)

# The stand-in jvm.dll, and a copy of it that lacks one of the two exports.
add_library(fakejvm SHARED tests/tools/fakejvm.cpp)
add_library(fakejvm_noargs SHARED tests/tools/fakejvm.cpp)
target_compile_definitions(fakejvm_noargs PRIVATE VX_WITHOUT_DEFAULT_ARGS)
foreach(target fakejvm fakejvm_noargs)
  target_include_directories(${target} PRIVATE include/win32 ${JNI_HEADER_DIR})
  target_compile_definitions(${target} PRIVATE _JNI_IMPLEMENTATION_)
  target_link_options(${target} PRIVATE -static -s)
  set_target_properties(${target} PROPERTIES PREFIX "")
endforeach()
