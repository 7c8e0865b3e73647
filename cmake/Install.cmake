# make install and make package: the program, its menu entry, icons and AppStream metainfo,
# and a .deb that depends on Debian's Qt 6 and ICU runtime packages.
include(GNUInstallDirs)

# The installed icons come from the program's own, so the two cannot drift apart.
add_executable(kverlin-icons data/IconFromXpm.cpp)
target_link_libraries(kverlin-icons PRIVATE Qt6::Gui kv_warnings)
set_target_properties(kverlin-icons PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/data)
set(KV_ICON_PNG ${CMAKE_BINARY_DIR}/data/${KV_APP_ID}.png)
set(KV_ICON_SVG ${CMAKE_BINARY_DIR}/data/${KV_APP_ID}.svg)
add_custom_command(OUTPUT ${KV_ICON_PNG} ${KV_ICON_SVG}
  COMMAND QT_QPA_PLATFORM=offscreen $<TARGET_FILE:kverlin-icons>
          ${PROJECT_SOURCE_DIR}/ui/Kverlin.xpm ${KV_ICON_PNG} ${KV_ICON_SVG}
  DEPENDS kverlin-icons ${PROJECT_SOURCE_DIR}/ui/Kverlin.xpm
  COMMENT "Icons from ui/Kverlin.xpm")
add_custom_target(kverlin-icon-files ALL DEPENDS ${KV_ICON_PNG} ${KV_ICON_SVG})

install(TARGETS kverlin RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES data/${KV_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES data/${KV_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${KV_ICON_PNG} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/32x32/apps)
install(FILES ${KV_ICON_SVG} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# The validators, where they are installed (make installs them for make test).
find_program(KV_DESKTOP_FILE_VALIDATE desktop-file-validate)
find_program(KV_APPSTREAMCLI appstreamcli)
if(KV_DESKTOP_FILE_VALIDATE)
  add_test(NAME desktop_entry_valid COMMAND ${KV_DESKTOP_FILE_VALIDATE} ${PROJECT_SOURCE_DIR}/data/${KV_APP_ID}.desktop)
  # The validator warns on standard output and still exits 0.
  set_tests_properties(desktop_entry_valid PROPERTIES FAIL_REGULAR_EXPRESSION "error|warning")
endif()
if(KV_APPSTREAMCLI)
  add_test(NAME metainfo_valid COMMAND ${KV_APPSTREAMCLI} validate --no-net ${PROJECT_SOURCE_DIR}/data/${KV_APP_ID}.metainfo.xml)
endif()

# The package's version says which release it was built on, as Debian's local builds and
# backports do: 1.0-1~deb12 sorts below 1.0-1~deb13, and both below a plain 1.0-1, so an
# upgrade of the system to the next release takes the package built for it.
file(STRINGS /etc/os-release KV_OS_RELEASE REGEX "^(ID|VERSION_ID|VERSION_CODENAME|PRETTY_NAME)=")
foreach(line IN LISTS KV_OS_RELEASE)
  string(REGEX MATCH "^([A-Z_]+)=\"?([^\"]*)\"?$" _ "${line}")
  set(KV_OS_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
endforeach()
if(KV_OS_ID STREQUAL "debian" AND KV_OS_VERSION_ID)
  set(KV_DEB_RELEASE_TAG "deb${KV_OS_VERSION_ID}")
else()
  string(REGEX REPLACE "[^a-z0-9.+]" "" KV_DEB_RELEASE_TAG "${KV_OS_ID}${KV_OS_VERSION_ID}")
endif()
set(KV_OS_NAME "${KV_OS_PRETTY_NAME}")
set(KV_DEB_DISTRIBUTION "${KV_OS_VERSION_CODENAME}")
if(NOT KV_DEB_DISTRIBUTION)
  set(KV_DEB_DISTRIBUTION UNRELEASED)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kverlin)
set(CPACK_PACKAGE_VENDOR Brenlow)
set(CPACK_PACKAGE_CONTACT "Brenlow <brenlow@brenlow.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Put the lines of a text file into alphabetical order")
set(CPACK_PACKAGE_DESCRIPTION "Kverlin is a one-window program that sorts the lines of a text file: load\na file into the left list, copy its lines into the right list in alphabetical\norder, and save them as a new file with CR LF after every line.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE "1~${KV_DEB_RELEASE_TAG}")
set(KV_DEB_VERSION "${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://brenlow.example.org/)
# dpkg-shlibdeps names the Qt 6, ICU, TBB and GLib libraries the program links, at the versions built against.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window's font: the captions are measured for Liberation Sans. Qt's own texts (dialogs,
# boxes, the status bar) ask fontconfig for "sans-serif", which Liberation alone answers with
# its monospaced face; DejaVu gives them a proportional one. Native Wayland, and Qt's own
# texts in the user's language. Liberation 2 is fonts-liberation2 on Debian 12 and
# fonts-liberation from Debian 13 on.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "fonts-liberation (>= 1:2.1) | fonts-liberation2, fonts-dejavu-core, qt6-wayland, qt6-translations-l10n")

# What Debian asks of every package: its copyright in the machine-readable format, a
# changelog and a manual page, the last two compressed as Debian compresses them. The
# format's address is read from dpkg's own copyright file rather than written here.
set(KV_COPYRIGHT_FORMAT "")
if(EXISTS /usr/share/doc/dpkg/copyright)
  file(STRINGS /usr/share/doc/dpkg/copyright KV_COPYRIGHT_FORMAT REGEX "^Format: " LIMIT_COUNT 1)
  string(REGEX REPLACE "^Format: *" "" KV_COPYRIGHT_FORMAT "${KV_COPYRIGHT_FORMAT}")
endif()
string(TIMESTAMP KV_DEB_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(KV_DOC_DIR ${CMAKE_BINARY_DIR}/data/doc)
configure_file(data/debian/copyright.in ${KV_DOC_DIR}/copyright @ONLY)
configure_file(data/debian/changelog.in ${KV_DOC_DIR}/changelog.Debian @ONLY)
configure_file(data/kverlin.1 ${KV_DOC_DIR}/kverlin.1 @ONLY)
add_custom_command(OUTPUT ${KV_DOC_DIR}/changelog.Debian.gz ${KV_DOC_DIR}/kverlin.1.gz
  COMMAND gzip -9nkf ${KV_DOC_DIR}/changelog.Debian ${KV_DOC_DIR}/kverlin.1
  DEPENDS ${KV_DOC_DIR}/changelog.Debian ${KV_DOC_DIR}/kverlin.1)
add_custom_target(kverlin-doc-files ALL DEPENDS ${KV_DOC_DIR}/changelog.Debian.gz ${KV_DOC_DIR}/kverlin.1.gz)
install(FILES ${KV_DOC_DIR}/copyright ${KV_DOC_DIR}/changelog.Debian.gz
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kverlin)
install(FILES ${KV_DOC_DIR}/kverlin.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
include(CPack)
