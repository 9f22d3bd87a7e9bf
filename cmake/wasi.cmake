# The packer for wasm32-wasi: the same library as the native packers, a
# command line without CLI11 (which needs exceptions, which this target
# lacks), and zlib built from Debian's sources (scripts/fetch-zlib.sh).

set(VELTRIX_ZLIB_DIR ${CMAKE_SOURCE_DIR}/build/third_party/zlib CACHE PATH "zlib's sources")
if(NOT EXISTS ${VELTRIX_ZLIB_DIR}/inflate.c)
  message(FATAL_ERROR "inflate.c not found in ${VELTRIX_ZLIB_DIR}: run scripts/fetch-zlib.sh (make deps)")
endif()
# Only what reading a deflated entry needs.
add_library(veltrix_zlib STATIC
  ${VELTRIX_ZLIB_DIR}/inflate.c ${VELTRIX_ZLIB_DIR}/inftrees.c ${VELTRIX_ZLIB_DIR}/inffast.c
  ${VELTRIX_ZLIB_DIR}/adler32.c ${VELTRIX_ZLIB_DIR}/crc32.c ${VELTRIX_ZLIB_DIR}/zutil.c)
target_include_directories(veltrix_zlib SYSTEM PUBLIC ${VELTRIX_ZLIB_DIR})
target_compile_options(veltrix_zlib PRIVATE -w)

# SimpleIni's and xxHash's headers, copied out of the host's /usr/include:
# that folder as a whole would put glibc's headers before wasi-libc's.
set(_headers ${CMAKE_CURRENT_BINARY_DIR}/host-headers)
foreach(header SimpleIni.h xxhash.h)
  configure_file(/usr/include/${header} ${_headers}/${header} COPYONLY)
endforeach()

# zstd.c turns its worker threads off only for Emscripten; WASI has no
# threads either, and the packer compresses each frame on one thread anyway.
# The module runs as JVM bytecode, and HotSpot never compiles a method over
# 8000 bytes of it: zstd's and xxHash's forced inlining would make their hot
# loops such methods (interpreted, ten times slower), so here the compiler
# chooses what to inline, and in zstd only what is marked inline (its level-19
# parser is otherwise one such method). HotSpot inlines the small ones again.
target_compile_definitions(veltrix_zstd PRIVATE __EMSCRIPTEN__ ZSTD_NO_INLINE)
target_compile_options(veltrix_zstd PRIVATE -fno-inline-functions)

# For size: the module runs as JVM bytecode, where less inlining compiles
# sooner (and measured faster in a build's first pack) than -O3's.
set(CMAKE_C_FLAGS_RELEASE "-Os -DNDEBUG")
set(CMAKE_CXX_FLAGS_RELEASE "-Os -DNDEBUG")
add_compile_options(-fno-exceptions)
target_compile_options(veltrix_core PRIVATE -fno-exceptions)
veltrix_packer_library(veltrix_core packer/platform_posix.cpp "${_headers}")
target_compile_definitions(veltrix_packer_lib PRIVATE XXH_NO_INLINE_HINTS=1)
target_link_libraries(veltrix_packer_lib PUBLIC veltrix_zlib)

add_executable(veltrix packer/main_wasi.cpp)
target_compile_definitions(veltrix PRIVATE "VELTRIX_VERSION=\"${VELTRIX_VERSION}\"")
target_link_libraries(veltrix PRIVATE veltrix_packer_lib)
target_link_options(veltrix PRIVATE -s)
set_target_properties(veltrix PROPERTIES SUFFIX .wasm)
install(TARGETS veltrix DESTINATION .)
