# Fails when javadoc's report LOG (packaging/javadoc.cmake) holds a warning or an error: a
# public class or member of the Java API without its doc comment, a broken reference or tag.
#
#   cmake -DLOG=FILE -P check_javadoc.cmake
if(NOT EXISTS ${LOG})
    message(FATAL_ERROR "no javadoc report ${LOG}: the javadoc jar was not built")
endif()
file(STRINGS ${LOG} findings REGEX ": (warning|error)")
list(LENGTH findings count)
if(count GREATER 0)
    list(JOIN findings "\n" text)
    message(FATAL_ERROR "javadoc reports ${count} findings:\n${text}")
endif()
message(STATUS "javadoc: no warnings over the documented API")
