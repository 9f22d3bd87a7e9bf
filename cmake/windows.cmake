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
# The stub is small: no exceptions or RTTI, optimised for size, every
# function and datum in a section of its own so that the linker drops what
# nothing uses. C++20 lets std::string be instantiated in our own code
# (C++17 code calls libstdc++'s prebuilt instantiation of all of it), and the
# C library's own printf replaces MinGW's. Without the interprocedural
# clones (.isra, .constprop), which are private to each object, the string
# and vector functions are made once for the whole stub instead of once per
# source file.
set(VELTRIX_STUB_FLAGS -fno-exceptions -fno-rtti -Os -ffunction-sections -fdata-sections -fno-threadsafe-statics
    -fno-asynchronous-unwind-tables -D__USE_MINGW_ANSI_STDIO=0 -fno-ipa-sra -fno-ipa-cp)
# No link time in the PE headers: a rebuild gives the same bytes.
add_link_options(-Wl,--no-insert-timestamp)
# The core library in the stub is built as the stub's own code.
target_compile_options(veltrix_core PRIVATE ${VELTRIX_STUB_FLAGS})
set_target_properties(veltrix_core PROPERTIES CXX_STANDARD 20)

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
set_source_files_properties(res/veltrix.rc res/veltrix_runtime.rc PROPERTIES
  OBJECT_DEPENDS "${GEN_DIR}/strings.rc;${GEN_DIR}/messages.rc;${GEN_DIR}/messages.bin;${GEN_DIR}/splash.bmp;${GEN_DIR}/veltrix.ico")
set(CMAKE_RC_FLAGS "${CMAKE_RC_FLAGS} -I${GEN_DIR} -I${CMAKE_SOURCE_DIR}/src -I${CMAKE_SOURCE_DIR}/res -c 1252")

# The stubs' Zstandard: the decoder alone (the linker drops the rest), built
# for size: no error strings, the smaller of each decoding variant, no
# run-time CPU dispatch.
add_library(veltrix_unzstd STATIC ${VELTRIX_ZSTD_DIR}/zstd.c)
target_include_directories(veltrix_unzstd SYSTEM PUBLIC ${VELTRIX_ZSTD_DIR})
target_compile_options(veltrix_unzstd PRIVATE -Os -ffunction-sections -fdata-sections -fno-asynchronous-unwind-tables -w)
target_compile_definitions(veltrix_unzstd PRIVATE __USE_MINGW_ANSI_STDIO=0 ZSTD_NO_INLINE ZSTD_STRIP_ERROR_STRINGS HUF_FORCE_DECOMPRESS_X1
  ZSTD_FORCE_DECOMPRESS_SEQUENCES_SHORT DYNAMIC_BMI2=0)

set(VELTRIX_STUB_SOURCES
  src/win32/late_bound_win32.cpp
  src/win32/security_win32.cpp
  src/win32/runtime_support_win32.cpp
  src/report/report_win32.cpp
  src/ui/error_dialog_win32.cpp
  src/ui/splash_win32.cpp
  src/ui/java_splash_win32.cpp
  src/config/config_win32.cpp
  src/archive/container_win32.cpp
  src/archive/extract_win32.cpp
  src/archive/cleanup_win32.cpp
  src/jvm/discovery_win32.cpp
  src/win32/jni_text_win32.cpp
  src/win32/process_win32.cpp
  src/jvm/create_win32.cpp
  src/jvm/sharing_win32.cpp
  src/jvm/invoke_win32.cpp
  src/capture/capture_pipes_win32.cpp
  src/capture/capture_rolling_win32.cpp
  src/capture/capture_java_streams_win32.cpp
  src/capture/capture_runtime_streams_win32.cpp
  src/capture/capture_console_9x_win32.cpp
  src/service/install_win32.cpp
  src/service/control_win32.cpp
  src/service/runtime_win32.cpp
  src/startup/winmain_win32.cpp)
# The plain stubs, and the runtime stubs that also unpack an embedded Java
# runtime (the Zstandard decoder and the runtime cache make them larger).
set(VELTRIX_PLAIN_SOURCES src/archive/runtime_none_win32.cpp src/jvm/embedded_none_win32.cpp res/veltrix.rc)
set(VELTRIX_RUNTIME_SOURCES src/archive/runtime_win32.cpp src/ui/progress_win32.cpp src/jvm/embedded_win32.cpp
    res/veltrix_runtime.rc)
# The GUI stub and the console stub are the same code: the launcher reads
# its own header's subsystem field to know which one it is.
add_executable(veltrix_stub WIN32 ${VELTRIX_STUB_SOURCES} ${VELTRIX_PLAIN_SOURCES})
add_executable(veltrix_console_stub ${VELTRIX_STUB_SOURCES} ${VELTRIX_PLAIN_SOURCES})
add_executable(veltrix_runtime_stub WIN32 ${VELTRIX_STUB_SOURCES} ${VELTRIX_RUNTIME_SOURCES})
add_executable(veltrix_runtime_console_stub ${VELTRIX_STUB_SOURCES} ${VELTRIX_RUNTIME_SOURCES})
foreach(target veltrix_runtime_stub veltrix_runtime_console_stub)
  target_link_libraries(${target} PRIVATE veltrix_unzstd)
endforeach()
foreach(target veltrix_stub veltrix_console_stub veltrix_runtime_stub veltrix_runtime_console_stub)
  target_compile_options(${target} PRIVATE ${VELTRIX_STUB_FLAGS})
  target_include_directories(${target} PRIVATE src include/win32 ${JNI_HEADER_DIR})
  target_link_libraries(${target} PRIVATE veltrix_core user32 gdi32 advapi32 kernel32)
  # No runtime DLL of the compiler: libgcc and libstdc++ are linked in.
  target_link_options(${target} PRIVATE -static -static-libgcc -static-libstdc++ -s -Wl,--gc-sections)
  set_target_properties(${target} PROPERTIES CXX_STANDARD 20)
endforeach()
set_target_properties(veltrix_stub PROPERTIES OUTPUT_NAME veltrix)
set_target_properties(veltrix_console_stub PROPERTIES OUTPUT_NAME veltrix-console)
set_target_properties(veltrix_runtime_stub PROPERTIES OUTPUT_NAME veltrix-runtime)
set_target_properties(veltrix_runtime_console_stub PROPERTIES OUTPUT_NAME veltrix-runtime-console)

# Test tools: the UI driver and a scripted stand-in jvm.dll.
add_executable(uidriver tests/tools/uidriver.cpp tests/tools/uidriver.rc)
target_compile_options(uidriver PRIVATE -fno-exceptions -fno-rtti -Os)
target_link_options(uidriver PRIVATE -static -s)
target_link_libraries(uidriver PRIVATE user32 psapi advapi32)

# The DACL a service's folder gets, built and judged by the launcher's own
# security code.
# WinVerifyTrust's answer about a signed exe, for the signing tests.
add_executable(trustcheck tests/tools/trustcheck.c)
target_link_libraries(trustcheck PRIVATE wintrust)
target_link_options(trustcheck PRIVATE -static -s)

add_executable(aclcheck tests/tools/aclcheck.cpp src/win32/security_win32.cpp)
target_include_directories(aclcheck PRIVATE src)
target_link_libraries(aclcheck PRIVATE veltrix_core advapi32)
target_link_options(aclcheck PRIVATE -static -static-libgcc -static-libstdc++ -s)
set_target_properties(aclcheck PROPERTIES CXX_STANDARD 20)

# An application's JNI library and the plain DLL beside it that it imports.
add_library(vx_helper SHARED tests/tools/jni_helper.c)
add_library(vx_native SHARED tests/tools/jni_library.c)
target_include_directories(vx_native PRIVATE include/win32 ${JNI_HEADER_DIR})
target_link_libraries(vx_native PRIVATE vx_helper)
# A DLL planted where a launcher might load it: it leaves a mark when loaded.
add_library(planted SHARED tests/tools/planted_dll.c)
foreach(target vx_helper vx_native planted)
  target_link_options(${target} PRIVATE -static -s)
  set_target_properties(${target} PROPERTIES PREFIX "")
endforeach()

# The stand-in jvm.dll, and a copy of it that lacks one of the two exports.
add_library(fakejvm SHARED tests/tools/fakejvm.cpp)
add_library(fakejvm_noargs SHARED tests/tools/fakejvm.cpp)
target_compile_definitions(fakejvm_noargs PRIVATE VX_WITHOUT_DEFAULT_ARGS)
foreach(target fakejvm fakejvm_noargs)
  target_compile_options(${target} PRIVATE -fno-exceptions -fno-rtti -Os)
  target_include_directories(${target} PRIVATE include/win32 ${JNI_HEADER_DIR})
  target_compile_definitions(${target} PRIVATE _JNI_IMPLEMENTATION_)
  target_link_options(${target} PRIVATE -static -s)
  set_target_properties(${target} PROPERTIES PREFIX "")
endforeach()

# The packer for Windows (64-bit build only): the same sources as the Linux
# packer. CLI11, SimpleIni and xxHash are header-only; their Debian headers are
# reached through a folder of links, not through /usr/include as a whole.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(HOST_HEADERS ${CMAKE_CURRENT_BINARY_DIR}/host-headers)
  file(MAKE_DIRECTORY ${HOST_HEADERS})
  file(CREATE_LINK /usr/include/CLI ${HOST_HEADERS}/CLI SYMBOLIC)
  file(CREATE_LINK /usr/include/SimpleIni.h ${HOST_HEADERS}/SimpleIni.h SYMBOLIC)
  file(CREATE_LINK /usr/include/xxhash.h ${HOST_HEADERS}/xxhash.h SYMBOLIC)
  # The packer throws (CLI11 reports through exceptions): it has its own
  # build of the core, with exceptions, rather than the stub's.
  add_library(veltrix_packer_core STATIC ${VELTRIX_CORE_SOURCES})
  target_include_directories(veltrix_packer_core PUBLIC src)
  target_compile_options(veltrix_packer_core PRIVATE -O2)
  veltrix_packer_library(veltrix_packer_core "packer/platform_win32.cpp;packer/platform_folders.cpp" ${HOST_HEADERS})
  target_compile_options(veltrix_packer_lib PRIVATE -O2 -Wno-ignored-qualifiers)
  target_link_libraries(veltrix_packer_lib PUBLIC z shell32)
  add_executable(veltrix_packer packer/main.cpp packer/packer.rc)
  target_include_directories(veltrix_packer PRIVATE ${HOST_HEADERS})
  # CLI11 reports through exceptions; the packer is no C boundary.
  target_compile_options(veltrix_packer PRIVATE -O2 -Wno-ignored-qualifiers)
  target_compile_definitions(veltrix_packer PRIVATE "VELTRIX_VERSION=\"${VELTRIX_VERSION}\"")
  target_link_libraries(veltrix_packer PRIVATE veltrix_packer_lib)
  target_link_options(veltrix_packer PRIVATE -static -static-libgcc -static-libstdc++ -s)
  set_target_properties(veltrix_packer PROPERTIES OUTPUT_NAME veltrix-pack)
endif()

# What `cmake --install <build> --prefix out` puts in out/: the stubs named
# by their word size, the Windows packer and the test tools.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(VELTRIX_ARCH x64)
  install(PROGRAMS $<TARGET_FILE:veltrix_packer> DESTINATION . RENAME veltrix.exe)
  install(PROGRAMS $<TARGET_FILE:uidriver> $<TARGET_FILE:aclcheck> $<TARGET_FILE:trustcheck> $<TARGET_FILE:fakejvm>
                $<TARGET_FILE:fakejvm_noargs>
                $<TARGET_FILE:vx_helper> $<TARGET_FILE:vx_native> $<TARGET_FILE:planted> DESTINATION tools)
else()
  set(VELTRIX_ARCH x86)
  install(PROGRAMS $<TARGET_FILE:fakejvm> DESTINATION tools RENAME fakejvm-x86.dll)
endif()
install(PROGRAMS $<TARGET_FILE:veltrix_stub> DESTINATION . RENAME veltrix-${VELTRIX_ARCH}.exe)
install(PROGRAMS $<TARGET_FILE:veltrix_console_stub> DESTINATION . RENAME veltrix-${VELTRIX_ARCH}-console.exe)
install(PROGRAMS $<TARGET_FILE:veltrix_runtime_stub> DESTINATION . RENAME veltrix-${VELTRIX_ARCH}-runtime.exe)
install(PROGRAMS $<TARGET_FILE:veltrix_runtime_console_stub> DESTINATION .
        RENAME veltrix-${VELTRIX_ARCH}-runtime-console.exe)
