# Usage: cmake -DSITE=FOLDER -DBUDGET=BYTES -P site_size_test.cmake
# Fails when the site's files, every one of them counted, add up to more than
# BUDGET bytes: the whole site is what a player's browser fetches on a first
# visit, and what the app keeps for playing offline.
file(GLOB_RECURSE files LIST_DIRECTORIES false "${SITE}/*")
if(NOT files)
  message(FATAL_ERROR "no site at ${SITE}; build it first (build_site in scripts/common.sh)")
endif()
set(total 0)
set(listing "")
foreach(file IN LISTS files)
  file(SIZE "${file}" size)
  math(EXPR total "${total} + ${size}")
  string(APPEND listing "\n  ${size} ${file}")
endforeach()
if(total GREATER BUDGET)
  message(FATAL_ERROR "the site is ${total} bytes, over its budget of ${BUDGET}:${listing}")
endif()
message(STATUS "the site is ${total} bytes, within its budget of ${BUDGET}:${listing}")
