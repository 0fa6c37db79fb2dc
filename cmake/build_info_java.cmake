# cmake -DIN=BuildInfo.java.in -DOUT=BuildInfo.java -DID_FILE=build_id.txt
#       -DMAVUKJNI_VERSION_TEXT=... -P build_info_java.cmake
# Writes the jar's BuildInfo class with the version text and the build identifier (written only
# when it changes). See MavukeyBuildId.cmake.
file(STRINGS ${ID_FILE} MAVUKEY_BUILD_ID LIMIT_COUNT 1)
configure_file(${IN} ${OUT} @ONLY)
