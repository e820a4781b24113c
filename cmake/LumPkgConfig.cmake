# lumknowledge.pc (Qt 5) or lumknowledge-qt6.pc (Qt 6) for hosts that build with pkg-config, named as the library
# so that both builds share one prefix. Relocatable: the prefix is found from the file's own directory.
if(WIN32)
    return()
endif()
set(LUM_INSTALL_PKGCONFIGDIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH LUM_PC_PREFIX_FROM_PC "/prefix/${LUM_INSTALL_PKGCONFIGDIR}" "/prefix")
string(REGEX REPLACE "/$" "" LUM_PC_PREFIX_FROM_PC "${LUM_PC_PREFIX_FROM_PC}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/lumknowledge.pc.in ${CMAKE_CURRENT_BINARY_DIR}/${LUM_LIBRARY_NAME}.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${LUM_LIBRARY_NAME}.pc DESTINATION ${LUM_INSTALL_PKGCONFIGDIR})
