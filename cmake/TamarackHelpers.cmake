# Helpers so that a component, its tests or its benchmarks are one short call each.

set(TAMARACK_CMAKE_DIR "${CMAKE_CURRENT_LIST_DIR}")

# Warnings and code-generation flags every target of ours gets.
add_library(tamarack_flags INTERFACE)
target_compile_options(tamarack_flags INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align -Wunused
  -Woverloaded-virtual -Wnull-dereference -Wimplicit-fallthrough -Wformat=2
  -Wno-missing-field-initializers
  # Floating-point rules are computed step by step: never fuse multiply-adds.
  -ffp-contract=off)
# Line tables are enough for backtraces and sanitizer reports and cost a quarter less compile time
# than full debug information; a debugging session can turn the full form back on.
option(TAMARACK_FULL_DEBUG_INFO "Full debug information in RelWithDebInfo builds (otherwise line tables only)" OFF)
if(NOT TAMARACK_FULL_DEBUG_INFO)
  target_compile_options(tamarack_flags INTERFACE $<$<CONFIG:RelWithDebInfo>:-g1>)
endif()
if(TAMARACK_WERROR)
  target_compile_options(tamarack_flags INTERFACE -Werror)
endif()
if(TAMARACK_SANITIZE)
  # -Wmaybe-uninitialized gives false alarms on std::variant under the sanitizers' instrumentation.
  target_compile_options(tamarack_flags INTERFACE -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer
    -Wno-maybe-uninitialized)
  target_link_options(tamarack_flags INTERFACE -fsanitize=address,undefined)
endif()

# Unity builds compile a target's sources in batches, one compiler run per batch: a cold build
# parses each heavy header (the standard library, GoogleTest) once per batch instead of once per
# file. They pay where nothing is cached (CI); an edit recompiles its whole batch, so incremental
# builds stay per file. Every file-local name is unique within its component so that any batching
# compiles.
option(TAMARACK_UNITY "Build each target in unity batches (cold builds such as CI's)" OFF)
set(TAMARACK_UNITY_BATCH_SIZE 8 CACHE STRING "Sources per unity batch")

function(tamarack_unity target)
  if(TAMARACK_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${TAMARACK_UNITY_BATCH_SIZE})
  endif()
endfunction()

# tamarack_component(<dir-name> [SOURCES ...] [PUBLIC_DEPS ...] [PRIVATE_DEPS ...])
# Defines the library target `<dir-name>` (e.g. tamarack-common) with alias tamarack::<role>.
# Without SOURCES it takes every src/**/*.cpp, so adding a module is adding its files.
function(tamarack_component name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_DEPS;PRIVATE_DEPS" ${ARGN})
  if(NOT ARG_SOURCES)
    file(GLOB_RECURSE ARG_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  endif()
  if(ARG_SOURCES)
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE tamarack_flags ${ARG_PRIVATE_DEPS})
    set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    tamarack_unity(${name})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_link_libraries(${name} INTERFACE ${ARG_PUBLIC_DEPS})
  endif()
  string(REPLACE "tamarack-" "" role "${name}")
  string(REPLACE "-" "_" role "${role}")
  add_library(tamarack::${role} ALIAS ${name})
endfunction()

# tamarack_test(<component> [SOURCES ...] [DEPS ...] [LABELS ...] [ENVIRONMENT ...] [ISOLATED ...])
# One GoogleTest binary per component (every tests/**/*_test.cpp unless SOURCES are given),
# registered with CTest suite by suite as `<role>:<Suite>` (e.g. tag:ArchiveOpen): one process per
# suite keeps start-up and shared set-up (a GPU device) off each test, and -R still picks suites.
# The suites named in ISOLATED, whose tests need a fresh process each, are registered test by test
# as `<role>:<Suite>.<Test>`.
function(tamarack_test component)
  if(NOT TAMARACK_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;LABELS;ENVIRONMENT;ISOLATED" ${ARGN})
  if(NOT ARG_SOURCES)
    file(GLOB_RECURSE ARG_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp)
  endif()
  if(NOT ARG_SOURCES)
    return()
  endif()
  set(target ${component}-tests)
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${component} tamarack::testing ${ARG_DEPS} tamarack_flags tamarack::test_main)
  tamarack_unity(${target})

  set(suites_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake")
  list(JOIN ARG_ISOLATED "," isolated)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D "EXECUTABLE=$<TARGET_FILE:${target}>" -D "WORKING_DIRECTORY=${CMAKE_CURRENT_BINARY_DIR}"
            -D "OUTPUT=${suites_file}" -D "ISOLATED=${isolated}" -P "${TAMARACK_CMAKE_DIR}/TamarackTestSuites.cmake"
    VERBATIM)
  string(REPLACE "tamarack-" "" role "${component}")
  file(WRITE "${include_file}" "\
if(EXISTS [==[${suites_file}]==])
  include([==[${suites_file}]==])
  foreach(suite IN LISTS tamarack_test_suites)
    set(filter \${suite})
    if(NOT suite MATCHES [[\\.]])
      string(APPEND filter .*)
    endif()
    add_test(${role}:\${suite} \${tamarack_test_executable} --gtest_filter=\${filter})
    set_tests_properties(${role}:\${suite} PROPERTIES
      WORKING_DIRECTORY [==[${CMAKE_CURRENT_BINARY_DIR}]==]
      LABELS [==[${component};${ARG_LABELS}]==]
      ENVIRONMENT [==[${ARG_ENVIRONMENT}]==]
      SKIP_RETURN_CODE 77)
  endforeach()
else()
  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()

# tamarack_bench(<component> [SOURCES ...] [DEPS ...]): every bench/**/*_bench.cpp unless
# SOURCES are given; built, never run by CI.
function(tamarack_bench component)
  if(NOT TAMARACK_BENCHMARKS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT ARG_SOURCES)
    file(GLOB_RECURSE ARG_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/bench/*_bench.cpp)
  endif()
  if(NOT ARG_SOURCES)
    return()
  endif()
  set(target ${component}-bench)
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${component} ${ARG_DEPS} tamarack_flags benchmark::benchmark_main)
  tamarack_unity(${target})
endfunction()
