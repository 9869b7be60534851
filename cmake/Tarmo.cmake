# Project-wide helpers: warnings, sanitizers and the test/library conventions.

set(TARMO_WARNINGS -Wall -Wextra -Werror -Wno-unused-parameter)
# GCC 12's overlap check misreads std::string concatenation once -O3 inlines it (it
# reports copies of 2^63 bytes); only the optimised builds of that compiler see it.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    list(APPEND TARMO_WARNINGS $<$<CONFIG:Release>:-Wno-restrict>)
endif()

# Every compile goes through ccache when it is installed, in every preset. Paths under the
# source root are hashed relative to it and the build directory is left out of the hash,
# so a checkout at another path, or another worktree, is served from the same cache. A
# launcher given by the environment (CMAKE_CXX_COMPILER_LAUNCHER) is kept as it is; the
# cache directory stays ccache's own unless CCACHE_DIR says otherwise.
find_program(TARMO_CCACHE ccache)
if(TARMO_CCACHE)
    foreach(lang C CXX)
        if(NOT DEFINED CMAKE_${lang}_COMPILER_LAUNCHER AND NOT DEFINED ENV{CMAKE_${lang}_COMPILER_LAUNCHER})
            set(CMAKE_${lang}_COMPILER_LAUNCHER
                ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} CCACHE_NOHASHDIR=true ${TARMO_CCACHE})
        endif()
    endforeach()
endif()

# Debug information is compressed where it is linked: a build tree holds more than a hundred
# test and benchmark programs, each with the whole player's debug information, and
# compressed sections keep the tree a third of the size for the same debugger view.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_link_options(-Wl,--compress-debug-sections=zlib)
endif()

if(TARMO_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()

if(TARMO_TSAN)
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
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

# tarmo_outside_library(<name> <imported target> <archive> [DEPS ...]): the target
# tarmo::<name>, which the runtime's libraries link for an outside library (a decoder's,
# compression). A program links <imported target>, the shared library, unless its
# TARMO_LINK_ARCHIVES property is on: then it links the package's archive <archive> and
# after it DEPS, what the archive itself needs (another outside library by its
# tarmo::<name>, or a system library), so that its start maps and relocates no library
# but the C library's. The tarmo executable sets the property; tests and benchmarks,
# whose baselines call the same libraries directly, keep the shared ones. Without the
# archive every program links the shared library.
function(tarmo_outside_library name target archive)
    cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
    string(MAKE_C_IDENTIFIER "${archive}" id)
    find_library(TARMO_ARCHIVE_${id} NAMES ${archive})
    add_library(tarmo::${name} INTERFACE IMPORTED)
    if(NOT TARMO_ARCHIVE_${id})
        set_target_properties(tarmo::${name} PROPERTIES INTERFACE_LINK_LIBRARIES ${target})
        return()
    endif()
    set_property(GLOBAL PROPERTY TARMO_ARCHIVE_OF_${name} ${TARMO_ARCHIVE_${id}})
    set(archives "$<BOOL:$<TARGET_PROPERTY:TARMO_LINK_ARCHIVES>>")
    set(linked "$<$<NOT:${archives}>:${target}>" "$<${archives}:${TARMO_ARCHIVE_${id}}>")
    foreach(dep IN LISTS ARG_DEPS)
        # The archive's own path, so that the linker meets it after this one.
        if(dep MATCHES "^tarmo::(.+)$")
            get_property(dep GLOBAL PROPERTY TARMO_ARCHIVE_OF_${CMAKE_MATCH_1})
        endif()
        list(APPEND linked "$<${archives}:${dep}>")
    endforeach()
    set_target_properties(tarmo::${name} PROPERTIES INTERFACE_LINK_LIBRARIES "${linked}")
endfunction()

# tarmo_library(<name> SOURCES ... [DEPS ...]): one static library per folder.
function(tarmo_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_compile_options(${name} PRIVATE ${TARMO_WARNINGS})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# Under a sanitizer every test reads the project's suppression file (scripts/tsan.supp,
# scripts/lsan.supp: each says what it keeps out, and why) through its own environment,
# so that `ctest` run straight in the build tree keeps out what `./dev test` does. The
# file goes before any options of the caller's, which come later and so prevail (the
# sanitizers take ':' between options as they take a space).
set(TARMO_SANITIZER_TEST_ENVIRONMENT)
if(TARMO_TSAN)
    set(TARMO_SANITIZER_TEST_ENVIRONMENT
        "TSAN_OPTIONS=string_prepend:suppressions='${PROJECT_SOURCE_DIR}/scripts/tsan.supp':")
elseif(TARMO_SANITIZE)
    # The address sanitizer leaves `__tls_get_addr` alone: GCC 12's runtime misreads the
    # dynamic thread storage of the libraries the GPU driver opens at run time, and its leak
    # checker then dies at exit ("Tracer caught signal 11"). Our own thread storage is the
    # program's static one, which the checker still scans.
    set(TARMO_SANITIZER_TEST_ENVIRONMENT
        "LSAN_OPTIONS=string_prepend:suppressions='${PROJECT_SOURCE_DIR}/scripts/lsan.supp':"
        "ASAN_OPTIONS=string_prepend:intercept_tls_get_addr=0:")
endif()

# tarmo_sanitizer_environment(<test>...): gives tests registered with add_test the
# sanitizer's suppression file, as tarmo_test gives its own.
function(tarmo_sanitizer_environment)
    if(TARMO_SANITIZER_TEST_ENVIRONMENT)
        set_property(TEST ${ARGN} APPEND PROPERTY ENVIRONMENT_MODIFICATION "${TARMO_SANITIZER_TEST_ENVIRONMENT}")
    endif()
endfunction()

# tarmo_test(<name> LABEL <label> [<label>...] SOURCES ... [DEPS ...]): a GoogleTest
# binary whose tests are registered with CTest under the folder's label (and any more
# labels given after it), with the sanitizer's suppression file.
function(tarmo_test name)
    cmake_parse_arguments(ARG "" "" "LABEL;SOURCES;DEPS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_compile_options(${name} PRIVATE ${TARMO_WARNINGS})
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} tarmo_test_support GTest::gtest GTest::gtest_main Threads::Threads)
    include(GoogleTest)
    list(GET ARG_LABEL 0 label)
    gtest_discover_tests(${name} PROPERTIES LABELS ${label} DISCOVERY_TIMEOUT 60)
    # Discovery takes one value per property: the labels after the first and the sanitizer's
    # environment (one value per variable) are given to the discovered tests once CTest has
    # read them.
    list(LENGTH ARG_LABEL labelCount)
    if(labelCount GREATER 1 OR TARMO_SANITIZER_TEST_ENVIRONMENT)
        set(propertyFile ${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake)
        set(setters)
        if(labelCount GREATER 1)
            string(APPEND setters "    set_tests_properties(\"\${test}\" PROPERTIES LABELS \"${ARG_LABEL}\")\n")
        endif()
        if(TARMO_SANITIZER_TEST_ENVIRONMENT)
            string(APPEND setters "    set_tests_properties(\"\${test}\" PROPERTIES ENVIRONMENT_MODIFICATION "
                                  "\"${TARMO_SANITIZER_TEST_ENVIRONMENT}\")\n")
        endif()
        file(WRITE ${propertyFile} "foreach(test IN LISTS ${name}_TESTS)\n" "${setters}" "endforeach()\n")
        set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${propertyFile})
    endif()
endfunction()

# tarmo_python_test(<name> LABEL <label> DIRECTORY <dir>): Python unittest discovery.
function(tarmo_python_test name)
    cmake_parse_arguments(ARG "" "LABEL;DIRECTORY" "" ${ARGN})
    add_test(NAME ${name}
             COMMAND ${Python3_EXECUTABLE} -m unittest discover -s ${ARG_DIRECTORY} -t ${ARG_DIRECTORY} -v)
    set_tests_properties(${name} PROPERTIES LABELS ${ARG_LABEL})
    tarmo_sanitizer_environment(${name})
endfunction()

# tarmo_benchmark(<name> SOURCES ... [DEPS ...]): a Google Benchmark binary (not run by
# CTest), with the counted loops of bench/Loop.h. `./dev bench` builds the one target
# `tarmo_benchmarks`: every benchmark binary.
function(tarmo_benchmark name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_compile_options(${name} PRIVATE ${TARMO_WARNINGS})
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} tarmo_bench_loop benchmark::benchmark benchmark::benchmark_main
                                          Threads::Threads)
    if(NOT TARGET tarmo_benchmarks)
        add_custom_target(tarmo_benchmarks)
    endif()
    add_dependencies(tarmo_benchmarks ${name})
endfunction()

# tarmo_embed_file(<target> SECTION <name> FILE <path>): carries the file's bytes in the
# target's executable, found at run time by platform::embeddedSection(<name>). The bytes
# are assembled between a start and an end symbol; a record of the name and both
# addresses goes to the section "tarmo_embedded", which the linker bounds.
function(tarmo_embed_file target)
    cmake_parse_arguments(ARG "" "SECTION;FILE" "" ${ARGN})
    if(NOT ARG_SECTION MATCHES "^[A-Za-z_][A-Za-z0-9_]*$")
        message(FATAL_ERROR "tarmo_embed_file: section name '${ARG_SECTION}' is not an identifier")
    endif()
    get_filename_component(file ${ARG_FILE} ABSOLUTE)
    set(stub ${CMAKE_CURRENT_BINARY_DIR}/${target}_embed_${ARG_SECTION}.c)
    set(symbol tarmo_embed_${ARG_SECTION})
    file(CONFIGURE OUTPUT ${stub} @ONLY CONTENT [==[
/* Generated by tarmo_embed_file: the file @file@ as section "@ARG_SECTION@". */
__asm__(
    "  .pushsection .rodata.@symbol@,\"a\",%progbits\n"
    "  .balign 16\n"
    "@symbol@_start:\n"
    "  .incbin \"@file@\"\n"
    "@symbol@_end:\n"
    "  .byte 0\n"
    "@symbol@_name:\n"
    "  .asciz \"@ARG_SECTION@\"\n"
    "  .popsection\n"
    "  .pushsection tarmo_embedded,\"aw\",%progbits\n"
    "  .balign 8\n"
    "  .quad @symbol@_name, @symbol@_start, @symbol@_end\n"
    "  .popsection\n");
]==])
    target_sources(${target} PRIVATE ${stub})
    set_source_files_properties(${stub} PROPERTIES OBJECT_DEPENDS ${file})
endfunction()

# tarmo_fuzzer(<target> SOURCES <files> LIBS <libraries> [SEEDS <dir>]): a libFuzzer
# target (every object of a TARMO_FUZZ build already carries the coverage hooks; only
# these targets link the driver) with its bounded run.
function(tarmo_fuzzer target)
    cmake_parse_arguments(ARG "" "SEEDS" "SOURCES;LIBS" ${ARGN})
    add_executable(${target} ${ARG_SOURCES})
    target_compile_options(${target} PRIVATE ${TARMO_WARNINGS})
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${target} PRIVATE ${ARG_LIBS})
    if(ARG_SEEDS)
        tarmo_fuzz_run(${target} SEEDS ${ARG_SEEDS})
    else()
        tarmo_fuzz_run(${target})
    endif()
endfunction()

# tarmo_fuzz_seed_program(<target> SOURCES <files> LIBS <libraries> DIR <dir> STAMP <file>
#                         [ARGS <arguments>] [DEPENDS <files-or-targets>]):
# a program of ours that writes the fuzz target's seed corpus into <dir> (one of its
# files, <file>, marks it written) before the target builds; ARGS follow <dir>.
function(tarmo_fuzz_seed_program target)
    cmake_parse_arguments(ARG "" "DIR;STAMP" "SOURCES;LIBS;ARGS;DEPENDS" ${ARGN})
    add_executable(${target}_seeds ${ARG_SOURCES})
    target_compile_options(${target}_seeds PRIVATE ${TARMO_WARNINGS})
    target_link_libraries(${target}_seeds PRIVATE ${ARG_LIBS})
    add_custom_command(
        OUTPUT ${ARG_DIR}/${ARG_STAMP}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${ARG_DIR}
        COMMAND ${target}_seeds ${ARG_DIR} ${ARG_ARGS}
        DEPENDS ${target}_seeds ${ARG_DEPENDS}
        COMMENT "${target}: seed corpus"
        VERBATIM)
    add_custom_target(${target}_seed_corpus DEPENDS ${ARG_DIR}/${ARG_STAMP})
    add_dependencies(${target} ${target}_seed_corpus)
endfunction()

# tarmo_fuzz_run(<target> SEEDS <dir>): a bounded libFuzzer run of the target from the
# seeds, as a test of the `fuzz` label. Any crash, hang, leak or sanitizer report fails
# it, and the input that caused it is left in the build tree. New inputs go to a corpus
# of the build tree, so the seeds stay as they were made.
function(tarmo_fuzz_run target)
    cmake_parse_arguments(ARG "" "SEEDS" "" ${ARGN})
    set(work_corpus ${CMAKE_CURRENT_BINARY_DIR}/${target}_corpus)
    file(MAKE_DIRECTORY ${work_corpus})
    add_test(NAME ${target}
             COMMAND ${target} -max_total_time=60 -timeout=20 -rss_limit_mb=4096
                     -artifact_prefix=${CMAKE_CURRENT_BINARY_DIR}/ -print_final_stats=1
                     ${work_corpus} ${ARG_SEEDS})
    set_tests_properties(${target} PROPERTIES LABELS fuzz TIMEOUT 300)
    # `./dev test fuzz` builds this one target: every fuzz target with a run.
    if(NOT TARGET tarmo_fuzz_targets)
        add_custom_target(tarmo_fuzz_targets)
    endif()
    add_dependencies(tarmo_fuzz_targets ${target})
endfunction()

# GCC 12 at -O3 reports a false -Wrestrict (an overlap of std::string's own copies,
# inlined from its operator+, insert and assignment; a compiler fault mended in GCC 13),
# which stops the release build of the files that meet it. Those files, and only they,
# build without that one warning. `TARGET t` names the target of sources that another
# folder's target builds.
function(tarmo_string_restrict_false_positive)
    cmake_parse_arguments(ARG "" "TARGET" "" ${ARGN})
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
        set(scope)
        if(ARG_TARGET)
            set(scope TARGET_DIRECTORY ${ARG_TARGET})
        endif()
        set_source_files_properties(${ARG_UNPARSED_ARGUMENTS} ${scope} PROPERTIES COMPILE_OPTIONS -Wno-restrict)
    endif()
endfunction()

# The same compiler at -O3 also reports a false -Wstringop-overread in the standard
# library's inlined byte comparisons of vectors (a bound it cannot rule out for an
# empty range). Those files, and only they, build without that one warning.
function(tarmo_memcmp_overread_false_positive)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
        set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS -Wno-stringop-overread)
    endif()
endfunction()
include(${CMAKE_CURRENT_LIST_DIR}/MediaFixtures.cmake)
