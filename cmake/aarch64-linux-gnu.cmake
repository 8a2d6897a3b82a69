# Cross build for 64-bit ARM Linux with the distribution's cross compiler;
# tests run under qemu-user.
#
#   cmake -S . -B build-aarch64 --toolchain cmake/aarch64-linux-gnu.cmake
#   cmake --build build-aarch64 -j6 && ctest --test-dir build-aarch64 -j6
#
# Needs: g++-aarch64-linux-gnu, qemu-user, and the arm64 build dependencies
# through multiarch (dpkg --add-architecture arm64; libgtest-dev:arm64,
# libgmock-dev:arm64, zlib1g-dev:arm64; libisal-dev cannot be installed for two
# architectures at once, so the cross build inflates with zlib).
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

# pkg-config must see the arm64 packages only: the host's ISA-L would be
# linked into an arm64 program.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# An absolute path: the end-to-end tests start the program through it too.
find_program(VESTRAN_QEMU_AARCH64 qemu-aarch64 REQUIRED)
# The cross C library's loader must load that same C library: pointed at it
# first, never at a multiarch libc6:arm64 that the arm64 packages (zlib)
# bring along and the host's loader cache lists (a loader of one build
# with a C library of another hangs in fork).
set(CMAKE_CROSSCOMPILING_EMULATOR
    ${VESTRAN_QEMU_AARCH64};-L;/usr/aarch64-linux-gnu;-E;LD_LIBRARY_PATH=/usr/aarch64-linux-gnu/lib)
