# The package for qmake hosts: <libdir>/qmake/<library>.pri, written from what this build knows (its Qt major
# version, architecture, library name and run-time DLLs), and the feature file features/lumknowledge.prf beside
# it, which is the same for both Qt builds so that they can share one prefix. Included by LumInstall.cmake after
# LUM_RUNTIME_DLL_NAMES is known.
set(LUM_INSTALL_QMAKEDIR ${CMAKE_INSTALL_LIBDIR}/qmake)
set(LUM_QMAKE_PRI_NAME ${LUM_LIBRARY_NAME}.pri)
file(RELATIVE_PATH LUM_QMAKE_PREFIX_FROM_PRI "/prefix/${LUM_INSTALL_QMAKEDIR}" "/prefix")

# The Windows kits' names, one per kind (scripts/package-windows.sh names the zip after LUM_WINDOWS_KIT_NAME).
if(WIN32)
    if(CMAKE_SIZEOF_VOID_P EQUAL 8)
        set(LUM_WINDOWS_BITS 64)
    else()
        set(LUM_WINDOWS_BITS 32)
    endif()
    set(LUM_WINDOWS_KIT_NAME_QT5_X86_64 lumknowledge-${PROJECT_VERSION}-win64)
    set(LUM_WINDOWS_KIT_NAME_QT5_I686 lumknowledge-${PROJECT_VERSION}-win32)
    set(LUM_WINDOWS_KIT_NAME_QT6_X86_64 lumknowledge-qt6-${PROJECT_VERSION}-win64)
    if(LUM_QT_MAJOR_VERSION EQUAL 6)
        set(lum_kit_name lumknowledge-qt6-${PROJECT_VERSION}-win${LUM_WINDOWS_BITS})
    else()
        set(lum_kit_name lumknowledge-${PROJECT_VERSION}-win${LUM_WINDOWS_BITS})
    endif()
    set(LUM_WINDOWS_KIT_NAME ${lum_kit_name} CACHE INTERNAL "The name of this build's Windows kit (its zip, its folder)")
endif()

# qmake's QT_ARCH of this build's target.
if(WIN32)
    if(CMAKE_SIZEOF_VOID_P EQUAL 8)
        set(LUM_QMAKE_ARCH x86_64)
    else()
        set(LUM_QMAKE_ARCH i386)
    endif()
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
    set(LUM_QMAKE_ARCH x86_64)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^i[3-6]86$")
    set(LUM_QMAKE_ARCH i386)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
    set(LUM_QMAKE_ARCH arm64)
else()
    set(LUM_QMAKE_ARCH ${CMAKE_SYSTEM_PROCESSOR})
endif()

# The builds a refused project should take instead, by its Qt major version and QT_ARCH.
if(WIN32)
    set(LUM_QMAKE_KIT_NAME ${LUM_WINDOWS_KIT_NAME})
    # Qt's own MinGW kits: Qt 6's are 64-bit only.
    if(LUM_QT_MAJOR_VERSION EQUAL 5)
        set(lum_qt_mingw_kits "mingw*_64 or mingw*_32")
    else()
        set(lum_qt_mingw_kits "mingw*_64")
    endif()
    set(LUM_QMAKE_KIT_TEXT "MinGW, Windows ${LUM_WINDOWS_BITS}-bit")
    set(LUM_QMAKE_KIT_TABLE
        "_lum_take.5.x86_64 = ${LUM_WINDOWS_KIT_NAME_QT5_X86_64}.zip\n"
        "_lum_take.5.i386 = ${LUM_WINDOWS_KIT_NAME_QT5_I686}.zip\n"
        "_lum_take.6.x86_64 = ${LUM_WINDOWS_KIT_NAME_QT6_X86_64}.zip")
    string(CONCAT LUM_QMAKE_PLATFORM_REFUSAL
        "!win32|!mingw: \\\n    error(\"LumKnowledge: $$LUMKNOWLEDGE_KIT is the panel for MinGW Qt on Windows, but this "
        "project's qmake platform is $$basename(QMAKESPEC): only a MinGW platform (win32-g++) has the panel's C++ ABI; take a "
        "MinGW Qt ${LUM_QT_MAJOR_VERSION} (${lum_qt_mingw_kits}) and the panel's kit for it\")")
    set(LUM_QMAKE_LINK_FILE ${CMAKE_IMPORT_LIBRARY_PREFIX}${LUM_LIBRARY_NAME}${CMAKE_IMPORT_LIBRARY_SUFFIX})
    set(LUM_QMAKE_RPATH "")
    set(LUM_QMAKE_DEPLOY_FILES ${LUM_LIBRARY_NAME}.dll ${LUM_RUNTIME_DLL_NAMES})
else()
    set(LUM_QMAKE_KIT_NAME "${LUM_LIBRARY_NAME} ${PROJECT_VERSION}")
    set(LUM_QMAKE_KIT_TEXT "${CMAKE_SYSTEM_NAME} ${LUM_QMAKE_ARCH}")
    set(LUM_QMAKE_KIT_TABLE
        "_lum_take.5.${LUM_QMAKE_ARCH} = \"the build for Qt 5, ${LUM_INSTALL_QMAKEDIR}/lumknowledge.pri\"\n"
        "_lum_take.6.${LUM_QMAKE_ARCH} = \"the build for Qt 6, ${LUM_INSTALL_QMAKEDIR}/lumknowledge-qt6.pri\"")
    string(CONCAT LUM_QMAKE_PLATFORM_REFUSAL
        "win32|!unix: error(\"LumKnowledge: $$LUMKNOWLEDGE_KIT is the panel for ${CMAKE_SYSTEM_NAME}, but this "
        "project's qmake platform is $$basename(QMAKESPEC); take the panel's kit for the project's system\")")
    set(LUM_QMAKE_LINK_FILE ${CMAKE_SHARED_LIBRARY_PREFIX}${LUM_LIBRARY_NAME}${CMAKE_SHARED_LIBRARY_SUFFIX})
    # The library is found where it is installed; the host installs only the Resources tree beside itself.
    set(LUM_QMAKE_RPATH "QMAKE_RPATHDIR += $$LUMKNOWLEDGE_LIBDIR")
    set(LUM_QMAKE_DEPLOY_FILES "")
endif()
string(CONCAT LUM_QMAKE_KIT_TABLE ${LUM_QMAKE_KIT_TABLE})
list(JOIN LUM_QMAKE_DEPLOY_FILES " " LUM_QMAKE_DEPLOY_FILES)

configure_file(${CMAKE_CURRENT_LIST_DIR}/lumknowledge.pri.in ${CMAKE_CURRENT_BINARY_DIR}/${LUM_QMAKE_PRI_NAME} @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${LUM_QMAKE_PRI_NAME} DESTINATION ${LUM_INSTALL_QMAKEDIR})
install(FILES ${CMAKE_CURRENT_LIST_DIR}/lumknowledge.prf DESTINATION ${LUM_INSTALL_QMAKEDIR}/features)
