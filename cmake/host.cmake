# Native pieces: the packer, the resource-table generator and the unit tests.

add_executable(rcgen tools/rcgen.cpp)
target_link_libraries(rcgen PRIVATE veltrix_core)

find_path(SIMPLEINI_DIR SimpleIni.h REQUIRED)
find_path(CLI11_DIR CLI/CLI.hpp REQUIRED)
add_executable(veltrix ${VELTRIX_PACKER_SOURCES} packer/platform_posix.cpp)
target_include_directories(veltrix PRIVATE packer ${SIMPLEINI_DIR} ${CLI11_DIR})
# SimpleIni's definitions are compiled in (not Debian's libsimpleini), and
# the C++ runtime is linked in: the released packer needs nothing but glibc.
target_compile_definitions(veltrix PRIVATE SI_IMPLEMENTATION "VELTRIX_VERSION=\"${VELTRIX_VERSION}\"")
# zlib reads jar manifests; its static library keeps the packer free of
# anything but glibc.
find_library(ZLIB_STATIC NAMES libz.a REQUIRED)
target_link_libraries(veltrix PRIVATE veltrix_core ${ZLIB_STATIC})
target_link_options(veltrix PRIVATE -static-libstdc++ -static-libgcc -s)

enable_testing()
find_package(GTest REQUIRED)
add_executable(unit_tests
  tests/unit/text_test.cpp
  tests/unit/config_values_test.cpp
  tests/unit/container_test.cpp
  tests/unit/discovery_test.cpp
  tests/unit/tail_test.cpp
  tests/unit/misc_test.cpp
  tests/unit/pe_image_test.cpp
  packer/pe_image.cpp
  packer/resource_tree.cpp
  packer/launcher_resources.cpp
  packer/pack_config.cpp
  packer/version_info.cpp
  packer/zip_reader.cpp
  packer/platform_posix.cpp)
target_include_directories(unit_tests PRIVATE packer ${SIMPLEINI_DIR})
target_compile_definitions(unit_tests PRIVATE SI_IMPLEMENTATION)
target_link_libraries(unit_tests PRIVATE veltrix_core ${ZLIB_STATIC} GTest::gtest GTest::gtest_main)
include(GoogleTest)
gtest_discover_tests(unit_tests)

# The fuzz targets, built with clang's libFuzzer and the sanitizers, each run
# for a short fixed time on their seeds.
add_test(NAME fuzz COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/fuzz.sh WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
set_tests_properties(fuzz PROPERTIES TIMEOUT 600)

# The Wine suite runs the real executables; one pytest session shares one
# Wine prefix, one Xvfb display and the Java runtime.
find_program(PYTEST pytest)
add_test(NAME wine_suite
  COMMAND ${PYTEST} -q -p no:cacheprovider ${CMAKE_SOURCE_DIR}/tests/wine
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
set_tests_properties(wine_suite PROPERTIES TIMEOUT 3000
  ENVIRONMENT "VELTRIX_ROOT=${CMAKE_SOURCE_DIR}")
