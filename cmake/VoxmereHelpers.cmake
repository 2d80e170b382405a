# voxmere_add_component(<name> LAYER core|platform|ui SOURCES ... [LIBS ...])
# A static library for one subsystem, attached to its layer. Core components may not link
# Widgets, X11 or audio libraries; the check below keeps that promise.
function(voxmere_add_component name)
    cmake_parse_arguments(ARG "" "LAYER" "SOURCES;LIBS" ${ARGN})
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_LIBS})
    if(ARG_LAYER STREQUAL "core")
        foreach(lib IN LISTS ARG_LIBS)
            if(lib MATCHES "Widgets|X11|SOXR|LIBEVDEV|LIBPULSE|Multimedia|LIBSECRET")
                message(FATAL_ERROR "${name} is a core component and may not link ${lib}")
            endif()
        endforeach()
        target_link_libraries(core INTERFACE ${name})
    elseif(ARG_LAYER STREQUAL "platform")
        target_link_libraries(platform INTERFACE ${name})
    elseif(NOT ARG_LAYER STREQUAL "ui")
        message(FATAL_ERROR "unknown layer '${ARG_LAYER}' for ${name}")
    endif()
endfunction()

# voxmere_add_gtest(<name> SOURCES ... [LIBS ...] [APP core|gui|widgets] [LABELS ...] [DESKTOP] [SERIAL])
# SERIAL runs each case alone (tests that start X servers or fight over shared desktop state).
# One GoogleTest executable; each test case becomes a ctest entry. DESKTOP marks tests that need
# the headless desktop (X server, sound server, session bus with a keyring): they carry the
# label "desktop" and run only inside scripts/headless-desktop.sh.
function(voxmere_add_gtest name)
    cmake_parse_arguments(ARG "DESKTOP;SERIAL" "APP;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
    if(NOT ARG_APP)
        set(ARG_APP core)
    endif()
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 60)
    endif()
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE voxmere_test_support_${ARG_APP} ${ARG_LIBS})
    set(labels ${ARG_LABELS})
    if(ARG_DESKTOP)
        list(APPEND labels desktop)
    endif()
    set(properties TIMEOUT ${ARG_TIMEOUT})
    if(ARG_SERIAL)
        list(APPEND properties RUN_SERIAL TRUE)
    endif()
    if(labels)
        # gtest_discover_tests passes properties on as a flat list; escape the separators so several
        # labels stay one LABELS value.
        string(REPLACE ";" "\\;" joined "${labels}")
        list(APPEND properties LABELS "${joined}")
    endif()
    gtest_discover_tests(${name}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 30
        PROPERTIES ${properties})
endfunction()

# voxmere_add_fuzzer(<name> SOURCES ... [LIBS ...])
# A libFuzzer target (fuzz preset, clang). scripts/fuzz.sh runs every fuzz_* binary for a bounded time.
function(voxmere_add_fuzzer name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/fuzzers)
endfunction()

# Adds every immediate subfolder of the current source folder that has a CMakeLists.txt.
macro(voxmere_add_subfolders)
    file(GLOB _voxmere_dirs LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
    list(SORT _voxmere_dirs)
    foreach(_dir IN LISTS _voxmere_dirs)
        if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_dir}/CMakeLists.txt)
            add_subdirectory(${_dir})
        endif()
    endforeach()
endmacro()
