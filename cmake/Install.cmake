# Installation as a Linux user expects it (the program in bin, its desktop entry and icon where
# menus and launchers look, the help pages with the documentation), and a Debian package of it:
#   cmake --install build [--prefix /usr]        or        cd build && cpack -G DEB
# The help pages are compiled into the program as well, which writes them into the machine's
# program folder when the window starts; the installed copies are for reading without it.
# nimbrel-demo is a developer's tool (it makes a demo machine and a sandboxed home) and is not
# installed.
include(GNUInstallDirs)

install(TARGETS nimbrel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/data/nimbrel.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size 16 32 48 256)
    install(FILES ${CMAKE_SOURCE_DIR}/data/nimbrel-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME nimbrel.png)
endforeach()
file(GLOB help_pages CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/data/help/*.htm)
# Under the package's name, as Debian keeps documentation (GNUInstallDirs' DOCDIR would take the
# project's, Nimbrel).
install(FILES ${help_pages} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/nimbrel/help)

set(CPACK_PACKAGE_NAME nimbrel)
set(CPACK_PACKAGE_VENDOR "Nimbrel")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "trace eraser for a Windows system kept in a folder")
set(CPACK_PACKAGE_DESCRIPTION
    "Nimbrel erases what using a computer leaves behind: browser history, cache, cookies, typed
URLs, recent-document and run lists, temporary files, the Recycle Bin and the clipboard. It
overwrites files 1, 7 or 20 times before deleting them and spares what the user chooses to keep.
It acts on a Windows system kept in a machine folder or a Wine prefix, from a window or headless
(nimbrel --clean).")
set(CPACK_PACKAGE_CONTACT "Nimbrel developers <support@nimbrel.invalid>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CPACK_PACKAGE_CONTACT})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT) # nimbrel_VERSION_ARCH.deb
# The shared libraries the program links (Qt 6, xcb, the C++ runtime) give the dependencies, read
# off the binary by dpkg-shlibdeps (dpkg-dev); the window also needs Qt's platform plugins, which
# are loaded at run time and so not among them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
