# The Debian package: `cpack -G DEB` in a build folder packs what
# `cmake --install` would install, under /usr. Its Depends line is computed by
# dpkg-shlibdeps (package dpkg-dev) from the libraries the binary links.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME petalwingrunner)
set(CPACK_PACKAGE_VENDOR "The PetalWingRunner developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "maze arcade game: fly through, water every flower")
# Broken into lines here: CPack copies it into the control file as it is, and
# Debian wants the long description in lines of under 80 characters.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Each level begins with a maze being built in front of you, one cell at a"
  "time. Then you fly your craft through it, from the opening in the outer"
  "wall to the flower set into the wall on the far side, watering every"
  "flower on the way. The trail your craft leaves behind spells out the"
  "level's message, letter by letter; eleven messages, each longer than the"
  "last.")
# Debian ships binaries stripped (see the install rule of the binary); the
# dynamic symbols hardening-check reads stay.
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${PWR_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

# A cross build packs for the machine it builds for: CPack would otherwise
# name the build machine's architecture, since it asks dpkg. The Debian
# architecture comes from the compiler's GNU type (aarch64-linux-gnu gives
# arm64); dpkg-shlibdeps is told it too (below), so that it looks up the
# libraries and their packages of that architecture.
if(CMAKE_CROSSCOMPILING)
  execute_process(COMMAND dpkg-architecture -t ${CMAKE_LIBRARY_ARCHITECTURE} -qDEB_HOST_ARCH
                  OUTPUT_VARIABLE PWR_DEBIAN_ARCH OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE arch_status ERROR_QUIET)
  if(NOT arch_status EQUAL 0 OR PWR_DEBIAN_ARCH STREQUAL "")
    message(FATAL_ERROR "dpkg-architecture knows no Debian architecture for "
                        "'${CMAKE_LIBRARY_ARCHITECTURE}' (package dpkg-dev)")
  endif()
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${PWR_DEBIAN_ARCH})
endif()

# Built twice from one commit, the package comes out byte for byte the same:
# every file in it is stamped with SOURCE_DATE_EPOCH (see cmake/release.cmake),
# which cpack reads from its environment; a caller's own value wins.
# Only cpack reads the file, so writing it anew at each configure costs nothing.
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/CPackProjectConfig.cmake)
file(WRITE ${CPACK_PROJECT_CONFIG_FILE}
  "if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})\n"
  "  set(ENV{SOURCE_DATE_EPOCH} ${PWR_SOURCE_DATE_EPOCH})\n"
  "endif()\n")
if(CMAKE_CROSSCOMPILING)
  file(APPEND ${CPACK_PROJECT_CONFIG_FILE} "set(ENV{DEB_HOST_ARCH} ${PWR_DEBIAN_ARCH})\n")
endif()

include(CPack)
