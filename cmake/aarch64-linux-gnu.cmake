# Cross-building for 64-bit ARM Linux (Debian 12 arm64, as on a Raspberry Pi
# with 64-bit Raspberry Pi OS) with Debian's own cross toolchain
# (crossbuild-essential-arm64) and the arm64 libraries multiarch installs
# beside the build machine's (liballegro5-dev:arm64, libgtest-dev:arm64).
# Use: cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# No sysroot: multiarch keeps the arm64 libraries under
# /usr/lib/aarch64-linux-gnu, which CMake searches once the compiler has told
# it its library architecture. Build tools (cpack, pkg-config, dpkg-shlibdeps)
# are the build machine's own.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

# pkg-config must see the arm64 .pc files only: with the default search path
# it would hand out the build machine's Allegro. Set here, the toolchain file
# being read at every configure, so a later reconfigure keeps it.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)

# Programs built here run under Debian's qemu-user: the build's own tools, the
# test programs CTest runs and gtest_discover_tests lists. `-L /` makes qemu
# take the arm64 loader and libraries from where multiarch put them.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64;-L;/)
