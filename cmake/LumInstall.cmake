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
# The split debug information is its own component, so that the release tree stays without it:
# cmake --install BUILD --component debug puts <dll>.debug beside the DLL for the debug zip.
if(LUM_SPLIT_DEBUG_INFO)
    install(FILES $<TARGET_FILE:lumknowledge>.debug DESTINATION ${CMAKE_INSTALL_BINDIR}
        COMPONENT debug EXCLUDE_FROM_ALL)
endif()

# A MinGW Qt host has no libcurl of its own: the panel's libcurl DLL (under the panel's own name, see
# LumPrivateCurl.cmake), and every DLL of the SDK's directory that it imports in turn (the 32-bit one imports
# libgcc_s_dw2-1.dll), are installed beside the panel's DLL, and the package names them so that a host can
# deploy them.
set(LUM_RUNTIME_DLLS)
if(WIN32)
    if(NOT CMAKE_OBJDUMP)
        message(FATAL_ERROR "CMAKE_OBJDUMP is not set: it reads which DLLs libcurl imports")
    endif()
    get_filename_component(lum_runtime_dir "${LUM_CURL_DLL}" DIRECTORY)
    set(lum_pending "${LUM_PRIVATE_CURL_DLL}")
    while(lum_pending)
        list(POP_FRONT lum_pending lum_dll)
        list(APPEND LUM_RUNTIME_DLLS "${lum_dll}")
        execute_process(COMMAND ${CMAKE_OBJDUMP} -p "${lum_dll}" OUTPUT_VARIABLE lum_dump RESULT_VARIABLE lum_result)
        if(NOT lum_result EQUAL 0)
            message(FATAL_ERROR "${CMAKE_OBJDUMP} -p ${lum_dll} failed")
        endif()
        string(REGEX MATCHALL "DLL Name: [^\n]+" lum_imports "${lum_dump}")
        foreach(lum_import IN LISTS lum_imports)
            string(REGEX REPLACE "^DLL Name: *" "" lum_import "${lum_import}")
            string(STRIP "${lum_import}" lum_import)
            set(lum_candidate "${lum_runtime_dir}/${lum_import}")
            if(EXISTS "${lum_candidate}" AND NOT lum_candidate IN_LIST LUM_RUNTIME_DLLS
               AND NOT lum_candidate IN_LIST lum_pending)
                list(APPEND lum_pending "${lum_candidate}")
            endif()
        endforeach()
    endwhile()
    install(FILES ${LUM_RUNTIME_DLLS} DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
set(LUM_RUNTIME_DLL_NAMES)
foreach(lum_dll IN LISTS LUM_RUNTIME_DLLS)
    get_filename_component(lum_name "${lum_dll}" NAME)
    list(APPEND LUM_RUNTIME_DLL_NAMES "${lum_name}")
endforeach()

include(${CMAKE_CURRENT_LIST_DIR}/LumQmake.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/LumPkgConfig.cmake)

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

set(LUM_INSTALL_RESOURCESDIR ${CMAKE_INSTALL_BINDIR}/Resources)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/LumKnowledgeConfig.cmake.in
    ${CMAKE_CURRENT_BINARY_DIR}/${LUM_PACKAGE_NAME}Config.cmake
    INSTALL_DESTINATION ${LUM_INSTALL_CMAKEDIR}
    PATH_VARS CMAKE_INSTALL_BINDIR LUM_INSTALL_RESOURCESDIR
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
