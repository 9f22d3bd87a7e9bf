# Native pieces: the packer, the resource-table generator and the unit tests
# (or, with VELTRIX_FUZZ, the fuzz targets).

find_path(SIMPLEINI_DIR SimpleIni.h REQUIRED)
find_path(CLI11_DIR CLI/CLI.hpp REQUIRED)
# xxHash (header-only here) digests the archives' content.
find_path(XXHASH_DIR xxhash.h REQUIRED)
# zlib reads jar manifests; its static library keeps the packer free of
# anything but glibc.
find_library(ZLIB_STATIC NAMES libz.a REQUIRED)

option(VELTRIX_FUZZ "Build the fuzz targets (clang, libFuzzer, ASan, UBSan) instead of the products" OFF)
if(VELTRIX_FUZZ)
  set(_sanitizers -fsanitize=address,undefined -fno-sanitize-recover=undefined -g -O1)
  target_compile_options(veltrix_core PRIVATE ${_sanitizers} -fsanitize=fuzzer-no-link)
endif()

veltrix_packer_library(veltrix_core "packer/platform_posix.cpp;packer/platform_folders.cpp" "${SIMPLEINI_DIR};${XXHASH_DIR}")
target_link_libraries(veltrix_packer_lib PUBLIC ${ZLIB_STATIC} pthread)

if(VELTRIX_FUZZ)
  target_compile_options(veltrix_packer_lib PRIVATE ${_sanitizers} -fsanitize=fuzzer-no-link)
  foreach(target pe ini container jar)
    add_executable(fuzz_${target} tests/fuzz/fuzz_${target}.cpp)
    target_compile_options(fuzz_${target} PRIVATE ${_sanitizers} -fsanitize=fuzzer)
    target_link_options(fuzz_${target} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_libraries(fuzz_${target} PRIVATE veltrix_packer_lib)
  endforeach()
  return()
endif()

add_executable(rcgen tools/rcgen.cpp)
target_link_libraries(rcgen PRIVATE veltrix_core)

add_executable(veltrix packer/main.cpp)
target_include_directories(veltrix PRIVATE ${CLI11_DIR})
target_compile_definitions(veltrix PRIVATE "VELTRIX_VERSION=\"${VELTRIX_VERSION}\"")
# Fully static: the released packer runs on any x86-64 Linux, whatever its
# glibc (CI images with glibc 2.17 to 2.35 among them), and needs no library.
target_link_libraries(veltrix PRIVATE veltrix_packer_lib)
target_link_options(veltrix PRIVATE -static -s)

enable_testing()

# The packer's own tests: no Wine, so they run first and on their own
# (ctest -L packer) in seconds.
find_program(PYTEST pytest)
add_test(NAME packer
  COMMAND ${PYTEST} -q -p no:cacheprovider ${CMAKE_SOURCE_DIR}/tests/packer
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
set_tests_properties(packer PROPERTIES TIMEOUT 300 LABELS packer
  ENVIRONMENT "VELTRIX_ROOT=${CMAKE_SOURCE_DIR}")

# The Maven plugin's own unit tests (the packer's choice per host, the
# defaults it derives from a POM), offline with what set-up fetched.
find_program(MVN mvn)
add_test(NAME maven_plugin
  COMMAND ${MVN} -B -q -o -f ${CMAKE_SOURCE_DIR}/maven/pom.xml
    -Dveltrix.binaries=${CMAKE_SOURCE_DIR}/build/maven-binaries test
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
set_tests_properties(maven_plugin PROPERTIES TIMEOUT 300 LABELS packer)

# The plugins' shared core: the WebAssembly packer (run by Chicory in the
# JVM) against the native one, byte for byte.
add_test(NAME plugin_core
  COMMAND ${MVN} -B -q -o -f ${CMAKE_SOURCE_DIR}/plugin-core/pom.xml
    -Dveltrix.binaries=${CMAKE_SOURCE_DIR}/build/maven-binaries test
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
set_tests_properties(plugin_core PROPERTIES TIMEOUT 300 LABELS packer)

# The Gradle plugin through Gradle 8.10's own API (ProjectBuilder).
add_test(NAME gradle_plugin
  COMMAND ${MVN} -B -q -o -f ${CMAKE_SOURCE_DIR}/gradle/pom.xml
    -Dveltrix.binaries=${CMAKE_SOURCE_DIR}/build/maven-binaries test
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
set_tests_properties(gradle_plugin PROPERTIES TIMEOUT 300 LABELS packer)

# Style: the launcher's includes point only down its layers, and every file
# is formatted as .clang-format says.
add_test(NAME layers COMMAND python3 ${CMAKE_SOURCE_DIR}/tests/style/check_layers.py ${CMAKE_SOURCE_DIR})
add_test(NAME format COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/check-format.sh WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})

find_package(GTest REQUIRED)
add_executable(unit_tests
  tests/unit/text_test.cpp
  tests/unit/config_values_test.cpp
  tests/unit/keys_test.cpp
  tests/unit/container_test.cpp
  tests/unit/runtime_image_test.cpp
  tests/unit/discovery_test.cpp
  tests/unit/tail_test.cpp
  tests/unit/format_test.cpp
  tests/unit/misc_test.cpp
  tests/unit/trust_test.cpp
  tests/unit/service_settings_test.cpp
  tests/unit/rotation_test.cpp
  tests/unit/scaled_image_test.cpp
  tests/unit/sharing_test.cpp
  tests/unit/resource_tree_test.cpp
  tests/unit/pack_config_test.cpp
  tests/unit/pe_output_test.cpp
  tests/unit/zip_reader_test.cpp
  tests/unit/platform_test.cpp)
target_link_libraries(unit_tests PRIVATE veltrix_packer_lib GTest::gtest GTest::gtest_main)
include(GoogleTest)
gtest_discover_tests(unit_tests)

# The fuzz targets, built with clang's libFuzzer and the sanitizers, each run
# for a short fixed time on their seeds.
add_test(NAME fuzz COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/fuzz.sh WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
set_tests_properties(fuzz PROPERTIES TIMEOUT 900)

# The Wine suite runs the real executables, in two workers (pytest-xdist),
# each a session with a Wine prefix and an Xvfb display of its own; a test
# file stays on one worker, so its module fixtures (the service manager's
# log) are made once. Most of a Wine test is waiting, so two workers on two
# cores finish sooner. Each test's time is kept in wine-suite.xml beside the
# build, to see where the suite's time goes.
# The harness stretches every wait by the machine's measured slowness
# (tests/wine/harness.py), so the second worker's load lengthens waits
# rather than failing them; -DVELTRIX_WINE_WORKERS=1 runs one.
set(VELTRIX_WINE_WORKERS 2 CACHE STRING "pytest-xdist workers for the Wine suite")
add_test(NAME wine_suite
  COMMAND ${PYTEST} -q -p no:cacheprovider -n ${VELTRIX_WINE_WORKERS} --dist loadfile
          --junitxml=${CMAKE_BINARY_DIR}/wine-suite.xml
          ${CMAKE_SOURCE_DIR}/tests/wine
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
set_tests_properties(wine_suite PROPERTIES TIMEOUT 3000
  ENVIRONMENT "VELTRIX_ROOT=${CMAKE_SOURCE_DIR}")

# What `cmake --install <build> --prefix out` puts in out/: the packer.
install(PROGRAMS $<TARGET_FILE:veltrix> DESTINATION .)
