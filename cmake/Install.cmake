# SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
# SPDX-License-Identifier: GPL-3.0-or-later

# make install and the Debian package (debian/): the program, its menu entry, icons, AppStream
# metainfo and manual page.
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

# The manual page as the source has it: Debian's tools compress it in the package.
configure_file(data/kverlin.1 ${CMAKE_BINARY_DIR}/data/kverlin.1 @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/data/kverlin.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The benchmark, off the PATH: the package's own tests run it against the installed program's code.
install(TARGETS kverlin-bench RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/kverlin)
