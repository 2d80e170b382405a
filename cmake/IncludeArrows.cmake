# Which of our libraries the files of each source folder may include headers from, besides their
# own folder. The link-level layer check in VoxmereHelpers.cmake sees only external libraries; this
# one sees our own headers, which every target can reach because each exports src/ as an include path.
#
#   core     app (contracts, coordinator) · asr · config · history · polish · text · vocabulary
#   platform x11 (the one X11 module) · audio · media · hotkey · insert · control · portal · wayland ·
#            accessibility · permissions · desktop — each on core and x11 only, never on a sibling
#   ui       widgets on core
#   main     the composition root: everything
set(VOXMERE_INCLUDE_ARROWS
    "app:"
    "asr:app"
    "config:app"
    "history:app"
    "polish:app"
    "text:app"
    "vocabulary:app"
    "x11:"
    "audio:app"
    "media:app"
    "hotkey:app,x11"
    "insert:app,x11"
    "control:app"
    "portal:app"
    "wayland:app"
    "accessibility:app"
    "permissions:app,x11"
    "desktop:app"
    "ui:app,config,history,vocabulary"
    "fcitx5-addon:"
    "main:*")

# Headers of a library that only some folders may include: the concrete coordinator and the
# composite hotkey belong to the composition root, the coordinator's pipeline and presenter to the
# coordinator; everybody else talks to them through the contracts beside them.
set(VOXMERE_INCLUDE_ONLY_FROM
    "app/AppCoordinator.h:app,main"
    "app/CompositeHotkeySource.h:app,main"
    "app/DictationPipeline.h:app"
    "app/DictationPresenter.h:app")

# Returns in out_var one line per include that breaks an arrow ("src/file: includes X (why)"), or "".
function(voxmere_include_arrow_violations source_dir out_var)
    set(violations "")
    foreach(arrow IN LISTS VOXMERE_INCLUDE_ARROWS)
        string(REGEX REPLACE ":.*" "" folder "${arrow}")
        string(REGEX REPLACE "^[^:]*:" "" targets "${arrow}")
        string(REPLACE "," ";" targets "${targets}")
        set(allowed_${folder} ${targets})
        list(APPEND folders ${folder})
    endforeach()
    file(GLOB_RECURSE files RELATIVE ${source_dir}/src ${source_dir}/src/*.h ${source_dir}/src/*.cpp)
    foreach(file IN LISTS files)
        string(REGEX MATCH "^[^/]+" folder "${file}")
        if(NOT folder IN_LIST folders)
            string(APPEND violations "src/${file}: its folder has no line in VOXMERE_INCLUDE_ARROWS\n")
            continue()
        endif()
        file(STRINGS ${source_dir}/src/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]+\"[^\"]+/")
        foreach(line IN LISTS lines)
            string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]+\"([^\"]+)\".*" "\\1" header "${line}")
            string(REGEX MATCH "^[^/]+" target "${header}")
            if(NOT EXISTS ${source_dir}/src/${target})
                continue() # not one of ours (a generated protocol header, say)
            endif()
            set(why "")
            if(NOT (target STREQUAL folder OR "*" IN_LIST allowed_${folder} OR target IN_LIST allowed_${folder}))
                set(why "${folder} may not use ${target}")
            endif()
            foreach(rule IN LISTS VOXMERE_INCLUDE_ONLY_FROM)
                string(REGEX REPLACE ":.*" "" guarded "${rule}")
                string(REGEX REPLACE "^[^:]*:" "" users "${rule}")
                string(REPLACE "," ";" users "${users}")
                if(header STREQUAL guarded AND NOT folder IN_LIST users)
                    set(why "only ${users} may include it")
                endif()
            endforeach()
            if(why)
                string(APPEND violations "src/${file}: includes \"${header}\" (${why})\n")
            endif()
        endforeach()
    endforeach()
    set(${out_var} "${violations}" PARENT_SCOPE)
endfunction()
