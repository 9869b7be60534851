# Project-wide helpers: warnings, sanitizers and the test/library conventions.

set(TARMO_WARNINGS -Wall -Wextra -Werror -Wno-unused-parameter)

if(TARMO_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()

# A fuzz build: every object carries libFuzzer's coverage hooks and the sanitizers, so
# the fuzzer is guided through the code it reaches; the fuzz targets link its driver.
if(TARMO_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "TARMO_FUZZ needs clang (use the fuzz preset)")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                        -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()

if(TARMO_ASSERTS OR CMAKE_BUILD_TYPE STREQUAL "Debug")
    add_compile_definitions(TARMO_ENABLE_ASSERTS=1)
endif()

# tarmo_library(<name> SOURCES ... [DEPS ...]): one static library per folder.
function(tarmo_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_compile_options(${name} PRIVATE ${TARMO_WARNINGS})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# tarmo_test(<name> LABEL <label> SOURCES ... [DEPS ...]): a GoogleTest binary whose
# tests are registered with CTest under the folder's label.
function(tarmo_test name)
    cmake_parse_arguments(ARG "" "LABEL" "SOURCES;DEPS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_compile_options(${name} PRIVATE ${TARMO_WARNINGS})
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main Threads::Threads)
    include(GoogleTest)
    gtest_discover_tests(${name} PROPERTIES LABELS ${ARG_LABEL} DISCOVERY_TIMEOUT 60)
endfunction()

# tarmo_python_test(<name> LABEL <label> DIRECTORY <dir>): Python unittest discovery.
function(tarmo_python_test name)
    cmake_parse_arguments(ARG "" "LABEL;DIRECTORY" "" ${ARGN})
    add_test(NAME ${name}
             COMMAND ${Python3_EXECUTABLE} -m unittest discover -s ${ARG_DIRECTORY} -t ${ARG_DIRECTORY} -v)
    set_tests_properties(${name} PROPERTIES LABELS ${ARG_LABEL})
endfunction()

# tarmo_benchmark(<name> SOURCES ... [DEPS ...]): a Google Benchmark binary (not run by CTest).
function(tarmo_benchmark name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_compile_options(${name} PRIVATE ${TARMO_WARNINGS})
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main Threads::Threads)
endfunction()

# GCC 12 at -O3 reports a false -Wrestrict (an overlap of std::string's own copies,
# inlined from its operator+, insert and assignment: GCC bug 105329, mended in GCC 13),
# which stops the release build of the files that meet it. Those files, and only they,
# build without that one warning.
function(tarmo_string_restrict_false_positive)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
        set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS -Wno-restrict)
    endif()
endfunction()
