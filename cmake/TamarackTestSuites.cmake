# Run after a test binary links (cmake -P): lists its GoogleTest suites into a file that the
# binary's CTest include file reads, so CTest runs one process per suite.
#   -D EXECUTABLE=<binary> -D WORKING_DIRECTORY=<dir> -D OUTPUT=<suites file>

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
# followed by a comment; test lines are indented.
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #]+)\\.( .*)?$")
    list(APPEND suites "${CMAKE_MATCH_1}")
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
