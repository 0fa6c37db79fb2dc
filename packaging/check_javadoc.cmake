# Fails when javadoc's report LOG (packaging/javadoc.cmake) holds a warning or an error: a
# public class or member of the Java API without its doc comment, a broken reference or tag.
#
#   cmake -DLOG=FILE [-DMORE_LOGS=FILE;...] -P check_javadoc.cmake
#
# MORE_LOGS: reports of other jars' javadoc, each read when its jar was built (the JUnit
# extension's, when JUnit 5 was found).
if(NOT EXISTS ${LOG})
    message(FATAL_ERROR "no javadoc report ${LOG}: the javadoc jar was not built")
endif()
set(findings)
foreach(log IN LISTS LOG MORE_LOGS)
    if(EXISTS ${log})
        file(STRINGS ${log} found REGEX ": (warning|error)")
        list(APPEND findings ${found})
    endif()
endforeach()
list(LENGTH findings count)
if(count GREATER 0)
    list(JOIN findings "\n" text)
    message(FATAL_ERROR "javadoc reports ${count} findings:\n${text}")
endif()
message(STATUS "javadoc: no warnings over the documented API")
