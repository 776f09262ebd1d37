# Usage: cmake -DCOMPILE_COMMANDS=FILE -P rules_include_test.cmake -- SOURCE...
# Fails when any of the given sources reaches an Allegro header, directly or
# through another header. Each source is preprocessed by the very command the
# build compiles it with, read from the build's compile_commands.json: the same
# compiler, definitions, include folders and flags (the build type's, the
# hardening's, the warnings', a cross toolchain's), so that a header pulled in
# only under one of the build's own definitions is seen too. The compiler
# itself lists every header the source pulls in, its default folders' among
# them, where Debian puts Allegro's headers.

cmake_minimum_required(VERSION 3.25)

set(sources "")
set(after_separator FALSE)
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(i RANGE 0 ${last})
  if(after_separator)
    list(APPEND sources "${CMAKE_ARGV${i}}")
  elseif(CMAKE_ARGV${i} STREQUAL "--")
    set(after_separator TRUE)
  endif()
endforeach()
if(sources STREQUAL "")
  message(FATAL_ERROR "No sources given to check")
endif()

# Makefile and Ninja generators write the file; others do not, and a check
# that saw no command would prove nothing.
if(NOT EXISTS "${COMPILE_COMMANDS}")
  message(FATAL_ERROR "No compile commands at ${COMPILE_COMMANDS}: the build must be made "
                      "with CMAKE_EXPORT_COMPILE_COMMANDS by a Makefile or Ninja generator")
endif()
file(READ "${COMPILE_COMMANDS}" commands)
string(JSON entries LENGTH "${commands}")

# The options that name what a compile writes, each with its value where it
# takes one: dropped, so that the preprocessor's list goes to our output alone
# and no object or dependency file of the build is overwritten.
set(dropped_alone -c -MD -MMD)
set(dropped_with_value -o -MF -MT -MQ)

# Each source's command and folder, found in one pass over the entries (each
# of string(JSON)'s reads parses the whole file again).
set(wanted "")
foreach(source IN LISTS sources)
  file(REAL_PATH "${source}" path)
  list(APPEND wanted "${path}")
endforeach()
if(entries GREATER 0)
  math(EXPR last_entry "${entries} - 1")
  foreach(entry RANGE 0 ${last_entry})
    string(JSON entry_directory GET "${commands}" ${entry} directory)
    string(JSON file GET "${commands}" ${entry} file)
    file(REAL_PATH "${file}" file BASE_DIRECTORY "${entry_directory}")
    list(FIND wanted "${file}" found)
    if(found GREATER_EQUAL 0)
      string(JSON command_${found} GET "${commands}" ${entry} command)
      set(directory_${found} "${entry_directory}")
    endif()
  endforeach()
endif()

set(failed FALSE)
set(index 0)
foreach(source IN LISTS sources)
  set(command "${command_${index}}")
  set(directory "${directory_${index}}")
  math(EXPR index "${index} + 1")
  if(command STREQUAL "")
    message("${source} has no compile command in ${COMPILE_COMMANDS}")
    set(failed TRUE)
    continue()
  endif()

  separate_arguments(arguments UNIX_COMMAND "${command}")
  set(preprocess "")
  set(skip_next FALSE)
  foreach(argument IN LISTS arguments)
    if(skip_next)
      set(skip_next FALSE)
    elseif(argument IN_LIST dropped_with_value)
      set(skip_next TRUE)
    elseif(NOT argument IN_LIST dropped_alone)
      list(APPEND preprocess "${argument}")
    endif()
  endforeach()
  execute_process(COMMAND ${preprocess} -M -MT rules
                  WORKING_DIRECTORY "${directory}"
                  OUTPUT_VARIABLE dependencies
                  ERROR_VARIABLE errors
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message("${source} does not preprocess with its build's command:\n${errors}")
    set(failed TRUE)
    continue()
  endif()

  # One header a word; the make rule's line breaks are escaped newlines.
  string(REGEX REPLACE "[ \t\r\n\\\\]+" ";" headers "${dependencies}")
  set(reached "")
  foreach(header IN LISTS headers)
    if(header MATCHES "(^|/)allegro5/")
      string(APPEND reached "\n  ${header}")
    endif()
  endforeach()
  if(NOT reached STREQUAL "")
    message("${source} reaches Allegro's headers:${reached}")
    set(failed TRUE)
  endif()
endforeach()

if(failed)
  message(FATAL_ERROR "Not every source could be shown to reach no Allegro header (above)")
endif()
list(LENGTH sources count)
message("${count} sources, each preprocessed by its build's own command: "
        "no Allegro header among their includes")
