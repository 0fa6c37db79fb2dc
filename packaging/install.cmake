# Install rules by component, the Maven files, and the Debian package. Read at the end of the
# top-level folder (packaging/CMakeLists.txt defers it), when every target exists.
#
# Components and their files under the prefix (the package's prefix is /usr):
#   runtime  MAVUKEY_INSTALL_JNIDIR/libmavuKJni64.so   (lib/x86_64-linux-gnu/jni/ on Debian)
#   tool     bin/mavukey, share/man/man1/mavukey.1.gz
#   java     share/java/mavukey-VERSION.jar, share/java/mavukey.jar -> mavukey-VERSION.jar,
#            share/maven-repo/com/mavu/mavukey/VERSION/ (the jar as a link, the pom, the
#            -sources and -javadoc jars) and .../debian/ (the jar and pom under Debian's
#            version "debian", for builds against the system's Maven repository); the same
#            for the JUnit extension mavukey-junit (share/java/mavukey-junit-VERSION.jar, its
#            link, share/maven-repo/com/mavu/mavukey-junit/)
#   docs     share/doc/mavukey/: copyright (machine-readable), changelog.Debian.gz, README.md,
#            docs/*.md, examples/*.java; share/lintian/overrides/mavukey
#   debug    takes the debug information out of the installed library and tool into
#            .debug/NAME.debug beside each (gdb finds it through the debug link it leaves);
#            the package leaves this component out: CPack puts the debug information into
#            the separate mavukey-dbgsym package, under /usr/lib/debug/.build-id/.
include(GNUInstallDirs)
set(_version ${PROJECT_VERSION})
set(_maven_dir ${CMAKE_INSTALL_DATADIR}/maven-repo/com/mavu/mavukey)
set(_pkg ${CMAKE_BINARY_DIR}/packaging)

install(TARGETS mavuKJni64
    LIBRARY DESTINATION ${MAVUKEY_INSTALL_JNIDIR} COMPONENT runtime
    PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(TARGETS mavukey RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tool)

# The manual page, compressed as Debian wants it (-n: no name or time inside, the same bytes
# from the same page).
if(TARGET mavukey_man)
    set(_man_gz ${_pkg}/mavukey.1.gz)
    add_custom_command(OUTPUT ${_man_gz}
        COMMAND ${MAVUKEY_GZIP} -9n -c ${CMAKE_BINARY_DIR}/tools/mavukey.1 > ${_man_gz}
        DEPENDS mavukey_man ${CMAKE_BINARY_DIR}/tools/mavukey.1
        COMMENT "Compressing the mavukey manual page")
    add_custom_target(mavukey_man_gz ALL DEPENDS ${_man_gz})
    install(FILES ${_man_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tool)
endif()

# The Debian changelog and the machine-readable copyright.
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.Debian.in ${_pkg}/changelog.Debian @ONLY)
# The copyright's licence text is LICENSE's, in the file format's paragraphs (lines indented by
# one space, an empty line as " .").
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE _license_lines)
set(MAVUKEY_LICENSE_TEXT)
set(MAVUKEY_COPYRIGHT)
foreach(_line IN LISTS _license_lines)
    if(_line MATCHES "^Copyright \\(c\\) (.*)$")
        set(MAVUKEY_COPYRIGHT ${CMAKE_MATCH_1})
    elseif(MAVUKEY_COPYRIGHT)
        if(_line STREQUAL "")
            string(APPEND MAVUKEY_LICENSE_TEXT " .\n")
        else()
            string(APPEND MAVUKEY_LICENSE_TEXT " ${_line}\n")
        endif()
    endif()
endforeach()
string(REGEX REPLACE "^ \\.\n" "" MAVUKEY_LICENSE_TEXT "${MAVUKEY_LICENSE_TEXT}")
string(REGEX REPLACE "\n$" "" MAVUKEY_LICENSE_TEXT "${MAVUKEY_LICENSE_TEXT}")
if(NOT MAVUKEY_COPYRIGHT)
    message(FATAL_ERROR "LICENSE has no line \"Copyright (c) ...\"")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/copyright.in ${_pkg}/copyright @ONLY)
add_custom_command(OUTPUT ${_pkg}/changelog.Debian.gz
    COMMAND ${MAVUKEY_GZIP} -9n -c ${_pkg}/changelog.Debian > ${_pkg}/changelog.Debian.gz
    DEPENDS ${_pkg}/changelog.Debian
    COMMENT "Compressing the Debian changelog")
add_custom_target(mavukey_changelog ALL DEPENDS ${_pkg}/changelog.Debian.gz)
install(FILES ${_pkg}/copyright ${_pkg}/changelog.Debian.gz ${PROJECT_SOURCE_DIR}/README.md
    DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT docs)
# What lintian reports of the package and is so by design, each with its reason.
configure_file(${CMAKE_CURRENT_LIST_DIR}/lintian-overrides.in ${_pkg}/lintian/mavukey @ONLY)
install(FILES ${_pkg}/lintian/mavukey DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
    COMPONENT docs)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs
    COMPONENT docs FILES_MATCHING PATTERN "*.md")
install(DIRECTORY ${PROJECT_SOURCE_DIR}/java/examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
    COMPONENT docs FILES_MATCHING PATTERN "*.java")

if(MAVUKEY_JAVA)
    # The sources jar and the javadoc jar of every package under java/src (with the generated
    # BuildInfo.java, and the PackedNatives.java of mavukey.jar's loader), beside the jar in the
    # Maven layout. javadoc checks every doc comment
    # (-Xdoclint:all); its report stays in maven/javadoc.log, which a test reads.
    set(_mvn ${CMAKE_BINARY_DIR}/maven)
    set(_base mavukey-${_version})
    file(GLOB_RECURSE _java_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/java/src/*.java)
    # The javadoc of the packages, laid out by package (module-info would make it by module).
    set(_javadoc_sources ${_java_sources})
    list(FILTER _javadoc_sources EXCLUDE REGEX "/module-info\\.java$")
    set(_gen ${CMAKE_BINARY_DIR}/java/gen)
    set(_meta ${CMAKE_BINARY_DIR}/java/meta)
    add_custom_command(OUTPUT ${_mvn}/${_base}-sources.jar
        COMMAND ${CMAKE_COMMAND} -E make_directory ${_mvn}
        COMMAND ${Java_JAR_EXECUTABLE} --create --file ${_mvn}/${_base}-sources.jar
                -C ${PROJECT_SOURCE_DIR}/java/src . -C ${_gen} . -C ${_meta} META-INF
        DEPENDS ${_java_sources} ${_gen}/com/mavu/BuildInfo.java ${_meta}/META-INF/LICENSE
                ${_meta}/META-INF/maven/com.mavu/mavukey/pom.xml
                mavukey_jar ${_gen}/com/mavu/PackedNatives.java
        COMMENT "Packing ${_base}-sources.jar"
        VERBATIM)
    add_custom_command(OUTPUT ${_mvn}/${_base}-javadoc.jar
        COMMAND ${CMAKE_COMMAND} -DJAVADOC=${Java_JAVADOC_EXECUTABLE} -DOUT=${_mvn}/javadoc
                -DLOG=${_mvn}/javadoc.log "-DTITLE=mavukey ${_version}"
                "-DSOURCES=${_javadoc_sources};${_gen}/com/mavu/BuildInfo.java"
                -P ${CMAKE_CURRENT_LIST_DIR}/javadoc.cmake
        COMMAND ${Java_JAR_EXECUTABLE} --create --file ${_mvn}/${_base}-javadoc.jar
                -C ${_mvn}/javadoc . -C ${_meta} META-INF/LICENSE
        DEPENDS ${_java_sources} ${_gen}/com/mavu/BuildInfo.java
        COMMENT "Writing the javadoc of the Java API into ${_base}-javadoc.jar"
        VERBATIM)
    add_custom_target(mavukey_maven_jars ALL
        DEPENDS ${_mvn}/${_base}-sources.jar ${_mvn}/${_base}-javadoc.jar)

    # The links Debian's Java packages carry, made here and installed as links.
    set(_links ${_pkg}/links)
    file(MAKE_DIRECTORY ${_links}/java ${_links}/maven/${_version} ${_links}/maven/debian)
    file(CREATE_LINK ${_base}.jar ${_links}/java/mavukey.jar SYMBOLIC)
    file(CREATE_LINK ../../../../../java/${_base}.jar ${_links}/maven/${_version}/${_base}.jar
        SYMBOLIC)
    file(CREATE_LINK ../../../../../java/${_base}.jar ${_links}/maven/debian/mavukey-debian.jar
        SYMBOLIC)
    function(mavukey_debian_pom)
        set(PROJECT_VERSION debian)
        configure_file(${PROJECT_SOURCE_DIR}/java/pom.xml.in ${_pkg}/mavukey-debian.pom @ONLY)
    endfunction()
    mavukey_debian_pom()

    install(FILES ${MAVUKEY_JAR} RENAME ${_base}.jar DESTINATION ${CMAKE_INSTALL_DATADIR}/java
        COMPONENT java)
    install(FILES ${_links}/java/mavukey.jar DESTINATION ${CMAKE_INSTALL_DATADIR}/java
        COMPONENT java)
    install(FILES ${_links}/maven/${_version}/${_base}.jar ${_mvn}/${_base}-sources.jar
        ${_mvn}/${_base}-javadoc.jar DESTINATION ${_maven_dir}/${_version} COMPONENT java)
    install(FILES ${_meta}/META-INF/maven/com.mavu/mavukey/pom.xml RENAME ${_base}.pom
        DESTINATION ${_maven_dir}/${_version} COMPONENT java)
    install(FILES ${_links}/maven/debian/mavukey-debian.jar ${_pkg}/mavukey-debian.pom
        DESTINATION ${_maven_dir}/debian COMPONENT java)

    # mavukey-junit.jar, the JUnit 5 extension, laid out the same way: versioned in share/java
    # with its unversioned link, and in the Maven layout with its pom, sources and javadoc.
    if(MAVUKEY_JUNIT_JAR)
        set(_junit_base mavukey-junit-${_version})
        set(_junit_maven_dir ${CMAKE_INSTALL_DATADIR}/maven-repo/com/mavu/mavukey-junit)
        set(_junit_src ${PROJECT_SOURCE_DIR}/java/junit/src)
        add_custom_command(OUTPUT ${_mvn}/${_junit_base}-sources.jar
            COMMAND ${CMAKE_COMMAND} -E make_directory ${_mvn}
            COMMAND ${Java_JAR_EXECUTABLE} --create --file ${_mvn}/${_junit_base}-sources.jar
                    -C ${_junit_src} . -C ${_meta} META-INF/LICENSE
            DEPENDS ${MAVUKEY_JUNIT_SOURCES} ${_meta}/META-INF/LICENSE
            COMMENT "Packing ${_junit_base}-sources.jar"
            VERBATIM)
        add_custom_command(OUTPUT ${_mvn}/${_junit_base}-javadoc.jar
            COMMAND ${CMAKE_COMMAND} -DJAVADOC=${Java_JAVADOC_EXECUTABLE}
                    -DOUT=${_mvn}/junit-javadoc -DLOG=${_mvn}/junit-javadoc.log
                    "-DTITLE=mavukey-junit ${_version}" "-DSOURCES=${MAVUKEY_JUNIT_SOURCES}"
                    -DCLASSPATH=${MAVUKEY_JUNIT_CLASSPATH}
                    -P ${CMAKE_CURRENT_LIST_DIR}/javadoc.cmake
            COMMAND ${Java_JAR_EXECUTABLE} --create --file ${_mvn}/${_junit_base}-javadoc.jar
                    -C ${_mvn}/junit-javadoc . -C ${_meta} META-INF/LICENSE
            DEPENDS ${MAVUKEY_JUNIT_SOURCES} mavukey_classes ${MAVUKEY_CLASSES_JAR}
            COMMENT "Writing the javadoc of the JUnit extension into ${_junit_base}-javadoc.jar"
            VERBATIM)
        add_custom_target(mavukey_junit_maven_jars ALL
            DEPENDS ${_mvn}/${_junit_base}-sources.jar ${_mvn}/${_junit_base}-javadoc.jar)
        file(CREATE_LINK ${_junit_base}.jar ${_links}/java/mavukey-junit.jar SYMBOLIC)
        file(CREATE_LINK ../../../../../java/${_junit_base}.jar
            ${_links}/maven/${_version}/${_junit_base}.jar SYMBOLIC)
        file(CREATE_LINK ../../../../../java/${_junit_base}.jar
            ${_links}/maven/debian/mavukey-junit-debian.jar SYMBOLIC)
        install(FILES ${MAVUKEY_JUNIT_JAR} RENAME ${_junit_base}.jar
            DESTINATION ${CMAKE_INSTALL_DATADIR}/java COMPONENT java)
        install(FILES ${_links}/java/mavukey-junit.jar DESTINATION ${CMAKE_INSTALL_DATADIR}/java
            COMPONENT java)
        install(FILES ${_links}/maven/${_version}/${_junit_base}.jar
            ${_mvn}/${_junit_base}-sources.jar ${_mvn}/${_junit_base}-javadoc.jar
            DESTINATION ${_junit_maven_dir}/${_version} COMPONENT java)
        install(FILES ${MAVUKEY_JUNIT_POM} RENAME ${_junit_base}.pom
            DESTINATION ${_junit_maven_dir}/${_version} COMPONENT java)
        install(FILES ${_links}/maven/debian/mavukey-junit-debian.jar
            ${_pkg}/mavukey-junit-debian.pom DESTINATION ${_junit_maven_dir}/debian COMPONENT java)
    endif()
endif()

# Last: the debug information out of what the components above installed.
install(CODE "set(MAVUKEY_OBJCOPY [[${MAVUKEY_OBJCOPY}]])
set(MAVUKEY_READELF [[${CMAKE_READELF}]])
set(MAVUKEY_SPLIT_FILES [[${MAVUKEY_INSTALL_JNIDIR}/libmavuKJni64.so;${CMAKE_INSTALL_BINDIR}/mavukey]])"
    COMPONENT debug)
install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/split_debug.cmake COMPONENT debug)

# The Debian package mavukey_VERSION-REVISION_amd64.deb (every component but debug) and, in a
# build with debug information, its debug symbols mavukey-dbgsym_VERSION-REVISION_amd64.ddeb;
# Depends found by dpkg-shlibdeps, which the package step requires (check_package_tools.cmake).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mavukey)
set(CPACK_PACKAGE_VERSION ${_version})
set(CPACK_PACKAGE_VENDOR "MavuKey developers")
set(CPACK_PACKAGE_CONTACT ${MAVUKEY_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${MAVUKEY_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "JNI library, jar and tool for MavuKey licence keys")
# Debian's long description: lines of at most 80 characters.
set(CPACK_PACKAGE_DESCRIPTION [[
libmavuKJni64 is the JNI library that Java programs load to use MavuKey
hardware licence keys and to program them remotely. The package holds the
library, mavukey.jar (the Java classes com.mavu, the library packed inside),
mavukey-junit.jar (a JUnit 5 extension that gives each test simulated boxes
of its own), both also in the Maven layout under /usr/share/maven-repo, the
built-in box simulator and the mavukey command-line tool.]])
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${MAVUKEY_HOMEPAGE})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL runtime tool docs)
if(MAVUKEY_JAVA)
    list(APPEND CPACK_COMPONENTS_ALL java)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The Debian revision of this packaging of the upstream version (mavukey_6.50.2-1_amd64.deb).
set(CPACK_DEBIAN_PACKAGE_RELEASE ${MAVUKEY_DEBIAN_REVISION})
# Debian's name of the target's architecture.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64|ARM64)$")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
else()
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
endif()
set(CPACK_DEBIAN_PACKAGE_SECTION java)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
if(CMAKE_CROSSCOMPILING)
    # dpkg-shlibdeps sees only the build machine's libraries: a cross build's package has its
    # dependencies written out, those it finds for the native build (both import the same
    # highest symbol versions, GLIBC_2.34 and GLIBCXX_3.4.29; the package test checks them).
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34), libgcc-s1 (>= 3.0), libstdc++6 (>= 11)")
else()
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
if(CMAKE_BUILD_TYPE MATCHES "^(Debug|RelWithDebInfo)$")
    set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
else()
    # A build without debug information (Release) has none to keep: no -dbgsym package, and
    # the package's binaries are stripped.
    set(CPACK_STRIP_FILES ON)
endif()
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "openjdk-17-jre-headless | java17-runtime-headless")
# JUnit 5, for tests that use mavukey-junit.jar.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "junit5")
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/check_package_tools.cmake)
# The package holds mavukey-junit.jar with mavukey.jar: the package step refuses a build that
# could not make it (JUnit 5's API missing when it was configured).
set(CPACK_MAVUKEY_NEEDS_JUNIT_JAR ${MAVUKEY_JAVA})
set(CPACK_MAVUKEY_JUNIT_JAR "${MAVUKEY_JUNIT_JAR}")
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/fix_dbgsym.cmake)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/packages)
include(CPack)
