# The release facts, read once from CHANGELOG.md: each release's version, date
# and changes. From them come the Debian changelog (PWR_DEBIAN_CHANGELOG, a
# file in the build folder), the AppStream <releases> (PWR_METAINFO_RELEASES)
# and the date the manual page gives (PWR_RELEASE_DATE). Also settles
# PWR_SOURCE_DATE_EPOCH, the one time every packaged file is stamped with.
# Expects PWR_MAINTAINER; the newest release must be the project's version.

set(changelog_source ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${changelog_source})
# Read whole and split by hand: a CMake list would cut each line at every
# semicolon, so they are set aside and put back once the text is written.
set(semicolon "{{semicolon}}")
file(READ ${changelog_source} changelog_text)
string(REPLACE ";" "${semicolon}" changelog_text "${changelog_text}")
string(REPLACE "\n" ";" changelog_lines "${changelog_text}")

# Escapes text for an XML element's content.
function(pwr_xml_escape out text)
  string(REPLACE "&" "&amp;" text "${text}")
  string(REPLACE "<" "&lt;" text "${text}")
  string(REPLACE ">" "&gt;" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The releases as lists of version;date pairs, and per release its changes,
# each change a list item of pwr_changes_<version> with its lines joined by
# "\n" so that the Debian changelog keeps CHANGELOG.md's line breaks.
set(releases "")
set(current "")
foreach(line IN LISTS changelog_lines)
  if(line MATCHES "^## ([0-9]+\\.[0-9]+\\.[0-9]+) \\(([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9])\\)$")
    set(current ${CMAKE_MATCH_1})
    list(APPEND releases ${CMAKE_MATCH_1})
    set(pwr_date_${current} ${CMAKE_MATCH_2})
    set(pwr_changes_${current} "")
  elseif(line MATCHES "^## ")
    message(FATAL_ERROR "CHANGELOG.md: a release heading must read '## X.Y.Z (YYYY-MM-DD)', not '${line}'")
  elseif(current AND line MATCHES "^- (.+)$")
    list(APPEND pwr_changes_${current} "${CMAKE_MATCH_1}")
  elseif(current AND line MATCHES "^  ([^ ].*)$")
    list(POP_BACK pwr_changes_${current} change)
    if(NOT DEFINED change)
      message(FATAL_ERROR "CHANGELOG.md: '${line}' goes on a change that is not there")
    endif()
    list(APPEND pwr_changes_${current} "${change}\n${CMAKE_MATCH_1}")
    unset(change)
  endif()
endforeach()

list(LENGTH releases release_count)
if(release_count EQUAL 0)
  message(FATAL_ERROR "CHANGELOG.md holds no release")
endif()
list(GET releases 0 newest)
if(NOT newest STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "CHANGELOG.md's newest release is ${newest}, the project is ${PROJECT_VERSION}")
endif()
set(PWR_RELEASE_DATE ${pwr_date_${newest}})

# The Debian changelog, newest first; its trailer dates are the release days,
# at noon UTC, in the RFC 5322 form Debian's tools read.
set(debian_changelog "")
set(PWR_METAINFO_RELEASES "")
foreach(version IN LISTS releases)
  set(date ${pwr_date_${version}})
  if(NOT pwr_changes_${version})
    message(FATAL_ERROR "CHANGELOG.md: release ${version} lists no change")
  endif()
  execute_process(COMMAND date -u -R -d "${date} 12:00:00 UTC"
                  OUTPUT_VARIABLE stamp OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE date_status)
  if(NOT date_status EQUAL 0)
    message(FATAL_ERROR "CHANGELOG.md: ${date} is not a date")
  endif()
  string(APPEND debian_changelog "petalwingrunner (${version}) unstable; urgency=medium\n\n")
  string(APPEND PWR_METAINFO_RELEASES
    "    <release version=\"${version}\" date=\"${date}\">\n"
    "      <description>\n        <ul>\n")
  foreach(change IN LISTS pwr_changes_${version})
    string(REPLACE "\n" "\n    " debian_change "${change}")
    string(APPEND debian_changelog "  * ${debian_change}\n")
    string(REPLACE "\n" " " one_line "${change}")
    pwr_xml_escape(one_line "${one_line}")
    string(APPEND PWR_METAINFO_RELEASES "          <li>${one_line}</li>\n")
  endforeach()
  string(APPEND debian_changelog "\n -- ${PWR_MAINTAINER}  ${stamp}\n\n")
  string(APPEND PWR_METAINFO_RELEASES "        </ul>\n      </description>\n    </release>\n")
endforeach()
string(STRIP "${debian_changelog}" debian_changelog)
string(STRIP "${PWR_METAINFO_RELEASES}" PWR_METAINFO_RELEASES)
string(REPLACE "${semicolon}" ";" debian_changelog "${debian_changelog}")
string(REPLACE "${semicolon}" ";" PWR_METAINFO_RELEASES "${PWR_METAINFO_RELEASES}")
set(PWR_DEBIAN_CHANGELOG ${PROJECT_BINARY_DIR}/changelog)
# Copied over only when it changed, so a new configure does not remake the
# package's files.
file(WRITE ${PWR_DEBIAN_CHANGELOG}.new "${debian_changelog}\n")
configure_file(${PWR_DEBIAN_CHANGELOG}.new ${PWR_DEBIAN_CHANGELOG} COPYONLY)

# The reproducible-builds convention: the caller's SOURCE_DATE_EPOCH if given
# (Debian's build tools set it), else the last commit's time, else noon of
# the newest release's day for a tree without its history.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(PWR_SOURCE_DATE_EPOCH $ENV{SOURCE_DATE_EPOCH})
else()
  execute_process(COMMAND git -C ${PROJECT_SOURCE_DIR} log -1 --format=%ct
                  OUTPUT_VARIABLE PWR_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE git_status ERROR_QUIET)
  if(NOT git_status EQUAL 0 OR NOT PWR_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
    execute_process(COMMAND date -u -d "${PWR_RELEASE_DATE} 12:00:00 UTC" +%s
                    OUTPUT_VARIABLE PWR_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE)
  endif()
endif()
if(NOT PWR_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
  message(FATAL_ERROR "SOURCE_DATE_EPOCH '${PWR_SOURCE_DATE_EPOCH}' is not a count of seconds")
endif()
