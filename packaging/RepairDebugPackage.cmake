# Run by CPack after it wrote the packages (CPACK_POST_BUILD_SCRIPTS). CPack's debug-symbols
# package lists absolute build paths in its md5sums and has no copyright file, so dpkg cannot
# verify it and lintian refuses it. It is rewritten here as Debian's own tools make one: md5sums
# relative to the root, and /usr/share/doc/<name>-dbgsym a link to the main package's folder (the
# package depends on exactly that version, so the copyright and changelog are there).
# The packages are still in CPack's work folder; CPack copies them out afterwards.
foreach(ddeb IN LISTS CPACK_PACKAGE_FILES)
    if(NOT ddeb MATCHES "-dbgsym_[^/]*\\.ddeb$")
        continue()
    endif()
    get_filename_component(work "${ddeb}" DIRECTORY)
    set(tree "${work}/_ddeb_repair")
    file(REMOVE_RECURSE "${tree}")
    execute_process(COMMAND dpkg-deb -R "${ddeb}" "${tree}" COMMAND_ERROR_IS_FATAL ANY)
    file(GLOB_RECURSE payload LIST_DIRECTORIES false RELATIVE "${tree}" "${tree}/usr/*")
    list(SORT payload)
    set(sums "")
    foreach(path IN LISTS payload)
        file(MD5 "${tree}/${path}" digest)
        string(APPEND sums "${digest}  ${path}\n")
    endforeach()
    file(WRITE "${tree}/DEBIAN/md5sums" "${sums}")
    file(CHMOD "${tree}/DEBIAN/md5sums" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    get_filename_component(name "${ddeb}" NAME)
    string(REGEX REPLACE "_.*" "" package "${name}")
    string(REGEX REPLACE "-dbgsym$" "" main_package "${package}")
    file(MAKE_DIRECTORY "${tree}/usr/share/doc")
    file(CREATE_LINK "${main_package}" "${tree}/usr/share/doc/${package}" SYMBOLIC)
    execute_process(COMMAND dpkg-deb --root-owner-group -Zxz --build "${tree}" "${ddeb}" OUTPUT_QUIET
                    COMMAND_ERROR_IS_FATAL ANY)
    file(REMOVE_RECURSE "${tree}")
endforeach()
