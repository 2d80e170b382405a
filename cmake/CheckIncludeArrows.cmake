# cmake -DSOURCE_DIR=<repo> -P CheckIncludeArrows.cmake — fails when an include breaks an arrow.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/IncludeArrows.cmake)
voxmere_include_arrow_violations(${SOURCE_DIR} violations)
if(violations)
    message(FATAL_ERROR "Includes across library boundaries that are not allowed:\n${violations}")
endif()
message(STATUS "include arrows: all allowed")
