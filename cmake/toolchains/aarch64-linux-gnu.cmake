# Cross build for 64-bit ARM Linux (a Raspberry Pi-class board) with Debian's
# aarch64-linux-gnu cross compiler and the arm64 multiarch libraries
# (scripts/setup-arm.sh installs both). The tests run here under qemu-user.
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# Libraries and headers of the target only; programs (pkg-config, ccache) of this machine.
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# Debian has no aarch64-linux-gnu-pkg-config wrapper: point the native one at
# the arm64 .pc files alone, so no host library can slip into the link.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig")

# ctest runs every test program, and the end-to-end rig every program it
# starts, through this. The arm64 loader and libraries are installed in the
# multiarch folders, where qemu's loader finds them without -L.
find_program(ECM_QEMU_AARCH64 qemu-aarch64)
if(ECM_QEMU_AARCH64)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${ECM_QEMU_AARCH64})
endif()
