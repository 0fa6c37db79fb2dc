# The debug component of an install: moves the debug information of each installed file of
# MAVUKEY_SPLIT_FILES (relative to the prefix) into .debug/NAME.debug beside it, strips the file
# and links it to that file by name and checksum (.gnu_debuglink, which gdb follows). A file not
# installed (a component left out) is passed over; one already linked is left as it is, so a
# second install over the first keeps its debug information.
foreach(relative IN LISTS MAVUKEY_SPLIT_FILES)
    set(file "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${relative}")
    if(NOT EXISTS "${file}")
        continue()
    endif()
    get_filename_component(dir "${file}" DIRECTORY)
    get_filename_component(name "${file}" NAME)
    set(debug "${dir}/.debug/${name}.debug")
    execute_process(COMMAND ${MAVUKEY_READELF} -S "${file}" OUTPUT_VARIABLE sections
                    COMMAND_ERROR_IS_FATAL ANY)
    if(NOT sections MATCHES "\\.gnu_debuglink" OR NOT EXISTS "${debug}")
        message(STATUS "Debug information: ${debug}")
        file(MAKE_DIRECTORY "${dir}/.debug")
        execute_process(COMMAND ${MAVUKEY_OBJCOPY} --only-keep-debug "${file}" "${debug}"
                        COMMAND_ERROR_IS_FATAL ANY)
        execute_process(COMMAND ${MAVUKEY_OBJCOPY} --strip-debug --strip-unneeded
                                "--add-gnu-debuglink=${debug}" "${file}"
                        COMMAND_ERROR_IS_FATAL ANY)
    else()
        message(STATUS "Up-to-date: ${debug}")
    endif()
    get_filename_component(relative_dir "${relative}" DIRECTORY)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES
         "${CMAKE_INSTALL_PREFIX}/${relative_dir}/.debug/${name}.debug")
endforeach()
