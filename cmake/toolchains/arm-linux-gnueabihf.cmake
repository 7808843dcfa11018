# Cross build for 32-bit ARM Linux (Raspberry Pi OS 32-bit, Debian armhf) with
# Debian's arm-linux-gnueabihf cross compiler and the armhf multiarch libraries
# (scripts/setup-arm.sh armhf installs both). The tests run here under qemu-user.
#   cmake -S . -B build-armhf -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/arm-linux-gnueabihf.cmake
# Debian's armhf is ARMv7 with hardware floating point (a Raspberry Pi 2 and
# later); the ARMv6 boards (Pi 1, Zero) run Raspberry Pi OS's own libraries,
# and build on the board itself.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)

set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)

# Libraries and headers of the target only; programs (pkg-config, ccache) of this machine.
set(CMAKE_FIND_ROOT_PATH /usr/arm-linux-gnueabihf)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# The native pkg-config, pointed at the armhf .pc files alone, so no host
# library can slip into the link.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/arm-linux-gnueabihf/pkgconfig:/usr/share/pkgconfig")

# ctest runs every test program, and the end-to-end rig every program it
# starts, through this. The armhf loader and libraries are installed in the
# multiarch folders, where qemu's loader finds them without -L.
find_program(ECM_QEMU_ARM qemu-arm)
if(ECM_QEMU_ARM)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${ECM_QEMU_ARM})
endif()
