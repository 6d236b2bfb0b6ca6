# What `cmake --install` puts under CMAKE_INSTALL_PREFIX, and nothing else: the
# program, its five shared libraries in a folder of their own, the desktop entry
# and the program's icon in the hicolor theme.
if(NOT TARGET quillary)
    return()
endif()

include(GNUInstallDirs)

set(QUILLARY_LIBRARIES zeta-std zeta-qt4-core zeta-qt4-database zeta-qt4-models zeta-qt4-widgets)
# The libraries are the program's own, so they stay out of the shared library folder.
set(QUILLARY_INSTALL_LIBDIR ${CMAKE_INSTALL_LIBDIR}/quillary)
set(QUILLARY_ICON_DIR ${CMAKE_INSTALL_DATADIR}/icons/hicolor/32x32/apps)

# Relative to the file that loads them, so a copy installed under any prefix
# finds its own libraries (each library finds its siblings beside itself).
file(RELATIVE_PATH quillary_libraries_from_program
     ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR}/quillary)
set_target_properties(quillary PROPERTIES INSTALL_RPATH "$ORIGIN/${quillary_libraries_from_program}")
set_target_properties(${QUILLARY_LIBRARIES} PROPERTIES INSTALL_RPATH "$ORIGIN")

install(TARGETS quillary RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS ${QUILLARY_LIBRARIES} LIBRARY DESTINATION ${QUILLARY_INSTALL_LIBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/app/quillary.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/app/resources/icons/quillary.png DESTINATION ${QUILLARY_ICON_DIR})
