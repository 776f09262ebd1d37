# Usage: cmake -DSCALING=FILE -DWORK_DIR=DIR -P timeout_scale_test.cmake
# CTest's side of PWR_TIMEOUT_SCALE (FILE, cmake/scale_test_timeouts.cmake),
# tried on the values deadlines_test.cpp tries on the test programs' side:
# one test of 60 s is listed by a real ctest under each value, and must come
# out with its time limit scaled (rounded up to whole seconds), or CTest must
# stop with the test programs' line for a refused value.
cmake_minimum_required(VERSION 3.25)

file(MAKE_DIRECTORY "${WORK_DIR}")
file(WRITE "${WORK_DIR}/CTestTestfile.cmake" "include([==[${SCALING}]==])
add_test(probe [==[${CMAKE_COMMAND}]==] -E true)
set_tests_properties(probe PROPERTIES TIMEOUT 60)
")

# Each row: the value (UNSET for none), then the limit in seconds or REFUSED.
set(rows
  "UNSET|60"
  "|60"
  "1|60"
  "2.5|150"
  "0.125|8"
  "007.5|450"
  ".5|30"
  "5.|300"
  "0.1|6"
  "1000|60000"
  "1000.000|60000"
  "0.0999|REFUSED"
  "0.0001|REFUSED"
  "1000.001|REFUSED"
  "1000.0000001|REFUSED"
  "0|REFUSED"
  "-1|REFUSED"
  "garbage|REFUSED"
  "1e9|REFUSED"
  "1000000000|REFUSED"
  "99999999999999999999999|REFUSED"
  "nan|REFUSED"
  "inf|REFUSED"
  ".|REFUSED"
  "1.2.3|REFUSED"
  " 2|REFUSED"
)

set(failures 0)
foreach(row IN LISTS rows)
  string(FIND "${row}" "|" bar REVERSE)
  string(SUBSTRING "${row}" 0 ${bar} value)
  math(EXPR after "${bar} + 1")
  string(SUBSTRING "${row}" ${after} -1 expected)
  if(value STREQUAL "UNSET")
    set(environment --unset=PWR_TIMEOUT_SCALE)
  else()
    set(environment "PWR_TIMEOUT_SCALE=${value}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E env ${environment}
                          ${CMAKE_CTEST_COMMAND} --show-only=json-v1
                  WORKING_DIRECTORY "${WORK_DIR}"
                  OUTPUT_VARIABLE listing
                  ERROR_VARIABLE errors
                  RESULT_VARIABLE status)

  set(problem "")
  if(expected STREQUAL "REFUSED")
    # CMake wraps its error messages; the words are judged, not the breaks.
    string(REGEX REPLACE "[ \t\r\n]+" " " words "${errors}")
    string(FIND "${words}" "PWR_TIMEOUT_SCALE=\"${value}\" is not a decimal number from 0.1 to 1000"
           found)
    if(status EQUAL 0)
      set(problem "CTest went on (status 0)")
    elseif(found EQUAL -1)
      set(problem "CTest stopped without the line for it:\n${errors}")
    endif()
  elseif(NOT status EQUAL 0)
    set(problem "CTest stopped (status ${status}):\n${errors}")
  else()
    string(JSON properties GET "${listing}" tests 0 properties)
    string(JSON count LENGTH "${properties}")
    set(timeout "")
    math(EXPR last "${count} - 1")
    foreach(i RANGE 0 ${last})
      string(JSON name GET "${properties}" ${i} name)
      if(name STREQUAL "TIMEOUT")
        string(JSON timeout GET "${properties}" ${i} value)
      endif()
    endforeach()
    # ctest lists it as a real number, 150.0
    string(REGEX REPLACE "\\.0*$" "" timeout "${timeout}")
    if(NOT timeout STREQUAL expected)
      set(problem "time limit ${timeout} s, not ${expected} s")
    endif()
  endif()
  if(problem STREQUAL "")
    message("PWR_TIMEOUT_SCALE ${value}: ${expected}, as it should be")
  else()
    message("PWR_TIMEOUT_SCALE ${value}: ${problem}")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} of the values came out wrong")
endif()
