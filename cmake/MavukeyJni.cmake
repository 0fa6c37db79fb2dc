# The JNI headers the bridge compiles against: MAVUKEY_JNI_INCLUDE_DIRS.
#
# They come from the JDK whose javac find_package(Java) found (javac's real folder, through
# any alternatives links), so that a machine with several JDKs never mixes the headers of one
# with the compiler of another; JAVA_HOME (variable or environment) picks another JDK, and
# MAVUKEY_JNI_INCLUDE_DIR names the folder of jni.h directly. On Linux the JDK's own
# machine-dependent header (include/linux) is used; the Windows build uses its own
# jni_md.h (bridge/win32) and only jni.h of the JDK.

# The home folder of the JDK whose javac is `javac` (its real path's grandparent).
function(mavukey_jdk_home_of javac out)
    file(REAL_PATH "${javac}" _javac)
    get_filename_component(_bin "${_javac}" DIRECTORY)
    get_filename_component(_home "${_bin}" DIRECTORY)
    set(${out} "${_home}" PARENT_SCOPE)
endfunction()

# Sets JAVA_HOME (in the caller's scope) to the JDK of the javac that find_package(Java)
# found, unless JAVA_HOME is given, so that find_package(JNI) looks in that JDK first.
macro(mavukey_java_home_from_javac)
    if(NOT DEFINED JAVA_HOME AND "$ENV{JAVA_HOME}" STREQUAL "" AND Java_JAVAC_EXECUTABLE)
        mavukey_jdk_home_of("${Java_JAVAC_EXECUTABLE}" JAVA_HOME)
    endif()
endmacro()

function(mavukey_find_jni_headers)
    if(NOT MAVUKEY_JNI_INCLUDE_DIR)
        set(_homes)
        if(DEFINED JAVA_HOME)
            list(APPEND _homes "${JAVA_HOME}")
        endif()
        if(NOT "$ENV{JAVA_HOME}" STREQUAL "")
            list(APPEND _homes "$ENV{JAVA_HOME}")
        endif()
        if(NOT Java_JAVAC_EXECUTABLE)
            find_program(Java_JAVAC_EXECUTABLE javac NO_CMAKE_FIND_ROOT_PATH)
        endif()
        if(Java_JAVAC_EXECUTABLE)
            mavukey_jdk_home_of("${Java_JAVAC_EXECUTABLE}" _home)
            list(APPEND _homes "${_home}")
        endif()
        set(_hints)
        foreach(_home IN LISTS _homes)
            list(APPEND _hints "${_home}/include")
        endforeach()
        find_path(MAVUKEY_JNI_INCLUDE_DIR jni.h HINTS ${_hints} NO_DEFAULT_PATH
                  NO_CMAKE_FIND_ROOT_PATH)
    endif()
    if(NOT MAVUKEY_JNI_INCLUDE_DIR)
        message(FATAL_ERROR "jni.h not found: install a JDK (scripts/deps.sh), set JAVA_HOME "
                            "or pass -DMAVUKEY_JNI_INCLUDE_DIR=<folder of jni.h>")
    endif()
    if(WIN32)
        set(_dirs ${PROJECT_SOURCE_DIR}/bridge/win32 ${MAVUKEY_JNI_INCLUDE_DIR})
    else()
        set(_dirs ${MAVUKEY_JNI_INCLUDE_DIR} ${MAVUKEY_JNI_INCLUDE_DIR}/linux)
    endif()
    set(MAVUKEY_JNI_INCLUDE_DIRS ${_dirs} PARENT_SCOPE)
endfunction()

# A Linux cross build (cmake/aarch64-linux-gnu.cmake): find_package(JNI) takes the headers of
# the build machine's JDK (jni.h, and include/linux/jni_md.h, the same for every 64-bit Linux)
# and libjvm.so of the target's JRE (MAVUKEY_TARGET_JAVA_HOME), which the JNI harness links.
macro(mavukey_use_target_jvm)
    if(NOT MAVUKEY_TARGET_JAVA_HOME OR NOT EXISTS ${MAVUKEY_TARGET_JAVA_HOME}/lib/server/libjvm.so)
        message(FATAL_ERROR "a cross build with the Java parts needs the target's JRE: "
                            "MAVUKEY_TARGET_JAVA_HOME (${MAVUKEY_TARGET_JAVA_HOME}) has no "
                            "lib/server/libjvm.so (scripts/aarch64.sh unpacks one)")
    endif()
    mavukey_find_jni_headers()
    set(JAVA_INCLUDE_PATH ${MAVUKEY_JNI_INCLUDE_DIR} CACHE PATH "jni.h of the build machine's JDK")
    set(JAVA_INCLUDE_PATH2 ${MAVUKEY_JNI_INCLUDE_DIR}/linux CACHE PATH
        "jni_md.h of the build machine's JDK")
    set(JAVA_JVM_LIBRARY ${MAVUKEY_TARGET_JAVA_HOME}/lib/server/libjvm.so CACHE FILEPATH
        "libjvm.so of the target's JRE")
endmacro()
