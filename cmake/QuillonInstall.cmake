# cmake --install build --prefix <dir>: the application and the reference
# server, with what a desktop needs to list and show the application.
include(GNUInstallDirs)

install(TARGETS quillon RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET quillon-server)
  install(TARGETS quillon-server RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# The desktop entry's name is the application's id (QGuiApplication::desktopFileName).
install(FILES ${PROJECT_SOURCE_DIR}/assets/org.quillon.quillon.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/assets/org.quillon.quillon.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${PROJECT_SOURCE_DIR}/assets/icons/quillon.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# What the program reads at run time: the interface fonts and the login logo
# (Theme::assetPath looks in ../share/quillon/assets beside the program).
install(DIRECTORY ${PROJECT_SOURCE_DIR}/assets/fonts
        DESTINATION ${CMAKE_INSTALL_DATADIR}/quillon/assets)
install(FILES ${PROJECT_SOURCE_DIR}/assets/logo.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/quillon/assets)
