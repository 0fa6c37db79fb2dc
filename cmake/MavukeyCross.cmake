# What a cross-build (Windows, cmake/mingw-w64-x86_64.cmake) takes from the build machine.
#
# GoogleTest: built from the source that Debian's googletest package installs
# (/usr/src/googletest, or MAVUKEY_GTEST_SOURCE) into this build folder.
#
# The header-only libraries (nlohmann-json, RapidJSON, CLI11) are those of the build machine;
# their folders are linked into a folder of this build, so that the cross-compiler sees those
# libraries and never the build machine's C library headers beside them in /usr/include.

set(MAVUKEY_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest source to cross-build")
if(NOT EXISTS ${MAVUKEY_GTEST_SOURCE}/CMakeLists.txt)
    message(FATAL_ERROR "no GoogleTest source in ${MAVUKEY_GTEST_SOURCE} (scripts/deps.sh "
                        "--windows installs Debian's googletest package)")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(${MAVUKEY_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
foreach(_lib gtest gtest_main gmock gmock_main)
    if(NOT TARGET GTest::${_lib})
        add_library(GTest::${_lib} ALIAS ${_lib})
    endif()
endforeach()

set(MAVUKEY_HOST_INCLUDE /usr/include CACHE PATH
    "folder of the build machine's nlohmann/, rapidjson/ and CLI/")
set(_headers ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${_headers})
foreach(_dir nlohmann rapidjson CLI)
    if(NOT EXISTS ${MAVUKEY_HOST_INCLUDE}/${_dir})
        message(FATAL_ERROR "${MAVUKEY_HOST_INCLUDE}/${_dir} missing (nlohmann-json3-dev, "
                            "rapidjson-dev, libcli11-dev)")
    endif()
    file(CREATE_LINK ${MAVUKEY_HOST_INCLUDE}/${_dir} ${_headers}/${_dir} SYMBOLIC)
endforeach()
add_library(nlohmann_json INTERFACE)
target_include_directories(nlohmann_json SYSTEM INTERFACE ${_headers})
add_library(nlohmann_json::nlohmann_json ALIAS nlohmann_json)
add_library(rapidjson INTERFACE)
target_include_directories(rapidjson SYSTEM INTERFACE ${_headers})
