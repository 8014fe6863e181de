# Run after a test binary links (cmake -P): lists its GoogleTest suites into a file that the
# binary's CTest include file reads, so CTest runs one process per suite.
#   -D EXECUTABLE=<binary> -D WORKING_DIRECTORY=<dir> -D OUTPUT=<suites file> [-D ISOLATED=<Suite,...>]

cmake_minimum_required(VERSION 3.25)

execute_process(
  COMMAND "${EXECUTABLE}" --gtest_list_tests
  WORKING_DIRECTORY "${WORKING_DIRECTORY}"
  TIMEOUT 60
  RESULT_VARIABLE result
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE listing)
if(NOT result EQUAL 0)
  file(REMOVE "${OUTPUT}")
  message(FATAL_ERROR "Listing the tests of ${EXECUTABLE} failed (${result}):\n${listing}")
endif()

# Suite lines start in the first column and end with '.', a typed or parameterised suite's
# followed by a comment; test lines are indented. A suite named in ISOLATED (comma-separated) is
# listed test by test, so each of its tests gets a process of its own.
string(REPLACE "," ";" isolated "${ISOLATED}")
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
set(suite "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #]+)\\.( .*)?$")
    set(suite "${CMAKE_MATCH_1}")
    if(NOT suite IN_LIST isolated)
      list(APPEND suites "${suite}")
    endif()
  elseif(line MATCHES "^  ([^ #]+)" AND suite IN_LIST isolated)
    list(APPEND suites "${suite}.${CMAKE_MATCH_1}")
  endif()
endforeach()
list(JOIN suites "\n  " suites)

set(content "set(tamarack_test_executable [==[${EXECUTABLE}]==])\nset(tamarack_test_suites\n  ${suites})\n")
# Rewritten only when the suites change, so CTest sees a stable file.
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
  if(old STREQUAL content)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${content}")
