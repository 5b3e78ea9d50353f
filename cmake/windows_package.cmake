# The Windows package: `cmake --build --preset windows --target windows_package`
# lays out build/windows/package/Lorvane-<version>-windows/ and zips it:
#   lorvane.exe, lorvane-cli.exe, README.txt, bin/ (for PresentMon.exe).
# WebView2Loader.dll and PresentMon.exe are not built here; README.txt says
# where they come from.
set(package_name Lorvane-${PROJECT_VERSION}-windows)
set(package_root ${CMAKE_BINARY_DIR}/package)
set(package_dir ${package_root}/${package_name})
set(package_zip ${CMAKE_BINARY_DIR}/${package_name}.zip)
add_custom_command(
    OUTPUT ${package_zip}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${package_dir}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${package_dir}/bin
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:lorvane> $<TARGET_FILE:lorvane-cli> ${package_dir}
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/cmake/windows-package-README.txt ${package_dir}/README.txt
    COMMAND ${CMAKE_COMMAND} -E rm -f ${package_zip}
    COMMAND ${CMAKE_COMMAND} -E chdir ${package_root} ${CMAKE_COMMAND} -E tar cf ${package_zip} --format=zip ${package_name}
    DEPENDS lorvane lorvane-cli ${CMAKE_SOURCE_DIR}/cmake/windows-package-README.txt
    COMMENT "Packaging ${package_name}.zip")
add_custom_target(windows_package DEPENDS ${package_zip})
