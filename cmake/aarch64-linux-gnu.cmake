# Cross build for 64-bit ARM Linux with the distribution's cross compiler;
# tests run under qemu-user.
#
#   cmake -S . -B build-aarch64 --toolchain cmake/aarch64-linux-gnu.cmake
#   cmake --build build-aarch64 -j6 && ctest --test-dir build-aarch64 -j6
#
# Needs: g++-aarch64-linux-gnu, qemu-user, and the arm64 build dependencies
# through multiarch (dpkg --add-architecture arm64; libgtest-dev:arm64,
# libgmock-dev:arm64).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# Multiarch: the arm64 libraries and their CMake packages live under the
# host's /usr/lib/aarch64-linux-gnu; the C library under /usr/aarch64-linux-gnu.
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu /usr/lib/aarch64-linux-gnu /usr)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# An absolute path: the end-to-end tests start the program through it too.
find_program(VESTRAN_QEMU_AARCH64 qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${VESTRAN_QEMU_AARCH64};-L;/usr/aarch64-linux-gnu)
