# Desktop integration of the window program: `cmake --install` puts the
# program, its .desktop entry and icons in the usual places; CPack makes a .deb.
include(GNUInstallDirs)

set(LORVANE_APP_ID com.lorvane.desktop)
configure_file(${CMAKE_SOURCE_DIR}/cmake/lorvane.desktop.in ${CMAKE_BINARY_DIR}/${LORVANE_APP_ID}.desktop @ONLY)

install(TARGETS lorvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_BINARY_DIR}/${LORVANE_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(icon IN ITEMS "32x32;32x32.png" "128x128;128x128.png" "256x256;128x128@2x.png")
    list(GET icon 0 size)
    list(GET icon 1 file)
    install(FILES ${CMAKE_SOURCE_DIR}/icons/${file}
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}/apps
            RENAME ${LORVANE_APP_ID}.png)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lorvane-desktop)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Lorvane)
set(CPACK_PACKAGE_CONTACT "Lorvane")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Lorvane - PC Game Performance Testing Tool")
set(CPACK_PACKAGE_INSTALL_DIRECTORY lorvane)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The page is Chinese: a CJK font must be there to show it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-wqy-microhei | fonts-noto-cjk, xdg-utils")
include(CPack)
