# CTest's time limits for the tests that start servers and the game: each a
# bound on a test that hangs, with room beyond the deadlines the test keeps
# itself, and scaled when CTest runs by PWR_TIMEOUT_SCALE, as those deadlines
# are (cmake/scale_test_timeouts.cmake).
set(PWR_SCALE_TEST_TIMEOUTS ${CMAKE_CURRENT_LIST_DIR}/scale_test_timeouts.cmake)

# Makes the TIMEOUTs of the tests defined in this directory scale: called
# before gtest_discover_tests, whose tests are defined when CTest runs.
function(pwr_scale_test_timeouts)
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${PWR_SCALE_TEST_TIMEOUTS})
endfunction()

# Gives `test`, a test of add_test's in this directory, a TIMEOUT of `seconds`
# that scales as well: CTest sets it once more after the scaling is in place.
function(pwr_scaled_timeout test seconds)
  set_tests_properties(${test} PROPERTIES TIMEOUT ${seconds})
  set(again ${CMAKE_CURRENT_BINARY_DIR}/scaled_timeouts.cmake)
  get_property(started DIRECTORY PROPERTY PWR_SCALED_TIMEOUTS SET)
  if(NOT started)
    set_property(DIRECTORY PROPERTY PWR_SCALED_TIMEOUTS ON)
    file(WRITE ${again} "# Written by pwr_scaled_timeout (cmake/test_timeouts.cmake).\n")
    pwr_scale_test_timeouts()
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${again})
  endif()
  file(APPEND ${again} "set_tests_properties([==[${test}]==] PROPERTIES TIMEOUT ${seconds})\n")
endfunction()
