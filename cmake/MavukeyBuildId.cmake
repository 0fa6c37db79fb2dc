# The build identifier: the first 16 hexadecimal digits of a SHA-256 over the native library's
# sources (each file's path in the tree and its content). The library hands it to the Java
# loader when it is loaded, and the jar carries the one it was built with (BuildInfo), so that
# the loader refuses a library built from other sources (a stale installed copy) by name even
# when its version text is the same. Builds of the same tree for Linux and for Windows get the
# same identifier, so one jar accepts both of its natives.
#
# Target mavukey_build_id writes ${MAVUKEY_BUILD_ID_DIR}/mavukey_build_id.h at build time,
# rewritten only when the identifier changes (only what includes it is compiled again).

set(MAVUKEY_BUILD_ID_DIR ${PROJECT_BINARY_DIR}/gen/build_id)
file(GLOB_RECURSE _build_id_sources CONFIGURE_DEPENDS
    LIST_DIRECTORIES false RELATIVE ${PROJECT_SOURCE_DIR}
    ${PROJECT_SOURCE_DIR}/base/*.cpp ${PROJECT_SOURCE_DIR}/base/*.h
    ${PROJECT_SOURCE_DIR}/runtime/*.cpp ${PROJECT_SOURCE_DIR}/runtime/*.h
    ${PROJECT_SOURCE_DIR}/engine/*.cpp ${PROJECT_SOURCE_DIR}/engine/*.h
    ${PROJECT_SOURCE_DIR}/extension/*.cpp ${PROJECT_SOURCE_DIR}/extension/*.h
    ${PROJECT_SOURCE_DIR}/binding/*.cpp ${PROJECT_SOURCE_DIR}/binding/*.h
    ${PROJECT_SOURCE_DIR}/resources/*.cpp ${PROJECT_SOURCE_DIR}/resources/*.h
    ${PROJECT_SOURCE_DIR}/bridge/*.cpp ${PROJECT_SOURCE_DIR}/bridge/*.h
    ${PROJECT_SOURCE_DIR}/bridge/*.def ${PROJECT_SOURCE_DIR}/bridge/*.map
    ${PROJECT_SOURCE_DIR}/bridge/*.in)
list(SORT _build_id_sources)
set(_build_id_list ${MAVUKEY_BUILD_ID_DIR}/sources.txt)
string(REPLACE ";" "\n" _build_id_lines "${_build_id_sources}")
file(CONFIGURE OUTPUT ${_build_id_list} CONTENT "${_build_id_lines}\n")
list(TRANSFORM _build_id_sources PREPEND ${PROJECT_SOURCE_DIR}/ OUTPUT_VARIABLE _build_id_depends)
add_custom_command(
    OUTPUT ${MAVUKEY_BUILD_ID_DIR}/stamp
    BYPRODUCTS ${MAVUKEY_BUILD_ID_DIR}/mavukey_build_id.h ${MAVUKEY_BUILD_ID_DIR}/build_id.txt
    COMMAND ${CMAKE_COMMAND} -DROOT=${PROJECT_SOURCE_DIR} -DLIST=${_build_id_list}
            -DOUT=${MAVUKEY_BUILD_ID_DIR} -P ${PROJECT_SOURCE_DIR}/cmake/build_id.cmake
    DEPENDS ${_build_id_depends} ${_build_id_list} ${PROJECT_SOURCE_DIR}/cmake/build_id.cmake
    COMMENT "Computing the build identifier"
    VERBATIM)
add_custom_target(mavukey_build_id DEPENDS ${MAVUKEY_BUILD_ID_DIR}/stamp)
