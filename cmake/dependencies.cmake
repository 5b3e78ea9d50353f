# Every dependency comes from the distribution; nothing is downloaded at build time.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
find_package(Threads REQUIRED)

if(LORVANE_PLATFORM STREQUAL "windows")
    # The header-only libraries are taken from the host through a folder of
    # links to just them, so the host's C headers never reach the cross build.
    set(LORVANE_HOST_HEADERS ${CMAKE_BINARY_DIR}/host-headers)
    file(MAKE_DIRECTORY ${LORVANE_HOST_HEADERS})
    foreach(lib nlohmann spdlog fmt)
        file(CREATE_LINK /usr/include/${lib} ${LORVANE_HOST_HEADERS}/${lib} SYMBOLIC)
    endforeach()
    add_library(lorvane_json INTERFACE)
    target_include_directories(lorvane_json SYSTEM INTERFACE ${LORVANE_HOST_HEADERS})
    add_library(nlohmann_json::nlohmann_json ALIAS lorvane_json)
    # No compiled spdlog or fmt for mingw: both header-only (spdlog is unless told it is compiled).
    add_library(lorvane_spdlog INTERFACE)
    target_include_directories(lorvane_spdlog SYSTEM INTERFACE ${LORVANE_HOST_HEADERS})
    target_compile_definitions(lorvane_spdlog INTERFACE FMT_HEADER_ONLY SPDLOG_FMT_EXTERNAL)
else()
    find_package(nlohmann_json 3.10 REQUIRED)
    find_package(fmt REQUIRED)
    find_package(spdlog REQUIRED)
    if(LORVANE_STATIC_RUNTIME)
        # Debian's spdlog and fmt come as shared libraries only, and binding their
        # symbols at every start of lorvane-cli cost more than its whole report: their
        # out-of-line parts are compiled once, from the same headers, into a static
        # library of ours (src/logging/). The headers stay in compiled mode, so no other
        # source compiles them whole.
        add_library(lorvane_spdlog STATIC
            ${CMAKE_SOURCE_DIR}/src/logging/spdlog_compiled.cpp
            ${CMAKE_SOURCE_DIR}/src/logging/fmt_compiled.cpp)
        set_target_properties(lorvane_spdlog PROPERTIES UNITY_BUILD OFF)
        # Their headers are in /usr/include with the rest of the system's.
        target_compile_definitions(lorvane_spdlog PUBLIC SPDLOG_COMPILED_LIB SPDLOG_FMT_EXTERNAL)
        target_link_libraries(lorvane_spdlog PUBLIC Threads::Threads)
    else()
        # The test trees, whose start-up nobody times, skip those two heavy compiles.
        add_library(lorvane_spdlog INTERFACE)
        target_link_libraries(lorvane_spdlog INTERFACE spdlog::spdlog fmt::fmt)
    endif()
endif()

# Unicode data for the generated lower-case table.
set(LORVANE_UNICODE_DIR /usr/share/unicode CACHE PATH "Folder with UnicodeData.txt and SpecialCasing.txt")
