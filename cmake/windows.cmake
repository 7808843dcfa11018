# The Windows build: ecmlink.exe over src/platform/windows/, statically linked
# so it runs from a USB stick with nothing installed, and the tests that make
# sense there (run under CMAKE_CROSSCOMPILING_EMULATOR, i.e. Wine). The
# simulator, the end-to-end rig and the benchmarks are Linux programs and are
# not part of it. Included from the top CMakeLists.txt when CMAKE_SYSTEM_NAME
# is Windows; ecmcore and ecm_warnings exist already.

add_link_options(-static)

# The pure rules and the adapters of the Windows platform, plus two pure pieces
# the Linux folder holds: the screen diff rules and the speaker's tone queue.
file(GLOB ECM_WINDOWS_SOURCES CONFIGURE_DEPENDS src/platform/windows/*.cpp)
list(FILTER ECM_WINDOWS_SOURCES EXCLUDE REGEX "ecmlink_main\\.cpp$")
add_library(ecmplatform STATIC ${ECM_WINDOWS_SOURCES}
    src/platform/common/terminal_rules.cpp src/platform/common/tone_queue.cpp)
target_include_directories(ecmplatform PUBLIC src)
# Windows 7 API level; wide-character API names; no min/max macros.
target_compile_definitions(ecmplatform PUBLIC
    WIN32_LEAN_AND_MEAN NOMINMAX UNICODE _UNICODE _WIN32_WINNT=0x0601)
# The adapters show the screen model and use its text rules (UTF-8, escapes for
# reports): the screen layer, and nothing above it; the program is the entry
# point's to link.
target_link_libraries(ecmplatform PUBLIC ecm_screen winmm PRIVATE ecm_warnings)

# The manifest (long paths, the Windows versions) goes in as a resource.
enable_language(RC)
add_executable(ecmlink src/platform/windows/ecmlink_main.cpp src/platform/windows/ecmlink.rc)
target_link_libraries(ecmlink PRIVATE ecmcore ecmplatform ecm_warnings)

if(ECM_TESTS)
    enable_testing()
    # GoogleTest from source, built with the cross compiler.
    set(ECM_GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH
        "GoogleTest source tree to build with the cross compiler")
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(${ECM_GOOGLETEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    add_subdirectory(tests/windows)
endif()
