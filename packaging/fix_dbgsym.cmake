# Run by cpack after it built the packages (CPACK_POST_BUILD_SCRIPTS). CPack's debug-symbols
# package lists its files in md5sums by the absolute path of CPack's staging folder and leaves
# them executable; dpkg --verify would then report every file, and Debian's tools refuse it.
# This rewrites it as Debian's own -dbgsym packages are: md5sums relative to the root, the
# .debug files 0644, and /usr/share/doc/mavukey-dbgsym a link to the main package's folder
# (its copyright and changelog; the package depends on that exact version).
foreach(package IN LISTS CPACK_PACKAGE_FILES)
    if(NOT package MATCHES "-dbgsym_[^/]*\\.ddeb$")
        continue()
    endif()
    get_filename_component(dir "${package}" DIRECTORY)
    set(tree "${dir}/dbgsym-tree")
    file(REMOVE_RECURSE "${tree}")
    execute_process(COMMAND dpkg-deb -R "${package}" "${tree}" COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND dpkg-deb -f "${package}" Package OUTPUT_VARIABLE name
                    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    string(REGEX REPLACE "-dbgsym$" "" main "${name}")
    file(GLOB_RECURSE debug_files RELATIVE "${tree}" "${tree}/usr/*")
    list(SORT debug_files)
    set(md5sums)
    foreach(file IN LISTS debug_files)
        file(CHMOD "${tree}/${file}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
        file(MD5 "${tree}/${file}" sum)
        string(APPEND md5sums "${sum}  ${file}\n")
    endforeach()
    file(WRITE "${tree}/DEBIAN/md5sums" "${md5sums}")
    file(MAKE_DIRECTORY "${tree}/usr/share/doc")
    file(CREATE_LINK "${main}" "${tree}/usr/share/doc/${name}" SYMBOLIC)
    execute_process(COMMAND dpkg-deb --root-owner-group -Zxz --build "${tree}" "${package}"
                    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
    file(REMOVE_RECURSE "${tree}")
    message(STATUS "Debian layout of ${package}")
endforeach()
