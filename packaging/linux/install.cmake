# What `cmake --install` puts on a Linux system besides the program: the menu entry, the
# hicolor icons at their sizes and the AppStream description, named by the identifier.
include(GNUInstallDirs)
file(READ ${CMAKE_SOURCE_DIR}/config/package.json _package)
file(READ ${CMAKE_SOURCE_DIR}/config/app.json _app)
string(JSON TOVARIN_PRODUCT_NAME GET "${_app}" productName)
string(JSON TOVARIN_IDENTIFIER GET "${_app}" identifier)
string(JSON TOVARIN_DESCRIPTION GET "${_package}" description)
string(JSON TOVARIN_AUTHORS GET "${_package}" authors)
set(_out ${CMAKE_BINARY_DIR}/packaging)
# The menu entry's Exec is the program's absolute path, known only when installing: it
# stays a placeholder here and install_desktop_entry.cmake fills it in.
set(TOVARIN_EXEC "@TOVARIN_EXEC@")
configure_file(${CMAKE_CURRENT_LIST_DIR}/com.dravenko.tovarin.widget.desktop.in
               ${_out}/${TOVARIN_IDENTIFIER}.desktop.in @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/com.dravenko.tovarin.widget.metainfo.xml.in
               ${_out}/${TOVARIN_IDENTIFIER}.metainfo.xml @ONLY)

install(TARGETS tovarin-widget RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(CODE "set(TOVARIN_DESKTOP_TEMPLATE \"${_out}/${TOVARIN_IDENTIFIER}.desktop.in\")
set(TOVARIN_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
set(TOVARIN_APPLICATIONS_DIR \"${CMAKE_INSTALL_DATADIR}/applications\")
include(\"${CMAKE_CURRENT_LIST_DIR}/install_desktop_entry.cmake\")")
install(FILES ${_out}/${TOVARIN_IDENTIFIER}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(_icon "32x32.png;32x32" "128x128.png;128x128" "128x128@2x.png;256x256" "icon.png;512x512")
  list(GET _icon 0 _file)
  list(GET _icon 1 _size)
  install(FILES ${CMAKE_SOURCE_DIR}/icons/${_file} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_size}/apps
          RENAME ${TOVARIN_IDENTIFIER}.png)
endforeach()
