# The Debian package of the application: what `cmake --install` puts under the prefix (the binary, its manual
# page, the desktop entry, the icons and the AppStream metadata) and the package's copyright, changelog and lintian
# overrides, under /usr. Made in a Release build folder with `cpack -G DEB`.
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
# The maintainer's contact: the support address when the build names one (BW_SUPPORT_ADDRESS), else a placeholder
# in the reserved example domain, so the field is always a name with an address.
set(BW_PACKAGE_MAINTAINER_ADDRESS "support@brackenwright.example.org" CACHE STRING
    "Address of the package's maintainer when BW_SUPPORT_ADDRESS names none")
if(BW_SUPPORT_ADDRESS)
  set(bw_maintainer_address "${BW_SUPPORT_ADDRESS}")
else()
  set(bw_maintainer_address "${BW_PACKAGE_MAINTAINER_ADDRESS}")
endif()
if(NOT bw_maintainer_address MATCHES "^[A-Za-z0-9._%+-]+@[A-Za-z0-9-]+(\\.[A-Za-z0-9-]+)+$")
  message(FATAL_ERROR "The package's maintainer address is not an e-mail address: ${bw_maintainer_address}")
endif()
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Brackenwright <${bw_maintainer_address}>")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Besides the libraries it links, weighed by what the application does without each:
# - Depends: certificate authorities (every https request checks its server against them), the image formats
#   beyond Qt's own (WebP and others of outside pictures), and xdg-utils (links, folders and mail drafts open
#   through it).
# - Recommends: Chromium and its sandbox for page capture, which alone needs them and says what to install when
#   Chromium is missing; a Secret Service provider, without which no key can be saved (saving one says the keyring is not
#   available); and
#   the desktop portal's file choosers, without which Qt's own choosers show.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "ca-certificates, qt6-image-formats-plugins, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "chromium, chromium-sandbox, gnome-keyring | keepassxc, qt6-xdgdesktopportal-platformtheme")

# What Debian asks of every package beside the program: the copyright of what the binary carries, the changelog
# of this release, and the overrides of lintian's remarks that do not apply, each with its reason.
include(GNUInstallDirs)
set(bw_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/${CPACK_PACKAGE_NAME})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION ${bw_doc_dir})
execute_process(COMMAND date -u -R -d "${BW_RELEASE_DATE} 00:00:00" OUTPUT_VARIABLE bw_release_moment
  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/changelog.Debian CONTENT
"${CPACK_PACKAGE_NAME} (${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}) unstable; urgency=medium

  * Release ${PROJECT_VERSION}.

 -- ${CPACK_DEBIAN_PACKAGE_MAINTAINER}  ${bw_release_moment}
")
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/changelog.Debian.gz
  COMMAND gzip -9 -n -f -k ${PROJECT_BINARY_DIR}/changelog.Debian
  DEPENDS ${PROJECT_BINARY_DIR}/changelog.Debian VERBATIM)
add_custom_target(brackenwright_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/changelog.Debian.gz)
install(FILES ${PROJECT_BINARY_DIR}/changelog.Debian.gz DESTINATION ${bw_doc_dir})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
  RENAME ${CPACK_PACKAGE_NAME})
include(CPack)
