# cmake --install build --prefix <dir>: the application and the reference
# server, with what a desktop needs to list and show the application.
include(GNUInstallDirs)

install(TARGETS quillon RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT quillon)
if(TARGET quillon-server)
  install(TARGETS quillon-server RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT quillon-server)
  # Only in the package: a plain install into a prefix leaves the system's
  # service folder alone.
  install(FILES ${PROJECT_SOURCE_DIR}/deploy/quillon-server.service
          DESTINATION /lib/systemd/system COMPONENT quillon-server EXCLUDE_FROM_ALL)
  install(FILES ${PROJECT_SOURCE_DIR}/config/quillon.example.ini
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quillon-server COMPONENT quillon-server EXCLUDE_FROM_ALL)
endif()

# Every setting explained, for whoever writes ~/.config/quillon/quillon.ini.
install(FILES ${PROJECT_SOURCE_DIR}/config/quillon.example.ini
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quillon COMPONENT quillon EXCLUDE_FROM_ALL)

# The desktop entry's name is the application's id (QGuiApplication::desktopFileName).
install(FILES ${PROJECT_SOURCE_DIR}/assets/org.quillon.quillon.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT quillon)
install(FILES ${PROJECT_SOURCE_DIR}/assets/org.quillon.quillon.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT quillon)
install(FILES ${PROJECT_SOURCE_DIR}/assets/icons/quillon.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT quillon)

# What the program reads at run time: the interface fonts and the login logo
# (Theme::assetPath looks in ../share/quillon/assets beside the program).
install(DIRECTORY ${PROJECT_SOURCE_DIR}/assets/fonts
        DESTINATION ${CMAKE_INSTALL_DATADIR}/quillon/assets COMPONENT quillon)
install(FILES ${PROJECT_SOURCE_DIR}/assets/logo.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/quillon/assets COMPONENT quillon)
