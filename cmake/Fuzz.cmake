# The fuzz build: every libFuzzer target over the parsers it exercises, compiled from their sources
# with only the libraries they use (nlohmann-json, libsodium, GLib). Configured by scripts/fuzz.sh.
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "the fuzz build needs clang (CC=clang CXX=clang++)")
endif()
add_compile_options(-g -O1 -fno-omit-frame-pointer -fsanitize=fuzzer,address,undefined
                    -fno-sanitize-recover=undefined -Wall -Wextra -Wno-missing-field-initializers)
add_link_options(-fsanitize=fuzzer,address,undefined)

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(GLIB REQUIRED IMPORTED_TARGET glib-2.0)
find_package(nlohmann_json 3 REQUIRED)

add_library(qb_result INTERFACE)
add_library(quillbeck::result ALIAS qb_result)
target_include_directories(qb_result INTERFACE "${CMAKE_SOURCE_DIR}/framework/native/include")

# qb_fuzz_target(<name> SOURCES <files...> [INCLUDES <dirs...>] [LIBS <targets...>])
function(qb_fuzz_target name)
  cmake_parse_arguments(F "" "" "SOURCES;INCLUDES;LIBS" ${ARGN})
  add_executable(${name} ${CMAKE_CURRENT_SOURCE_DIR}/${name}.cpp ${F_SOURCES})
  target_include_directories(${name} PRIVATE ${F_INCLUDES})
  target_link_libraries(${name} PRIVATE quillbeck::result ${F_LIBS})
endfunction()

add_subdirectory(framework/native/tests/fuzz)
add_subdirectory(apps/desktop/native/tests/fuzz)
