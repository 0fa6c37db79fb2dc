# Cross-build for Linux aarch64 with Debian's g++-aarch64-linux-gnu, run under qemu-user:
#
#     cmake -S . -B build-aarch64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
#           -DMAVUKEY_AARCH64_JVM_ROOT=<folder with an arm64 JRE unpacked>
#
# scripts/aarch64.sh unpacks Debian's arm64 JRE and its libraries into build-aarch64/jvm-root
# and passes it here. With a JVM root the build has its Java parts: the classes are compiled
# by the build machine's JDK, the bridge compiles against that JDK's JNI headers (jni.h and
# jni_md.h are the same for every 64-bit Linux), and the JNI harness links the arm64 libjvm.so
# of the root. Without one (MAVUKEY_AARCH64_JVM_ROOT empty) only the native products and
# their C++ tests are built.
#
# CTest runs every test program through qemu-aarch64-static with the root (or, without one,
# the cross-compiler's own arm64 libraries) as its library prefix (CMAKE_CROSSCOMPILING_EMULATOR);
# the build runs the tool (its manual page) the same way.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(_triple aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${_triple}-gcc)
set(CMAKE_CXX_COMPILER ${_triple}-g++)
# The cross binutils, never the build machine's (which may not know arm64 ELF files).
set(CMAKE_OBJCOPY ${_triple}-objcopy CACHE FILEPATH "objcopy of the arm64 binutils")
set(CMAKE_NM ${_triple}-nm CACHE FILEPATH "nm of the arm64 binutils")
set(CMAKE_OBJDUMP ${_triple}-objdump CACHE FILEPATH "objdump of the arm64 binutils")
set(CMAKE_READELF ${_triple}-readelf CACHE FILEPATH "readelf of the arm64 binutils")

set(MAVUKEY_AARCH64_JVM_ROOT "" CACHE PATH
    "a folder with Debian's arm64 JRE and its libraries unpacked (scripts/aarch64.sh makes it)")
set(MAVUKEY_TARGET_JAVA_HOME "" CACHE PATH "the arm64 JRE's home (found in the JVM root)")
if(MAVUKEY_AARCH64_JVM_ROOT AND NOT MAVUKEY_TARGET_JAVA_HOME)
    file(GLOB _homes ${MAVUKEY_AARCH64_JVM_ROOT}/usr/lib/jvm/java-*-openjdk-arm64)
    list(SORT _homes)
    list(POP_BACK _homes _home)
    if(NOT _home OR NOT EXISTS ${_home}/lib/server/libjvm.so)
        message(FATAL_ERROR "no arm64 JRE (usr/lib/jvm/java-*-openjdk-arm64/lib/server/libjvm.so) "
                            "in ${MAVUKEY_AARCH64_JVM_ROOT}")
    endif()
    set(MAVUKEY_TARGET_JAVA_HOME ${_home} CACHE PATH "the arm64 JRE's home" FORCE)
endif()

set(CMAKE_FIND_ROOT_PATH /usr/${_triple} ${MAVUKEY_AARCH64_JVM_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

if(MAVUKEY_AARCH64_JVM_ROOT)
    set(_prefix ${MAVUKEY_AARCH64_JVM_ROOT})
    # libjvm.so's own dependencies (zlib, libstdc++ of the root) when the harness links it.
    string(APPEND CMAKE_EXE_LINKER_FLAGS_INIT
           " -Wl,-rpath-link,${_prefix}/lib/${_triple}:${_prefix}/usr/lib/${_triple}")
else()
    set(_prefix /usr/${_triple})
endif()
find_program(MAVUKEY_QEMU_AARCH64 qemu-aarch64-static qemu-aarch64 NO_CMAKE_FIND_ROOT_PATH)
if(MAVUKEY_QEMU_AARCH64)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${MAVUKEY_QEMU_AARCH64} -L ${_prefix})
endif()
