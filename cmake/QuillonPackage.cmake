# cpack -G DEB (scripts/package): two Debian packages from this tree,
# quillon (the application with its desktop entry, metainfo and icon) and
# quillon-server (the reference sync server with its systemd unit). Their
# library dependencies come from the binaries (dpkg-shlibdeps); what the
# programs load at run time without linking it is named here.
set(QUILLON_DEB_RELEASE 1)
set(QUILLON_DEB_MAINTAINER "Quillon developers <developers@quillon.invalid>")

# Each package carries its copyright and a changelog, as Debian policy asks.
configure_file(${PROJECT_SOURCE_DIR}/deploy/debian/changelog.in ${PROJECT_BINARY_DIR}/deb/changelog.Debian @ONLY)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/deb/changelog.Debian.gz
  COMMAND gzip -9nf -k changelog.Debian
  DEPENDS ${PROJECT_BINARY_DIR}/deb/changelog.Debian
  WORKING_DIRECTORY ${PROJECT_BINARY_DIR}/deb)
add_custom_target(deb_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/deb/changelog.Debian.gz)
foreach(component quillon quillon-server)
  install(FILES ${PROJECT_SOURCE_DIR}/deploy/debian/copyright ${PROJECT_BINARY_DIR}/deb/changelog.Debian.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${component} COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillon)
set(CPACK_PACKAGE_VENDOR "Quillon")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING IGNORE)
set(CPACK_COMPONENTS_ALL quillon)
if(TARGET quillon-server)
  list(APPEND CPACK_COMPONENTS_ALL quillon-server)
endif()

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${QUILLON_DEB_RELEASE})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${QUILLON_DEB_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_QUILLON_PACKAGE_NAME quillon)
set(CPACK_DEBIAN_QUILLON_PACKAGE_SECTION misc)
# QtMultimedia's GStreamer back end crashes without the base and good plugins.
set(CPACK_DEBIAN_QUILLON_PACKAGE_DEPENDS
    "gstreamer1.0-plugins-base, gstreamer1.0-plugins-good")
# A Secret Service keeps the sign-in; xdg-utils opens files and mail.
set(CPACK_DEBIAN_QUILLON_PACKAGE_RECOMMENDS "gnome-keyring | kwalletmanager, xdg-utils")
set(CPACK_COMPONENT_QUILLON_DESCRIPTION
"workplace health-and-safety records for small businesses
Quillon keeps the records that a small business must keep on workplace
health and safety: toolbox meetings, site checks, job safety analyses with
risk ratings, method statements, drills, injury reports and investigations,
employees, inductions, training and safety items, and the registers built
from them. It works offline against a local store that synchronises with the
business account's server, and exports submissions and registers as PDF.")

set(CPACK_DEBIAN_QUILLON-SERVER_PACKAGE_NAME quillon-server)
set(CPACK_DEBIAN_QUILLON-SERVER_PACKAGE_SECTION net)
set(CPACK_COMPONENT_QUILLON-SERVER_DESCRIPTION
"sync server for Quillon health-and-safety records
The server that Quillon synchronises with: business accounts, sync by
database version, uploaded files, sharing codes and HTML-to-PDF conversion,
on one SQLite database. A systemd unit runs it on 127.0.0.1:8443 once
/etc/quillon-server/quillon.ini names its keys.")

include(CPack)
