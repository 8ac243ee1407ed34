# Shared build settings and the helpers that declare subsystems, tests, fuzz targets
# and benchmarks. Sources are collected by globbing so that adding a file never needs an
# edit here.

# The release build (RelWithDebInfo) optimises at -O3: measured against -O2 on the pixel-kernel
# and frame benchmarks, the hand-written kernels run as fast or faster and the portable kernels
# several times faster (the compiler vectorises their byte loops).
string(REPLACE "-O2" "-O3" CMAKE_CXX_FLAGS_RELWITHDEBINFO "${CMAKE_CXX_FLAGS_RELWITHDEBINFO}")
string(REPLACE "-O2" "-O3" CMAKE_C_FLAGS_RELWITHDEBINFO "${CMAKE_C_FLAGS_RELWITHDEBINFO}")

# Every program and shared library links with LLD where the compiler can use it: the links of a
# test build take a quarter of the time they take with the default linker.
include(CheckLinkerFlag)
option(QUAVEN_LLD "Link with LLD when it is installed" ON)
if(QUAVEN_LLD)
    check_linker_flag(CXX -fuse-ld=lld QUAVEN_HAVE_LLD)
    if(QUAVEN_HAVE_LLD)
        add_link_options(-fuse-ld=lld)
    endif()
endif()

add_library(quaven_options INTERFACE)
target_compile_options(quaven_options INTERFACE
    -Wall -Wextra -Werror -ffp-contract=off
    $<$<COMPILE_LANGUAGE:CXX>:-Wno-missing-field-initializers>)
# GCC 12 at -O3 reports impossible overlapping copies inside std::string's operator+
# (GCC bug 105329); the warning says nothing about our code there.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(quaven_options INTERFACE -Wno-restrict)
endif()
if(QUAVEN_SANITIZE)
    # float-cast-overflow (a floating value converted to an integer type that cannot hold it) is
    # not part of GCC's "undefined" group; Clang's fuzz build stops on it, so the tests do too.
    # ./build.sh builds this with Clang, whose "undefined" also reports an offset applied to a
    # null pointer; GCC's pointer-overflow check sees only wrap-around.
    target_compile_options(quaven_options INTERFACE
        -fsanitize=address,undefined,float-cast-overflow
        -fno-sanitize-recover=undefined,float-cast-overflow -fno-omit-frame-pointer)
    # GCC's flow analysis reports false "maybe uninitialized" values inside the standard
    # library once the sanitizers instrument it; the plain build keeps the warning.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        target_compile_options(quaven_options INTERFACE -Wno-maybe-uninitialized)
    endif()
    target_link_options(quaven_options INTERFACE -fsanitize=address,undefined,float-cast-overflow)
endif()

# Leaks inside third-party libraries that the leak checker may report (tools/lsan.supp). The
# list is compiled into the test programs, the fuzz targets and the player as their default
# suppressions (the header generated/lsansuppressions.h, through quaven_lsan), and CTest hands
# the file itself to every test of a sanitizer build.
set(QUAVEN_LSAN_SUPPRESSIONS "${PROJECT_SOURCE_DIR}/tools/lsan.supp")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${QUAVEN_LSAN_SUPPRESSIONS}")
file(STRINGS "${QUAVEN_LSAN_SUPPRESSIONS}" lsan_lines REGEX "^leak:")
set(lsan_text "")
foreach(line IN LISTS lsan_lines)
    string(APPEND lsan_text "${line}\\n")
endforeach()
# The header also says whether the leak checker is in the program (QUAVEN_LEAK_CHECKED).
file(CONFIGURE OUTPUT "${PROJECT_BINARY_DIR}/generated/lsansuppressions.h"
    CONTENT [=[#pragma once
// Written from tools/lsan.supp when the build is configured.
#define QUAVEN_LSAN_SUPPRESSIONS "@lsan_text@"

// The leak checker of the sanitizer builds (GCC says so through __SANITIZE_ADDRESS__, Clang
// through __has_feature).
#if defined(__SANITIZE_ADDRESS__)
#define QUAVEN_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUAVEN_LEAK_CHECKED 1
#endif
#endif
]=]
    @ONLY)
add_library(quaven_lsan INTERFACE)
target_include_directories(quaven_lsan INTERFACE "${PROJECT_BINARY_DIR}/generated")

# quaven_sanitizer_option(<variable> <name> <value>)
# "name=value" for a sanitizer's options variable. Their parser splits at spaces, commas and
# colons, so a value holding one is put in whichever quotes it does not hold itself; a value
# holding both kinds of quote cannot be handed on, and the variable is left empty.
function(quaven_sanitizer_option out name value)
    if(NOT value MATCHES "[ \t\r\n,:'\"]")
        set(${out} "${name}=${value}" PARENT_SCOPE)
    elseif(NOT value MATCHES "'")
        set(${out} "${name}='${value}'" PARENT_SCOPE)
    elseif(NOT value MATCHES "\"")
        set(${out} "${name}=\"${value}\"" PARENT_SCOPE)
    else()
        set(${out} "" PARENT_SCOPE)
    endif()
endfunction()

# What every test of the build starts with, whatever the environment of the run: SDL's dummy
# drivers, the system code page the tests expect (QUAVEN_ACP unset) and no debugging dumps. The
# test programs and the fuzz replays also make their own user folders when they start
# (tools/fixtures/ownenvironment.h).
set(QUAVEN_TEST_ENVIRONMENT SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy)
set(QUAVEN_TEST_ENVIRONMENT_CHANGES
    QUAVEN_ACP=unset: QUAVEN_TEST_DUMP_CONFIG=unset:
    QUAVEN_DUMP_CUBE=unset:)
if(QUAVEN_SANITIZE)
    quaven_sanitizer_option(lsan_option suppressions "${QUAVEN_LSAN_SUPPRESSIONS}")
    if(lsan_option)
        list(APPEND QUAVEN_TEST_ENVIRONMENT "LSAN_OPTIONS=${lsan_option}")
    else()
        # The programs hold the same list as their default suppressions.
        message(STATUS "The path of tools/lsan.supp holds both kinds of quote: the tests use "
                       "the suppressions compiled into them")
    endif()
endif()

# The hang guard of every test, in seconds: CTest ends a test that runs longer (a test's own
# TIMEOUT is the only limit CTest applies to it; its --timeout serves only tests without one).
# The slowest shards of the sanitizer build take about seven minutes on a loaded machine.
set(QUAVEN_TEST_TIMEOUT 900)

# quaven_test_environment(<test> [NAME=value...])
# Gives a test the environment above, with the given variables added, and the hang guard.
function(quaven_test_environment test)
    set(environment ${QUAVEN_TEST_ENVIRONMENT} ${ARGN})
    set_tests_properties("${test}" PROPERTIES
        ENVIRONMENT "${environment}"
        ENVIRONMENT_MODIFICATION "${QUAVEN_TEST_ENVIRONMENT_CHANGES}"
        TIMEOUT ${QUAVEN_TEST_TIMEOUT})
endfunction()

if(QUAVEN_LIBFUZZER)
    # Coverage instrumentation for everything the fuzz targets link; the targets add the
    # fuzzer runtime themselves.
    target_compile_options(quaven_options INTERFACE -fsanitize=fuzzer-no-link)
endif()

set(QUAVEN_SUBSYSTEMS "" CACHE INTERNAL "")

# With QUAVEN_SHARED_LIBS the subsystem libraries, the fixture writers and the test support are
# shared libraries: the hundred-odd programs of a test build then link in seconds and hold only
# their own code, instead of a statically linked copy of the whole player each.
if(QUAVEN_SHARED_LIBS)
    set(QUAVEN_LIBRARY_TYPE SHARED)
else()
    set(QUAVEN_LIBRARY_TYPE STATIC)
endif()

# quaven_library_settings(<target>)
# A shared library gets no "<target>_EXPORTS" definition: nothing reads it, and without it the
# library's objects compile exactly as in the static form, so either form finds the other's in
# the compiler cache.
function(quaven_library_settings target)
    set_target_properties(${target} PROPERTIES DEFINE_SYMBOL "")
endfunction()

# The standard headers that most of the libraries' files include, precompiled once per build:
# the first library makes the header and the others reuse it (they compile with the same flags).
# Parsing these headers took over a third of the libraries' compile time. Clang only: GCC 12
# loses the system-header mark of what a precompiled header holds, and at -O3 then reports the
# false -Wstringop-overflow and -Warray-bounds warnings it finds inside std::string as ours.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    set(pch_default ON)
else()
    set(pch_default OFF)
endif()
option(QUAVEN_PCH "Precompile the standard headers of the libraries" ${pch_default})
set(QUAVEN_LIBRARY_PCH_HEADERS
    <algorithm> <array> <atomic> <cstddef> <cstdint> <cstdlib> <cstring> <functional> <limits>
    <map> <memory> <mutex> <optional> <ostream> <string> <string_view> <unordered_map> <utility>
    <vector>)

# quaven_library_pch(<target>)
# Gives a library (or the fixture writers) the shared precompiled standard headers.
function(quaven_library_pch target)
    if(NOT QUAVEN_PCH)
        return()
    endif()
    get_property(owner GLOBAL PROPERTY QUAVEN_LIBRARY_PCH_OWNER)
    if(owner)
        target_precompile_headers(${target} REUSE_FROM ${owner})
    else()
        target_precompile_headers(${target} PRIVATE ${QUAVEN_LIBRARY_PCH_HEADERS})
        set_property(GLOBAL PROPERTY QUAVEN_LIBRARY_PCH_OWNER ${target})
    endif()
endfunction()

# quaven_subsystem(<name> DEPENDS <targets...>)
# Declares the static library quaven_<name> from src/<name>/**.cpp (main.cpp excluded).
function(quaven_subsystem name)
    cmake_parse_arguments(Q "" "" "DEPENDS" ${ARGN})
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
        "${PROJECT_SOURCE_DIR}/src/${name}/*.cpp" "${PROJECT_SOURCE_DIR}/src/${name}/*.c")
    list(FILTER srcs EXCLUDE REGEX "/src/engine/main\\.cpp$")
    set(target quaven_${name})
    if(srcs)
        add_library(${target} ${QUAVEN_LIBRARY_TYPE} ${srcs})
        quaven_library_settings(${target})
        target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}/src")
        target_link_libraries(${target} PUBLIC ${Q_DEPENDS} quaven_options)
        quaven_library_pch(${target})
    else()
        add_library(${target} INTERFACE)
        target_include_directories(${target} INTERFACE "${PROJECT_SOURCE_DIR}/src")
        target_link_libraries(${target} INTERFACE ${Q_DEPENDS} quaven_options)
    endif()
    set(QUAVEN_SUBSYSTEMS ${QUAVEN_SUBSYSTEMS} ${name} CACHE INTERNAL "")
endfunction()

# quaven_libraries(<name> <description> [<name> <description>...])
# Declares the subsystem libraries in build order: each one links the one before it, so a
# library sees the headers of every library below it and of none above it.
function(quaven_libraries)
    set(previous "")
    set(args ${ARGN})
    list(LENGTH args n)
    math(EXPR last "${n} - 1")
    foreach(i RANGE 0 ${last} 2)
        list(GET args ${i} name)
        quaven_subsystem(${name} DEPENDS ${previous})
        set(previous quaven_${name})
    endforeach()
endfunction()

# quaven_link_external(<name> <targets...>)
# Links a subsystem library with outside libraries (packages found by pkg-config).
function(quaven_link_external name)
    get_target_property(type quaven_${name} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
        target_link_libraries(quaven_${name} INTERFACE ${ARGN})
    else()
        target_link_libraries(quaven_${name} PUBLIC ${ARGN})
    endif()
endfunction()

# One GoogleTest executable per subsystem from tests/<name>/**.cpp, plus the shared test
# support library from tests/support. Tests run headless: SDL's dummy video and audio drivers
# unless a test selects a real driver itself.
# The test files compile for a quick build: they only drive the code under test, which keeps the
# build's own flags. At -O3 with full debug information they took two thirds of the plain build's
# compile time; they compile without optimisation, with line tables in an optimised build (the
# sanitizers' instrumentation is as complete at -O0).
set(QUAVEN_TEST_OPTIMISATION -O0 $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-g1>)
# How many test files of one program compile together as one unit (1: each alone).
set(QUAVEN_TEST_BATCH 8 CACHE STRING "Test files compiled together as one unit")

function(quaven_add_tests)
    file(GLOB_RECURSE support CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/tests/support/*.cpp")
    if(support)
        add_library(quaven_testsupport ${QUAVEN_LIBRARY_TYPE} ${support})
        quaven_library_settings(quaven_testsupport)
        target_link_libraries(quaven_testsupport PUBLIC quaven_all quaven_fixtures GTest::gtest GTest::gmock quaven_options)
    else()
        add_library(quaven_testsupport INTERFACE)
        target_link_libraries(quaven_testsupport INTERFACE quaven_all quaven_fixtures GTest::gtest GTest::gmock quaven_options)
    endif()
    if(support)
        target_include_directories(quaven_testsupport PUBLIC "${PROJECT_SOURCE_DIR}/tests")
    else()
        target_include_directories(quaven_testsupport INTERFACE "${PROJECT_SOURCE_DIR}/tests")
    endif()
    # The entry point every test program shares, compiled once.
    # It also owns the precompiled header of every test file: GoogleTest, GoogleMock and the
    # standard headers the tests use, parsed once per build instead of once per file. A test
    # program reuses it, so this object takes exactly a test program's flags (-fPIE, not -fPIC).
    add_library(quaven_testmain OBJECT "${PROJECT_SOURCE_DIR}/tests/main/test_main.cpp")
    target_link_libraries(quaven_testmain PRIVATE quaven_testsupport GTest::gtest quaven_lsan quaven_options)
    target_compile_definitions(quaven_testmain PRIVATE
        QUAVEN_SOURCE_DIR="${PROJECT_SOURCE_DIR}" QUAVEN_BINARY_DIR="${PROJECT_BINARY_DIR}")
    set_target_properties(quaven_testmain PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    target_compile_options(quaven_testmain PRIVATE -fPIE ${QUAVEN_TEST_OPTIMISATION})
    target_precompile_headers(quaven_testmain PRIVATE
        <gtest/gtest.h> <gmock/gmock.h>
        <algorithm> <array> <chrono> <cmath> <cstdint> <cstdlib> <cstring> <filesystem>
        <fstream> <functional> <limits> <map> <memory> <optional> <set> <string> <thread>
        <utility> <vector>)
    foreach(name IN LISTS QUAVEN_SUBSYSTEMS ITEMS tools)
        set(dir "${PROJECT_SOURCE_DIR}/tests/${name}")
        if(NOT IS_DIRECTORY "${dir}")
            continue()
        endif()
        # Files directly in tests/<name>/ form <name>_tests; each subfolder tests/<name>/<sub>/
        # forms <name>_<sub>_tests.
        file(GLOB top CONFIGURE_DEPENDS "${dir}/*.cpp")
        quaven_test_executable(${name}_tests "${top}")
        file(GLOB subs LIST_DIRECTORIES true CONFIGURE_DEPENDS "${dir}/*")
        foreach(sub IN LISTS subs)
            if(IS_DIRECTORY "${sub}")
                get_filename_component(subname "${sub}" NAME)
                file(GLOB_RECURSE tsrcs CONFIGURE_DEPENDS "${sub}/*.cpp")
                quaven_test_executable(${name}_${subname}_tests "${tsrcs}")
            endif()
        endforeach()
    endforeach()
endfunction()

function(quaven_test_executable target sources)
    if(NOT sources)
        return()
    endif()
    add_executable(${target} ${sources})
    target_link_libraries(${target} PRIVATE quaven_testmain quaven_testsupport GTest::gtest quaven_lsan)
    target_compile_options(${target} PRIVATE ${QUAVEN_TEST_OPTIMISATION})
    target_precompile_headers(${target} REUSE_FROM quaven_testmain)
    target_compile_definitions(${target} PRIVATE
        QUAVEN_SOURCE_DIR="${PROJECT_SOURCE_DIR}" QUAVEN_BINARY_DIR="${PROJECT_BINARY_DIR}")
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/tests")
    # The test files of a program compile a few at a time as one unit: most of a test file's
    # compile time goes to the templates GoogleTest and the project's headers instantiate, which
    # files compiled together instantiate once.
    if(QUAVEN_TEST_BATCH GREATER 1)
        set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${QUAVEN_TEST_BATCH})
        # The helpers that include the X11 headers (x11*.cpp) compile alone: the headers' macros
        # (None, Bool, Status...) would reach the files after them in a unit.
        foreach(source IN LISTS sources)
            get_filename_component(base "${source}" NAME)
            if(base MATCHES "^x11")
                set_source_files_properties("${source}" TARGET_DIRECTORY ${target}
                    PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
            endif()
        endforeach()
    endif()
    # A program runs its cases in one process, or in a few processes at once when its cases are
    # slow (GoogleTest's sharding); not one process per case: starting a process, above all a
    # sanitizer one, costs more than most cases. A failing shard's output names the failing case;
    # "<program> --gtest_filter=<case>" runs one case alone.
    quaven_test_shard_count(${target} shards cost)
    # Suites that start SDL on the real X display run in a process of their own, as they were
    # written to: after the program's other cases have started and stopped SDL on the dummy
    # driver, the X11 start failed now and then in a busy run.
    set(own_process platform_window_tests WindowX11)
    set(rest_filter "")
    list(FIND own_process ${target} at)
    if(NOT at EQUAL -1)
        math(EXPR s "${at} + 1")
        list(GET own_process ${s} suite)
        add_test(NAME ${target}.${suite} COMMAND ${target} --gtest_filter=${suite}.*)
        set_tests_properties(${target}.${suite} PROPERTIES
            WORKING_DIRECTORY "${PROJECT_BINARY_DIR}/tests")
        quaven_test_environment(${target}.${suite})
        set(rest_filter --gtest_filter=-${suite}.*)
    endif()
    math(EXPR last "${shards} - 1")
    foreach(i RANGE 0 ${last})
        if(shards EQUAL 1)
            set(test_name ${target})
        else()
            set(test_name ${target}.${i})
        endif()
        add_test(NAME ${test_name} COMMAND ${target} ${rest_filter})
        set_tests_properties(${test_name} PROPERTIES
            WORKING_DIRECTORY "${PROJECT_BINARY_DIR}/tests" COST ${cost})
        quaven_test_environment(${test_name} GTEST_TOTAL_SHARDS=${shards} GTEST_SHARD_INDEX=${i})
    endforeach()
    # The programs of the virtual machine run once more in the sanitizer build with a pass over
    # the possible cycle roots at every safe point, so that a pass meets every state one can see.
    set(every_safe_point scenario_tests scenario_exec_tests scenario_vm_tests)
    if(QUAVEN_SANITIZE AND target IN_LIST every_safe_point)
        add_test(NAME ${target}.every-safe-point
                 COMMAND ${target} --cycle-pass-at-every-safe-point)
        set_tests_properties(${target}.every-safe-point PROPERTIES
            WORKING_DIRECTORY "${PROJECT_BINARY_DIR}/tests")
        quaven_test_environment(${target}.every-safe-point)
    endif()
endfunction()

# quaven_test_shard_count(<program> <shards variable> <cost variable>)
# How many processes share a program's cases, and how long each takes relative to the others
# (CTest starts the costly ones first when it has no timings of its own yet). The programs not
# named here finish in seconds.
function(quaven_test_shard_count target shards_var cost_var)
    set(table
        engine_startup_tests 16 60
        imagemodel_tests 2 30
        pixelkernels_tests 2 25
        raster_simd_tests 1 20
        raster_spans_tests 1 12
        layers_kinds_tests 1 12
        media_movie_tests 1 12
        pixelkernels_kernels2_tests 1 10)
    list(FIND table ${target} at)
    if(at EQUAL -1)
        set(${shards_var} 1 PARENT_SCOPE)
        set(${cost_var} 1 PARENT_SCOPE)
    else()
        math(EXPR s "${at} + 1")
        math(EXPR c "${at} + 2")
        list(GET table ${s} shards)
        list(GET table ${c} cost)
        set(${shards_var} ${shards} PARENT_SCOPE)
        set(${cost_var} ${cost} PARENT_SCOPE)
    endif()
endfunction()
