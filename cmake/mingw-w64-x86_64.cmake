# Cross-build for Windows x64 with Debian's mingw-w64 (the POSIX-threads variant, which
# has std::thread and std::mutex), run under Wine:
#
#     cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
#
# Everything is linked -static, so that the DLL and the executables import only Windows
# system DLLs (no libstdc++, libgcc or winpthread DLL beside them). CTest runs every test
# program through Wine (CMAKE_CROSSCOMPILING_EMULATOR); scripts/test.sh prepares the Wine
# prefix and keeps one wineserver running for the whole run.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${_mingw}-windres)
set(CMAKE_OBJDUMP ${_mingw}-objdump CACHE FILEPATH "objdump of the Windows toolchain")

set(CMAKE_FIND_ROOT_PATH /usr/${_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# Wine's 64-bit loader directly (the `wine` wrapper asks for the 32-bit Wine as well), always
# in the build folder's own prefix, quiet, without the .NET and HTML installers: the tests,
# their discovery and the build's own runs of the tool (its manual page) alike.
find_program(MAVUKEY_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(MAVUKEY_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/env WINEPREFIX=${CMAKE_BINARY_DIR}/wine
        WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= WINEARCH=win64 ${MAVUKEY_WINE})
endif()
