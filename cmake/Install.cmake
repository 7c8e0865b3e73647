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

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kverlin)
set(CPACK_PACKAGE_VENDOR Brenlow)
set(CPACK_PACKAGE_CONTACT "Brenlow <brenlow@brenlow.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Put the lines of a text file into alphabetical order")
set(CPACK_PACKAGE_DESCRIPTION "Kverlin is a one-window program that sorts the lines of a text file: load\na file into the left list, copy its lines into the right list in alphabetical\norder, and save them as a new file with CR LF after every line.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://brenlow.example.org/)
# dpkg-shlibdeps names the Qt 6, ICU and TBB libraries the program links, at the versions built against.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window's font: the captions are measured for Liberation Sans. Native Wayland, and Qt's own
# texts in the user's language.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation2, qt6-wayland, qt6-translations-l10n")
include(CPack)
