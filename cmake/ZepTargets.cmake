# Helpers that give every target of ours the same compiler settings.

add_library(zep_settings INTERFACE)
target_compile_options(zep_settings INTERFACE -Wall -Wextra -Werror)
target_include_directories(zep_settings INTERFACE ${PROJECT_SOURCE_DIR})
# gcc 12 at -O3 reports a few known false positives (-Wrestrict in std::string::replace,
# -Wmaybe-uninitialized inside std::variant, -Wdangling-pointer in cpp-httplib): in the
# optimised tree they stay warnings instead of stopping the build.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_BUILD_TYPE STREQUAL "Release")
  target_compile_options(zep_settings INTERFACE -Wno-error=restrict
    -Wno-error=maybe-uninitialized -Wno-error=dangling-pointer)
endif()
if(ZEP_SANITIZE)
  target_compile_options(zep_settings INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
                                                -fno-sanitize-recover=undefined)
  target_link_options(zep_settings INTERFACE -fsanitize=address,undefined)
endif()
# Tests that run FreeRDP: in the sanitizer tree their leak check knows the TLS
# acceptor's leak (see cmake/lsan-freerdp.supp).
set(ZEP_FREERDP_TEST_ENV "")
if(ZEP_SANITIZE)
  set(ZEP_FREERDP_TEST_ENV
    "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/cmake/lsan-freerdp.supp:print_suppressions=0")
endif()
if(ZEP_TSAN)
  # ThreadSanitizer tree: only code without Qt (Debian's Qt is not built for it).
  target_compile_options(zep_settings INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(zep_settings INTERFACE -fsanitize=thread)
endif()
if(ZEP_BUILD_FUZZ)
  # Coverage instrumentation for everything the fuzz targets link.
  target_compile_options(zep_settings INTERFACE -fsanitize=fuzzer-no-link)
endif()

# Strict Qt: no silent conversions from char*, no "signals"/"slots" macros that clash
# with glib and other C headers.
add_library(zep_qt_strict INTERFACE)
target_compile_definitions(zep_qt_strict INTERFACE
  QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII QT_NO_CAST_FROM_BYTEARRAY QT_NO_KEYWORDS
  QT_NO_URL_CAST_FROM_STRING QT_USE_QSTRINGBUILDER QT_NO_FOREACH)

# zep_library(name SOURCES ... [DEPS ...] [SHARED])
function(zep_library name)
  cmake_parse_arguments(ARG "SHARED" "" "SOURCES;DEPS" ${ARGN})
  if(ARG_SHARED)
    add_library(${name} SHARED ${ARG_SOURCES})
  else()
    add_library(${name} STATIC ${ARG_SOURCES})
  endif()
  target_link_libraries(${name} PUBLIC zep_settings ${ARG_DEPS})
endfunction()

# zep_program(name SOURCES ... [DEPS ...])
function(zep_program name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE zep_settings ${ARG_DEPS})
endfunction()

# zep_test(name SOURCES ... [DEPS ...] [ENVIRONMENT VAR=value ...]): a GoogleTest
# program, discovered at test time; ENVIRONMENT is set for each of its tests.
function(zep_test name)
  if(NOT ZEP_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;ENVIRONMENT" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${name} PRIVATE zep_settings zep_test_main ${ARG_DEPS})
  target_compile_definitions(${name} PRIVATE ZEP_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                             ZEP_PROGRAM_DIR="${ZEP_PROGRAM_DIR}")
  if(ARG_ENVIRONMENT)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 30
      PROPERTIES ENVIRONMENT "${ARG_ENVIRONMENT}")
  else()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 30)
  endif()
endfunction()

# zep_fuzz(name SOURCE file [DEPS ...] [CORPUS dir]): a libFuzzer target; built only
# in the clang tree. The seed corpus folder is recorded for scripts/fuzz.
function(zep_fuzz name)
  if(NOT ZEP_BUILD_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "SOURCE;CORPUS" "DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCE})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE zep_settings ${ARG_DEPS})
  file(APPEND ${CMAKE_BINARY_DIR}/fuzz-targets.txt "${name} ${ARG_CORPUS}\n")
endfunction()

# zep_link_library(name ENTRY symbol SOURCES ... [DEPS ...]): a shared library that a
# host loads and calls through one exported C entry (lib<name>.so in the program
# folder). Everything is hidden by default and a version script exports the entry
# alone, so two libraries never clash over an internal symbol and the host sees only
# the interface of common/link/zeplink.h. Outside the sanitizer tree the library is
# linked with --no-undefined (the sanitizer runtimes live in the executable there).
function(zep_link_library name)
  cmake_parse_arguments(ARG "" "ENTRY" "SOURCES;DEPS" ${ARGN})
  if(NOT ARG_ENTRY)
    message(FATAL_ERROR "zep_link_library(${name}): ENTRY is required")
  endif()
  add_library(${name} SHARED ${ARG_SOURCES})
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${name}.map)
  file(WRITE ${script} "{\n  global:\n    ${ARG_ENTRY};\n  local:\n    *;\n};\n")
  set_target_properties(${name} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LINK_DEPENDS ${script})
  target_link_options(${name} PRIVATE "-Wl,--version-script=${script}")
  if(NOT ZEP_SANITIZE)
    target_link_options(${name} PRIVATE "-Wl,--no-undefined")
  endif()
  target_link_libraries(${name} PRIVATE zep_settings zep_link_api ${ARG_DEPS})
endfunction()
