# Installs the panel library as a CMake package, so that a host does find_package(LumKnowledge) (Qt 5) or
# find_package(LumKnowledgeQt6) (Qt 6) and links LumKnowledge::lumknowledge. The run-time Resources tree is
# installed by resources/CMakeLists.txt.
include(CMakePackageConfigHelpers)

set(LUM_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/${LUM_PACKAGE_NAME})

# Windows puts the DLL (RUNTIME) beside the host's executable and its import library (ARCHIVE) in lib/.
install(TARGETS lumknowledge EXPORT LumKnowledgeTargets
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
)
if(MSVC)
    install(FILES $<TARGET_PDB_FILE:lumknowledge> DESTINATION ${CMAKE_INSTALL_BINDIR} OPTIONAL)
endif()

# Only what a host includes; every header below src/ stays internal.
install(FILES
    ${PROJECT_SOURCE_DIR}/include/lumknowledge.h
    ${PROJECT_SOURCE_DIR}/include/lumknowledge_export.h
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/lumknowledge
)

install(EXPORT LumKnowledgeTargets
    NAMESPACE LumKnowledge::
    FILE ${LUM_PACKAGE_NAME}Targets.cmake
    DESTINATION ${LUM_INSTALL_CMAKEDIR}
)

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/LumKnowledgeConfig.cmake.in
    ${CMAKE_CURRENT_BINARY_DIR}/${LUM_PACKAGE_NAME}Config.cmake
    INSTALL_DESTINATION ${LUM_INSTALL_CMAKEDIR}
)
# One ABI per major version: the SOVERSION is the major version too.
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/${LUM_PACKAGE_NAME}ConfigVersion.cmake
    VERSION ${PROJECT_VERSION}
    COMPATIBILITY SameMajorVersion
)
install(FILES
    ${CMAKE_CURRENT_BINARY_DIR}/${LUM_PACKAGE_NAME}Config.cmake
    ${CMAKE_CURRENT_BINARY_DIR}/${LUM_PACKAGE_NAME}ConfigVersion.cmake
    DESTINATION ${LUM_INSTALL_CMAKEDIR}
)
