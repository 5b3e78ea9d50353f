# One version for every program and package: the project's own (project(VERSION)).
# It is written into a generated header that C++ and resource scripts (windres
# preprocesses .rc files) can both include, as plain macros:
#   LORVANE_VERSION_TEXT     "0.1.0"
#   LORVANE_VERSION_NUMBERS  0,1,0,0   (FILEVERSION / PRODUCTVERSION form)
# Link `lorvane_version` and #include "lorvane/version.hpp".
set(LORVANE_VERSION_TEXT ${PROJECT_VERSION})
set(LORVANE_VERSION_NUMBERS "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
set(LORVANE_VERSION_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_LIST_DIR}/version.hpp.in ${LORVANE_VERSION_DIR}/lorvane/version.hpp @ONLY)

add_library(lorvane_version INTERFACE)
target_include_directories(lorvane_version INTERFACE ${LORVANE_VERSION_DIR})
