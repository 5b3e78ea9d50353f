# The window shell for Windows: the portable rules, the page compressed into
# the program, and the WebView2 backend. Included from src/shell/CMakeLists.txt.
enable_language(C)

# Brotli's decoder, built from the sources kept in third_party/ (no mingw
# package of it exists); the page is compressed on the build machine.
set(brotli ${CMAKE_SOURCE_DIR}/third_party/brotli/c)
add_library(lorvane_brotli_dec STATIC
    ${brotli}/common/constants.c ${brotli}/common/context.c ${brotli}/common/dictionary.c
    ${brotli}/common/platform.c ${brotli}/common/transform.c
    ${brotli}/dec/bit_reader.c ${brotli}/dec/decode.c ${brotli}/dec/huffman.c ${brotli}/dec/state.c)
target_include_directories(lorvane_brotli_dec SYSTEM PUBLIC ${brotli}/include)

set(generated ${CMAKE_CURRENT_BINARY_DIR}/generated)
set(LORVANE_PAGE_DIST ${CMAKE_BINARY_DIR}/ui/dist CACHE INTERNAL "The page's build output")

file(READ ${CMAKE_CURRENT_SOURCE_DIR}/link_opener.js LINK_OPENER_JS)
configure_file(link_opener_script.cpp.in ${generated}/link_opener_script.cpp @ONLY)

add_library(lorvane_shell_core STATIC
    access.cpp assets.cpp bridge.cpp content_policy.cpp events.cpp open_rule.cpp origin.cpp plugin.cpp
    ${generated}/link_opener_script.cpp)
target_link_libraries(lorvane_shell_core PUBLIC lorvane_commands PRIVATE lorvane_brotli_dec lorvane_warnings)

set(page_sources ${CMAKE_SOURCE_DIR}/ui/index.html ${CMAKE_SOURCE_DIR}/ui/src/main.js ${CMAKE_SOURCE_DIR}/ui/src/bridge.js)
set(page_outputs ${LORVANE_PAGE_DIST}/index.html ${LORVANE_PAGE_DIST}/assets/index-Bq54y8Fs.js
    ${LORVANE_PAGE_DIST}/assets/uPlot.min.css)
add_custom_command(
    OUTPUT ${page_outputs}
    COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/tools/build_page.py ${CMAKE_SOURCE_DIR}/ui ${LORVANE_PAGE_DIST}
    DEPENDS ${CMAKE_SOURCE_DIR}/tools/build_page.py ${page_sources}
    COMMENT "Building the page")

# embed_assets runs on the build machine: compiled there with the host's
# compiler and its Brotli encoder.
find_program(LORVANE_HOST_CXX NAMES g++ REQUIRED)
find_program(LORVANE_HOST_PKG_CONFIG NAMES pkg-config REQUIRED)
execute_process(COMMAND ${LORVANE_HOST_PKG_CONFIG} --cflags --libs libbrotlienc glib-2.0
                OUTPUT_VARIABLE host_flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
separate_arguments(host_flags UNIX_COMMAND "${host_flags}")
set(embed_assets ${CMAKE_BINARY_DIR}/tools/embed_assets)
add_custom_command(
    OUTPUT ${embed_assets}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/tools
    COMMAND ${LORVANE_HOST_CXX} -std=c++23 -O1 ${CMAKE_SOURCE_DIR}/tools/embed_assets.cpp -o ${embed_assets} ${host_flags}
    DEPENDS ${CMAKE_SOURCE_DIR}/tools/embed_assets.cpp
    COMMENT "Building embed_assets for the build machine")
add_custom_command(
    OUTPUT ${generated}/page_files.cpp
    COMMAND ${embed_assets} ${generated}/page_files.cpp ${LORVANE_PAGE_DIST} index.html assets/index-Bq54y8Fs.js assets/uPlot.min.css
    DEPENDS ${embed_assets} ${page_outputs}
    COMMENT "Compressing the page into the program")
add_custom_command(
    OUTPUT ${generated}/window_icon.cpp
    COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/tools/png_to_rgba.py ${CMAKE_SOURCE_DIR}/icons/32x32.png
            ${generated}/window_icon.cpp
    DEPENDS ${CMAKE_SOURCE_DIR}/tools/png_to_rgba.py ${CMAKE_SOURCE_DIR}/icons/32x32.png
    COMMENT "Building the window icon")

add_library(lorvane_shell_page STATIC config.cpp ${generated}/page_files.cpp ${generated}/window_icon.cpp)
target_link_libraries(lorvane_shell_page PUBLIC lorvane_shell_core PRIVATE lorvane_warnings)

add_library(lorvane_shell STATIC
    webview2/app.cpp
    webview2/com.cpp
    webview2/events.cpp
    webview2/loader.cpp
    webview2/serve.cpp
    webview2/transport.cpp
    webview2/view.cpp
    webview2/window.cpp)
target_link_libraries(lorvane_shell PUBLIC lorvane_shell_page PRIVATE lorvane_warnings shlwapi shell32 user32 gdi32)
target_compile_definitions(lorvane_shell PRIVATE LORVANE_DEVTOOLS=$<IF:$<CONFIG:Debug>,1,0>)
