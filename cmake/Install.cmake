# "cmake --install BUILD --prefix P": the game and its player-facing tools into P/bin, the data
# set into P/share/skorvan, the desktop entry, icons and software-centre record into P/share.
# CMake writes what it installed to BUILD/install_manifest.txt, which is the list to remove.
if(SK_FUZZ OR NOT TARGET skorvan-data)
  return()
endif()

set(SK_INSTALLED_PROGRAMS skorvan-sim skorvan-teach skorvan-bench skorvan-data skorvan-pack)
if(TARGET skorvan)
  list(PREPEND SK_INSTALLED_PROGRAMS skorvan)
endif()
install(TARGETS ${SK_INSTALLED_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${SK_BIN_DIR}/zzzz.saf DESTINATION ${SK_INSTALL_DATA_DIR})

if(TARGET skorvan)
  install(DIRECTORY ${SK_ICON_DIR}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
  install(FILES ${CMAKE_SOURCE_DIR}/desktop/${SK_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${CMAKE_SOURCE_DIR}/desktop/${SK_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
endif()
