# Read by cpack before it packages (CPACK_PROJECT_CONFIG_FILE). A Debian package without its
# Depends would install on a machine that cannot run it, and CPack builds one without a word
# when dpkg-shlibdeps is missing; so the package step stops here instead, naming what to install.
if(CPACK_GENERATOR STREQUAL "DEB")
    set(missing)
    foreach(tool_package IN ITEMS "dpkg-shlibdeps:dpkg-dev" "file:file" "readelf:binutils"
                                  "objcopy:binutils")
        string(REPLACE ":" ";" pair "${tool_package}")
        list(GET pair 0 tool)
        list(GET pair 1 package)
        find_program(found_${tool} ${tool})
        if(NOT found_${tool})
            list(APPEND missing "${tool} (Debian package ${package})")
        endif()
    endforeach()
    if(missing)
        list(JOIN missing ", " text)
        message(FATAL_ERROR "the Debian package needs ${text}, which the packaging group of "
                            "scripts/deps.sh installs: bash scripts/deps.sh --package (as root)")
    endif()
endif()
# The package's Java component holds mavukey-junit.jar beside mavukey.jar; a build configured
# without JUnit 5's API has none, and its package would lack it without a word.
if(CPACK_MAVUKEY_NEEDS_JUNIT_JAR AND NOT CPACK_MAVUKEY_JUNIT_JAR)
    message(FATAL_ERROR "the Debian package holds mavukey-junit.jar, which this build did not "
                        "make: JUnit 5's API was missing when it was configured; install it "
                        "(bash scripts/deps.sh --build, as root) and build again")
endif()
