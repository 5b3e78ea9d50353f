# Desktop integration of the window program: `cmake --install` puts the
# programs, their .desktop entry, icons, AppStream metainfo, manual pages and
# Debian documents in the usual places; CPack makes a .deb of them
# (scripts/package-test.sh installs, runs and removes it).
include(GNUInstallDirs)

set(LORVANE_APP_ID com.lorvane.desktop)
set(LORVANE_PACKAGE lorvane-desktop)
set(LORVANE_MAINTAINER "Lorvane <packages@lorvane.com>")
set(packaging ${CMAKE_SOURCE_DIR}/packaging)
set(staged ${CMAKE_BINARY_DIR}/packaging)

# The changelog and the metainfo list past releases; the newest must be this version.
file(STRINGS ${packaging}/changelog changelog_top LIMIT_COUNT 1)
file(READ ${packaging}/${LORVANE_APP_ID}.metainfo.xml metainfo)
string(REGEX MATCH "<release version=\"([^\"]*)\"" _ "${metainfo}")
set(metainfo_version "${CMAKE_MATCH_1}")
if(NOT changelog_top MATCHES "^${LORVANE_PACKAGE} \\(${PROJECT_VERSION}\\) " OR NOT metainfo_version STREQUAL PROJECT_VERSION)
    message(FATAL_ERROR "packaging/changelog and packaging/${LORVANE_APP_ID}.metainfo.xml need an entry "
                        "for version ${PROJECT_VERSION} at the top")
endif()

# Debian wants manual pages and the changelog compressed, without a time stamp.
function(lorvane_gzip source target)
    execute_process(COMMAND gzip -9nc ${source} OUTPUT_FILE ${target} COMMAND_ERROR_IS_FATAL ANY)
endfunction()

configure_file(${CMAKE_SOURCE_DIR}/cmake/lorvane.desktop.in ${CMAKE_BINARY_DIR}/${LORVANE_APP_ID}.desktop @ONLY)
foreach(program IN ITEMS lorvane lorvane-cli)
    configure_file(${packaging}/${program}.1.in ${staged}/${program}.1 @ONLY)
    lorvane_gzip(${staged}/${program}.1 ${staged}/${program}.1.gz)
    install(FILES ${staged}/${program}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
configure_file(${packaging}/changelog ${staged}/changelog COPYONLY)
lorvane_gzip(${staged}/changelog ${staged}/changelog.gz)

install(TARGETS lorvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_BINARY_DIR}/${LORVANE_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${packaging}/${LORVANE_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${packaging}/copyright ${staged}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${LORVANE_PACKAGE})

# Icons: the drawn PNGs, and every further size held in the Windows icon.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/icons/icon.ico)
execute_process(COMMAND python3 ${packaging}/ico_pngs.py ${CMAKE_SOURCE_DIR}/icons/icon.ico ${staged}/icons
                COMMAND_ERROR_IS_FATAL ANY)
set(icons "32x32=${CMAKE_SOURCE_DIR}/icons/32x32.png" "128x128=${CMAKE_SOURCE_DIR}/icons/128x128.png"
          "256x256=${CMAKE_SOURCE_DIR}/icons/128x128@2x.png")
file(GLOB ico_images ${staged}/icons/*.png)
foreach(image IN LISTS ico_images)
    get_filename_component(size ${image} NAME_WE)
    if(NOT "${icons}" MATCHES "(^|;)${size}=")
        list(APPEND icons "${size}=${image}")
    endif()
endforeach()
foreach(icon IN LISTS icons)
    string(REPLACE "=" ";" icon "${icon}")
    list(GET icon 0 size)
    list(GET icon 1 file)
    install(FILES ${file} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}/apps RENAME ${LORVANE_APP_ID}.png)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${LORVANE_PACKAGE})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Lorvane)
set(CPACK_PACKAGE_CONTACT ${LORVANE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${LORVANE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Lorvane - PC Game Performance Testing Tool")
# Lines of at most 80 columns for the control file; no semicolons (CMake list separators).
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "Lorvane reports the machine's hardware (processor, graphics adapters, memory,\n"
       "operating system), recognises running games by a built-in catalogue and by\n"
       "Steam library folders, announces games that start and stop, and measures a\n"
       "running game's frame rate (with MangoHud on Linux).\n"
       "The window shows a page in Simplified Chinese. lorvane-cli runs every command\n"
       "without a window and prints JSON.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY lorvane)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
# The page is Chinese: a CJK font must be there to show it.
# libpci is loaded only when a display adapter needs naming, and SQLite by the first use
# of the capture history, so shlibdeps sees neither.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-wqy-microhei | fonts-noto-cjk, xdg-utils, libpci3, libsqlite3-0")
# Frame-rate capture on Linux goes through MangoHud; everything else works without it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS mangohud)
include(CPack)
