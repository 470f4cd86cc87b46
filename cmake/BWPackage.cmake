# The Debian package of the application: what `cmake --install` puts under the prefix (the binary, the desktop
# entry, the icon and the AppStream metadata), under /usr. Made in a Release build folder with `cpack -G DEB`.
#
# Its dependencies are the packages that hold the libraries the binary links (found by dpkg-shlibdeps, from the
# package dpkg-dev) and, listed here, the packages of what it loads or starts at run time without linking it.
# Build and test tools are none of them.
if(BW_SHARED_LIBRARIES)
  # The components would be libraries of their own that nothing installs.
  message(STATUS "No Debian package: the components are shared libraries (BW_SHARED_LIBRARIES)")
  return()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME brackenwright)
set(CPACK_PACKAGE_VENDOR Brackenwright)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# The synopsis, under 80 characters.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Research apps against their goals and turn what users say into design briefs")
# The long description in lines of at most 80 characters, as dpkg and apt show it.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "For an independent maker who runs a portfolio of apps: for each product it"
  "gathers what stores, reviews, competitors and the web say, hands that with the"
  "product's goal to the maker's own AI connections (API keys or local"
  "coding-agent tools), and turns the ranked recommendations into decisions,"
  "versioned design briefs and handoffs to coding agents. Everything is local:"
  "one SQLite database, a folder of images, secrets in the desktop's keyring.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
if(BW_SUPPORT_ADDRESS)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Brackenwright <${BW_SUPPORT_ADDRESS}>")
else()
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Brackenwright")
endif()
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded or started at run time: WebP and the other image formats beyond Qt's own, the desktop portal's file
# choosers, the browser of page capture, and the desktop's mail composer, opener and default-application query.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "qt6-image-formats-plugins, qt6-xdgdesktopportal-platformtheme, chromium, xdg-utils")
include(CPack)
