# Every dependency comes from the distribution; nothing is downloaded at build time.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
find_package(nlohmann_json 3.10 REQUIRED)

if(LORVANE_PLATFORM STREQUAL "windows")
    # The cross build has no compiled spdlog or fmt: use both header-only.
    find_path(LORVANE_SPDLOG_INCLUDE spdlog/spdlog.h REQUIRED)
    add_library(lorvane_spdlog INTERFACE)
    target_include_directories(lorvane_spdlog SYSTEM INTERFACE ${LORVANE_SPDLOG_INCLUDE})
    target_compile_definitions(lorvane_spdlog INTERFACE SPDLOG_HEADER_ONLY FMT_HEADER_ONLY SPDLOG_FMT_EXTERNAL)
else()
    find_package(fmt REQUIRED)
    find_package(spdlog REQUIRED)
    add_library(lorvane_spdlog INTERFACE)
    target_link_libraries(lorvane_spdlog INTERFACE spdlog::spdlog fmt::fmt)
endif()

find_package(Threads REQUIRED)

# Unicode data for the generated lower-case table.
set(LORVANE_UNICODE_DIR /usr/share/unicode CACHE PATH "Folder with UnicodeData.txt and SpecialCasing.txt")
