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
lorvane_link_opener_script(${generated})

add_library(lorvane_shell_core STATIC
    access.cpp assets.cpp bridge.cpp capture_hotkey.cpp command_queue.cpp content_policy.cpp events.cpp file_dialog.cpp open_rule.cpp origin.cpp page_server.cpp plugin.cpp
    ${generated}/link_opener_script.cpp)
target_link_libraries(lorvane_shell_core PUBLIC lorvane_commands lorvane_page_names PRIVATE lorvane_brotli_dec lorvane_warnings)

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
lorvane_page_rules(${generated} ${embed_assets} ${embed_assets})

add_library(lorvane_shell_page STATIC config.cpp ${generated}/page_files.cpp ${generated}/window_icon.cpp)
target_link_libraries(lorvane_shell_page PUBLIC lorvane_shell_core PRIVATE lorvane_warnings)

add_library(lorvane_shell STATIC
    webview2/app.cpp
    webview2/com.cpp
    webview2/events.cpp
    webview2/file_dialogs.cpp
    webview2/hotkey.cpp
    webview2/loader.cpp
    webview2/serve.cpp
    webview2/transport.cpp
    webview2/view.cpp
    webview2/window.cpp)
target_link_libraries(lorvane_shell PUBLIC lorvane_shell_page PRIVATE lorvane_warnings shlwapi shell32 user32 gdi32 comdlg32)
target_compile_definitions(lorvane_shell PRIVATE LORVANE_DEVTOOLS=$<IF:$<CONFIG:Debug>,1,0>)
