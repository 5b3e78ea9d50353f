# What the page and the program must agree on, each written once:
#   LORVANE_PAGE_SCRIPT     the page's script, as ui/index.html loads it (read from there)
#   LORVANE_PAGE_FILES      every file of the built page, under LORVANE_PAGE_DIST
#   LORVANE_BRIDGE_HANDLER  the web view's script message handler the bridge client posts to
#   LORVANE_EVENT_ENTRY     the page-global function events are delivered through
# C++ reads them from the generated "lorvane/page_names.hpp" (link
# `lorvane_page_names`); tools/build_page.py fills their @NAME@ places in the
# page's scripts, and the link opener's script is configured the same way.
set(LORVANE_BRIDGE_HANDLER lorvane)
set(LORVANE_EVENT_ENTRY __lorvaneEmit)

set(page_html ${CMAKE_SOURCE_DIR}/ui/index.html)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${page_html})
file(STRINGS ${page_html} page_script_tag REGEX "<script type=\"module\"[^>]* src=\"/assets/[^\"]+\"")
if(NOT page_script_tag MATCHES "src=\"/(assets/[^\"]+)\"")
    message(FATAL_ERROR "ui/index.html loads no module script from /assets/")
endif()
set(LORVANE_PAGE_SCRIPT ${CMAKE_MATCH_1})
set(LORVANE_PAGE_FILES index.html ${LORVANE_PAGE_SCRIPT} assets/uPlot.min.css)
set(LORVANE_PAGE_DIST ${CMAKE_BINARY_DIR}/ui/dist CACHE INTERNAL "The page's build output")

configure_file(${CMAKE_CURRENT_LIST_DIR}/page_names.hpp.in ${CMAKE_BINARY_DIR}/generated/lorvane/page_names.hpp @ONLY)
add_library(lorvane_page_names INTERFACE)
target_include_directories(lorvane_page_names INTERFACE ${CMAKE_BINARY_DIR}/generated)

# lorvane_page_rules(GENERATED EMBED_ASSETS EMBED_DEPENDS): the page built from
# ui/ into LORVANE_PAGE_DIST, then compressed into GENERATED/page_files.cpp by
# the EMBED_ASSETS program (a target or a path, built by EMBED_DEPENDS), and the
# window icon into GENERATED/window_icon.cpp.
function(lorvane_page_rules generated embed_assets embed_depends)
    file(GLOB page_scripts CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/ui/src/*.js)
    list(TRANSFORM LORVANE_PAGE_FILES PREPEND ${LORVANE_PAGE_DIST}/ OUTPUT_VARIABLE page_outputs)
    add_custom_command(
        OUTPUT ${page_outputs}
        COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/tools/build_page.py ${CMAKE_SOURCE_DIR}/ui ${LORVANE_PAGE_DIST}
                LORVANE_BRIDGE_HANDLER=${LORVANE_BRIDGE_HANDLER} LORVANE_EVENT_ENTRY=${LORVANE_EVENT_ENTRY}
        DEPENDS ${CMAKE_SOURCE_DIR}/tools/build_page.py ${page_html} ${page_scripts} ${CMAKE_SOURCE_DIR}/ui/package-lock.json
        COMMENT "Building the page")
    add_custom_target(lorvane_page DEPENDS ${page_outputs})
    add_custom_command(
        OUTPUT ${generated}/page_files.cpp
        COMMAND ${embed_assets} ${generated}/page_files.cpp ${LORVANE_PAGE_DIST} ${LORVANE_PAGE_FILES}
        DEPENDS ${embed_depends} ${page_outputs}
        COMMENT "Compressing the page into the program")
    add_custom_command(
        OUTPUT ${generated}/window_icon.cpp
        COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/tools/png_to_rgba.py ${CMAKE_SOURCE_DIR}/icons/32x32.png
                ${generated}/window_icon.cpp
        DEPENDS ${CMAKE_SOURCE_DIR}/tools/png_to_rgba.py ${CMAKE_SOURCE_DIR}/icons/32x32.png
        COMMENT "Building the window icon")
endfunction()

# lorvane_link_opener_script(GENERATED): the link opener's page script with
# its names filled in, as GENERATED/link_opener.js (LORVANE_LINK_OPENER_JS_FILE,
# for the page tests) and compiled in as a string.
function(lorvane_link_opener_script generated)
    set(source ${CMAKE_SOURCE_DIR}/src/shell/link_opener.js)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source}) # read again when it changes
    file(READ ${source} LINK_OPENER_JS)
    string(CONFIGURE "${LINK_OPENER_JS}" LINK_OPENER_JS @ONLY)
    file(CONFIGURE OUTPUT ${generated}/link_opener.js CONTENT "${LINK_OPENER_JS}" @ONLY)
    set(LORVANE_LINK_OPENER_JS_FILE ${generated}/link_opener.js CACHE INTERNAL "The link opener's script, names filled in")
    configure_file(${CMAKE_SOURCE_DIR}/src/shell/link_opener_script.cpp.in ${generated}/link_opener_script.cpp @ONLY)
endfunction()
