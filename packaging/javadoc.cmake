# javadoc of SOURCES into OUT, every doc comment checked (-Xdoclint:all); what javadoc reports
# goes to LOG. Fails on javadoc's errors; its warnings (a public member without a comment, say)
# are for the test that reads LOG.
#
#   cmake -DJAVADOC=... -DOUT=DIR -DLOG=FILE -DTITLE=TEXT -DSOURCES=a.java;b.java
#         [-DCLASSPATH=a.jar:b.jar] -P javadoc.cmake
file(REMOVE_RECURSE ${OUT})
set(classpath)
if(CLASSPATH)
    set(classpath -classpath ${CLASSPATH})
endif()
execute_process(
    COMMAND ${JAVADOC} -quiet -encoding UTF-8 -docencoding UTF-8 -charset UTF-8 --release 17
            -Xdoclint:all -Xmaxwarns 10000 -notimestamp -doctitle ${TITLE} -windowtitle ${TITLE}
            ${classpath} -d ${OUT} ${SOURCES}
    OUTPUT_FILE ${LOG} ERROR_FILE ${LOG}
    RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    file(READ ${LOG} report)
    message(FATAL_ERROR "javadoc failed (${status}):\n${report}")
endif()
