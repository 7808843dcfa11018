# Cross-building ecmlink.exe for 64-bit Windows with Debian's MinGW-w64 (the
# posix-threads compilers, which give std::thread), and running the Windows
# test programs under Wine:
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/x86_64-w64-mingw32.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ECM_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ECM_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ECM_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${ECM_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ECM_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Debian's wine64 keeps its loader off PATH. Tests run through it; the caller
# sets WINEPREFIX (scripts/build-windows.sh makes a fresh one in the build folder).
find_program(ECM_WINE64 wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(ECM_WINE64)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${ECM_WINE64})
endif()
