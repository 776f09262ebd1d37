# Read by CTest, not by CMake: each test directory whose tests have time limits
# lists this file among its TEST_INCLUDE_FILES (pwr_scale_test_timeouts in
# cmake/test_timeouts.cmake), ahead of the files that define its tests. From
# then on every TIMEOUT that a test is given is multiplied by
# PWR_TIMEOUT_SCALE, as the window tests' own deadlines are
# (tests/harness/deadlines.hpp), so that a slower machine given a scale gets
# the room for both. Unset or empty, nothing changes. The values accepted are
# those the test programs accept, decimal numbers from 0.1 to 1000 (digits
# with at most one point among them); any other stops CTest with the line the
# test programs print for it.

if(NOT COMMAND _pwr_test_timeouts_scaled)
  function(_pwr_test_timeouts_scaled)
  endfunction()

  set(_pwr_scale "$ENV{PWR_TIMEOUT_SCALE}")
  if(NOT _pwr_scale STREQUAL "")
    # In thousandths, since CMake's arithmetic knows integers only. The range
    # is judged on the digits, leading zeros dropped, before any arithmetic:
    # no value, however long, reaches math() with more than four digits.
    # (The pattern last: each match sets CMAKE_MATCH_<n> afresh.)
    set(_pwr_thousandths 0)
    if(NOT _pwr_scale MATCHES "^\\.?$" AND _pwr_scale MATCHES "^0*([0-9]*)(\\.([0-9]*))?$")
      set(_pwr_whole "${CMAKE_MATCH_1}")
      set(_pwr_digits "${CMAKE_MATCH_3}")
      string(LENGTH "${_pwr_whole}" _pwr_whole_length)
      if(_pwr_whole STREQUAL "")
        set(_pwr_whole 0)
      endif()
      if(_pwr_whole_length LESS_EQUAL 4)
        string(SUBSTRING "${_pwr_digits}000" 0 3 _pwr_fraction)
        math(EXPR _pwr_thousandths "${_pwr_whole} * 1000 + 1${_pwr_fraction} - 1000")
        # 1000 itself is in; anything after it, however far down, is not.
        if(_pwr_thousandths GREATER_EQUAL 1000000 AND _pwr_digits MATCHES "[1-9]")
          set(_pwr_thousandths 0)
        endif()
      endif()
    endif()
    if(_pwr_thousandths LESS 100 OR _pwr_thousandths GREATER 1000000)
      message(FATAL_ERROR
        "PWR_TIMEOUT_SCALE=\"${_pwr_scale}\" is not a decimal number from 0.1 to 1000")
    endif()
    set_property(GLOBAL PROPERTY PWR_TIMEOUT_THOUSANDTHS ${_pwr_thousandths})

    # set_tests_properties with any TIMEOUT it is given multiplied by the scale,
    # rounded up to whole seconds. The arguments are passed on one by one in
    # brackets, so that a value holding semicolons, such as an ENVIRONMENT
    # list, stays one argument.
    function(set_tests_properties)
      get_property(thousandths GLOBAL PROPERTY PWR_TIMEOUT_THOUSANDTHS)
      set(call "_set_tests_properties(")
      set(timeout_next FALSE)
      math(EXPR last "${ARGC} - 1")
      foreach(i RANGE 0 ${last})
        set(argument "${ARGV${i}}")
        if(timeout_next)
          math(EXPR argument "(${argument} * ${thousandths} + 999) / 1000")
        endif()
        set(timeout_next FALSE)
        if(argument STREQUAL "TIMEOUT")
          set(timeout_next TRUE)
        endif()
        string(APPEND call " [==[${argument}]==]")
      endforeach()
      cmake_language(EVAL CODE "${call})")
    endfunction()
  endif()
endif()
