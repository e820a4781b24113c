# Driver of the package_consumer test (cmake -P): install the build, build the consumer against the installed
# package, run it. Every step's failure stops the test with the step's own output.
foreach(variable LUM_BUILD_DIR LUM_CONFIG LUM_LIBRARY_FILE LUM_GENERATOR LUM_INSTALL_LIBDIR LUM_INSTALL_BINDIR
                 LUM_INSTALL_INCLUDEDIR LUM_PACKAGE_NAME LUM_OTHER_QT_PACKAGE LUM_OTHER_PACKAGE_NAME
                 LUM_CONSUMER_SOURCE_DIR LUM_WORK_DIR)
    if("${${variable}}" STREQUAL "")
        message(FATAL_ERROR "check_package.cmake needs -D${variable}=...")
    endif()
endforeach()

# CTest does not build; a test run before the build would otherwise install stale or missing files.
if(NOT EXISTS "${LUM_LIBRARY_FILE}")
    message(FATAL_ERROR "${LUM_LIBRARY_FILE} does not exist: build the project before running this test")
endif()

set(prefix "${LUM_WORK_DIR}/prefix")
set(consumer_build "${LUM_WORK_DIR}/consumer-build")
set(other_qt_build "${LUM_WORK_DIR}/other-qt-consumer-build")
file(REMOVE_RECURSE "${LUM_WORK_DIR}")
file(MAKE_DIRECTORY "${LUM_WORK_DIR}")

function(run_step name)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "${name} failed (${result}):\n${output}")
    endif()
    message(STATUS "${name}: ok")
endfunction()

run_step("install" ${CMAKE_COMMAND} --install "${LUM_BUILD_DIR}" --prefix "${prefix}" --config "${LUM_CONFIG}")

# A host includes exactly the public headers; nothing from src/ may be installed.
set(header_dir "${prefix}/${LUM_INSTALL_INCLUDEDIR}/lumknowledge")
file(GLOB installed_headers RELATIVE "${header_dir}" "${header_dir}/*")
list(SORT installed_headers)
if(NOT installed_headers STREQUAL "lumknowledge.h;lumknowledge_export.h")
    message(FATAL_ERROR "installed headers are '${installed_headers}', expected lumknowledge.h;lumknowledge_export.h")
endif()
# The library keeps the name of its Qt build (lumknowledge, lumknowledge-qt6), so both can share one prefix.
get_filename_component(library_name "${LUM_LIBRARY_FILE}" NAME)
if(NOT EXISTS "${prefix}/${LUM_INSTALL_LIBDIR}/${library_name}" AND NOT EXISTS "${prefix}/${LUM_INSTALL_BINDIR}/${library_name}")
    message(FATAL_ERROR "${library_name} was not installed in ${LUM_INSTALL_LIBDIR}/ or ${LUM_INSTALL_BINDIR}/")
endif()
# An ELF library exports the factory and the panel class and nothing more (src/lumknowledge.map): no GNU-unique
# symbol, which keeps a library mapped past dlclose(), and none of Qt's or the C++ library's templates.
if(LUM_NM)
    if("${LUM_EXPORTED_SYMBOLS}" STREQUAL "")
        message(FATAL_ERROR "check_package.cmake needs -DLUM_EXPORTED_SYMBOLS=... with -DLUM_NM")
    endif()
    set(installed_library "${prefix}/${LUM_INSTALL_LIBDIR}/${library_name}")
    execute_process(COMMAND "${LUM_NM}" -D --defined-only -C "${installed_library}"
        RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE error)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "${LUM_NM} -D ${installed_library} failed (${result}): ${error}")
    endif()
    string(REPLACE "\n" ";" lines "${output}")
    set(exported "")
    foreach(line IN LISTS lines)
        # "<address> <type> <name>", kept as "<type> <name>".
        if(line MATCHES "^[0-9a-fA-F]+ ([A-Za-z]) (.+)$")
            list(APPEND exported "${CMAKE_MATCH_1} ${CMAKE_MATCH_2}")
        elseif(NOT line STREQUAL "")
            message(FATAL_ERROR "${LUM_NM} gave a line this test cannot read: ${line}")
        endif()
    endforeach()
    list(REMOVE_DUPLICATES exported)
    list(SORT exported)
    file(STRINGS "${LUM_EXPORTED_SYMBOLS}" expected REGEX "^[^#]")
    list(SORT expected)
    set(unique "${exported}")
    list(FILTER unique INCLUDE REGEX "^u ")
    if(unique)
        string(REPLACE ";" "\n  " unique "${unique}")
        message(FATAL_ERROR "${library_name} exports GNU-unique symbols, which keep it mapped past dlclose():\n  ${unique}")
    endif()
    if(NOT exported STREQUAL expected)
        set(unexpected "${exported}")
        list(REMOVE_ITEM unexpected ${expected})
        set(missing "${expected}")
        list(REMOVE_ITEM missing ${exported})
        string(REPLACE ";" "\n  " unexpected "${unexpected}")
        string(REPLACE ";" "\n  " missing "${missing}")
        message(FATAL_ERROR "${library_name} does not export what ${LUM_EXPORTED_SYMBOLS} lists.\n"
            "Exported, not listed:\n  ${unexpected}\nListed, not exported:\n  ${missing}")
    endif()
    message(STATUS "exported symbols: ok")
endif()

# The panel reads its resources beside the host's executable, so they are installed below bin/.
foreach(resource language/lumknowledge_zh.qm language/lumknowledge_en.qm skin/style_k.css skin/images/loading.gif)
    if(NOT EXISTS "${prefix}/${LUM_INSTALL_BINDIR}/Resources/${resource}")
        message(FATAL_ERROR "${LUM_INSTALL_BINDIR}/Resources/${resource} was not installed")
    endif()
endforeach()

# A cross-build's consumer is built with the same toolchain file and finds Qt in the same SDK prefix. The list
# goes through an initial cache file, since a command line would split it.
set(consumer_cache "${LUM_WORK_DIR}/consumer-cache.cmake")
file(WRITE "${consumer_cache}" "set(CMAKE_PREFIX_PATH \"${prefix};${LUM_PREFIX_PATH}\" CACHE STRING \"\")\n")
set(configure_arguments -C "${consumer_cache}" -S "${LUM_CONSUMER_SOURCE_DIR}" -G "${LUM_GENERATOR}"
    -DCMAKE_FIND_PACKAGE_NO_PACKAGE_REGISTRY=ON "-DLUM_PACKAGE=${LUM_PACKAGE_NAME}")
if(LUM_TOOLCHAIN_FILE)
    list(APPEND configure_arguments "-DCMAKE_TOOLCHAIN_FILE=${LUM_TOOLCHAIN_FILE}")
endif()
if(LUM_GENERATOR_PLATFORM)
    list(APPEND configure_arguments -A "${LUM_GENERATOR_PLATFORM}")
endif()
if(LUM_GENERATOR_TOOLSET)
    list(APPEND configure_arguments -T "${LUM_GENERATOR_TOOLSET}")
endif()
if(LUM_CXX_COMPILER)
    list(APPEND configure_arguments "-DCMAKE_CXX_COMPILER=${LUM_CXX_COMPILER}")
endif()
if(LUM_QT_DIR)
    list(APPEND configure_arguments "-D${LUM_QT_PACKAGE}_DIR=${LUM_QT_DIR}")
endif()
list(APPEND configure_arguments "-DCMAKE_BUILD_TYPE=${LUM_CONFIG}")
run_step("configure the consumer" ${CMAKE_COMMAND} ${configure_arguments} -B "${consumer_build}")

# The consumer must have found the package just installed, not another copy.
file(STRINGS "${consumer_build}/CMakeCache.txt" found_dir REGEX "^${LUM_PACKAGE_NAME}_DIR:")
string(REGEX REPLACE "^${LUM_PACKAGE_NAME}_DIR:[A-Z]*=" "" found_dir "${found_dir}")
get_filename_component(found_dir "${found_dir}" REALPATH)
get_filename_component(expected_dir "${prefix}/${LUM_INSTALL_LIBDIR}/cmake/${LUM_PACKAGE_NAME}" REALPATH)
if(NOT found_dir STREQUAL expected_dir)
    message(FATAL_ERROR
        "the consumer found ${LUM_PACKAGE_NAME} in '${found_dir}', not in the installed '${expected_dir}'")
endif()

# A project that has already found the other Qt major version is refused at configure time, with the package it
# needs instead. Only where that Qt is installed too; the consumer says when it is not.
execute_process(COMMAND ${CMAKE_COMMAND} ${configure_arguments} -B "${other_qt_build}"
        "-DLUM_CONSUMER_FIND_QT_FIRST=${LUM_OTHER_QT_PACKAGE}"
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
string(REGEX REPLACE "[ \t\r\n]+" " " flat_output "${output}")
if(result EQUAL 0)
    message(FATAL_ERROR "${LUM_PACKAGE_NAME} accepted a project that had found ${LUM_OTHER_QT_PACKAGE}:\n${output}")
elseif(flat_output MATCHES "LUM_CONSUMER_NO_OTHER_QT")
    message(STATUS "refuse a project of ${LUM_OTHER_QT_PACKAGE}: skipped, ${LUM_OTHER_QT_PACKAGE} is not installed")
elseif(NOT flat_output MATCHES "use find_package\\(${LUM_OTHER_PACKAGE_NAME}\\), the build for Qt")
    message(FATAL_ERROR "the refusal of a ${LUM_OTHER_QT_PACKAGE} project does not name ${LUM_OTHER_PACKAGE_NAME}:\n${output}")
else()
    message(STATUS "refuse a project of ${LUM_OTHER_QT_PACKAGE}: ok")
endif()

run_step("build the consumer" ${CMAKE_COMMAND} --build "${consumer_build}" --config "${LUM_CONFIG}")

# The first request goes to a closed port on this machine and fails at once, without any network.
set(ENV{QT_QPA_PLATFORM} offscreen)
set(ENV{LUM_KNOWLEDGE_BASE_URL} "https://127.0.0.1:9/")
if(WIN32)
    # A DLL is found on PATH: the installed one first, then Qt's.
    set(ENV{PATH} "${prefix}/${LUM_INSTALL_BINDIR};${LUM_QT_DIR}/../../../bin;$ENV{PATH}")
endif()
if(LUM_EMULATOR)
    # Under Wine the same search path is WINEPATH, in Windows' form; Qt's variables pass as WINEQT_*.
    get_filename_component(qt_bin "${LUM_QT_DIR}/../../../bin" ABSOLUTE)
    get_filename_component(qt_plugins "${LUM_QT_DIR}/../../../plugins" ABSOLUTE)
    string(REPLACE "/" "\\" wine_path "Z:${prefix}/${LUM_INSTALL_BINDIR};Z:${qt_bin}")
    string(REPLACE "/" "\\" wine_plugins "Z:${qt_plugins}")
    set(ENV{WINEPATH} "${wine_path}")
    set(ENV{WINEQT_QPA_PLATFORM} offscreen)
    set(ENV{WINEQT_PLUGIN_PATH} "${wine_plugins}")
endif()
run_step("run the consumer" ${LUM_EMULATOR} "${consumer_build}/bin/lumknowledge_consumer${LUM_EXECUTABLE_SUFFIX}")

# qmake and pkg-config hosts of the installed package (Linux): each built against the prefix, run, and for qmake
# installed with make install, which puts the Resources tree beside the installed executable.
if(NOT LUM_QMAKE)
    message(STATUS "qmake hosts: skipped, no qmake of ${LUM_QT_PACKAGE} (a cross-build's are the kit check's)")
    return()
endif()
set(pri "${prefix}/${LUM_INSTALL_LIBDIR}/qmake/${LUM_LIBRARY_NAME}.pri")
set(features "${prefix}/${LUM_INSTALL_LIBDIR}/qmake/features")
foreach(file "${pri}" "${features}/lumknowledge.prf" "${prefix}/${LUM_INSTALL_LIBDIR}/pkgconfig/${LUM_LIBRARY_NAME}.pc")
    if(NOT EXISTS "${file}")
        message(FATAL_ERROR "${file} was not installed")
    endif()
endforeach()
set(ENV{QMAKEFEATURES} "${features}")
foreach(kind pri feature)
    set(build "${LUM_WORK_DIR}/qmake-${kind}")
    set(installed "${LUM_WORK_DIR}/qmake-${kind}-install")
    file(MAKE_DIRECTORY "${build}")
    run_step("qmake host (${kind}): qmake" ${CMAKE_COMMAND} -E chdir "${build}" "${LUM_QMAKE}"
        "${LUM_QMAKE_SOURCE_DIR}/consumer_${kind}.pro" "LUM_PRI=${pri}" "LUM_INSTALL_DIR=${installed}"
        "LUM_HEADER=${prefix}/${LUM_INSTALL_INCLUDEDIR}/lumknowledge/lumknowledge.h")
    run_step("qmake host (${kind}): make" make -C "${build}")
    if(NOT EXISTS "${build}/Resources/skin/style_k.css")
        message(FATAL_ERROR "the qmake host (${kind}) has no Resources beside its executable")
    endif()
    run_step("qmake host (${kind}): run" "${build}/lumknowledge_consumer")
    run_step("qmake host (${kind}): make install" make -C "${build}" install)
    foreach(file lumknowledge_consumer Resources/skin/style_k.css Resources/language/lumknowledge_zh.qm)
        if(NOT EXISTS "${installed}/${file}")
            message(FATAL_ERROR "make install of the qmake host (${kind}) left out ${file}")
        endif()
    endforeach()
    run_step("qmake host (${kind}): run installed" "${installed}/lumknowledge_consumer")
endforeach()

# Told not to deploy, the host still builds against the package, and nothing is copied beside it.
set(build "${LUM_WORK_DIR}/qmake-no-deploy")
file(MAKE_DIRECTORY "${build}")
run_step("qmake host (no deploy): qmake" ${CMAKE_COMMAND} -E chdir "${build}" "${LUM_QMAKE}"
    "${LUM_QMAKE_SOURCE_DIR}/consumer_pri.pro" "LUM_PRI=${pri}" "LUM_INSTALL_DIR=${build}/install"
    "CONFIG+=lumknowledge_no_deploy")
run_step("qmake host (no deploy): make" make -C "${build}")
run_step("qmake host (no deploy): make install" make -C "${build}" install)
if(EXISTS "${build}/Resources" OR EXISTS "${build}/install/Resources" OR NOT EXISTS "${build}/install/lumknowledge_consumer")
    message(FATAL_ERROR "CONFIG += lumknowledge_no_deploy still copied Resources, or the host was not installed")
endif()

# The other Qt's project is refused while qmake reads it, with the build to take instead.
if(LUM_OTHER_QMAKE)
    set(build "${LUM_WORK_DIR}/qmake-other-qt")
    file(MAKE_DIRECTORY "${build}")
    execute_process(COMMAND ${CMAKE_COMMAND} -E chdir "${build}" "${LUM_OTHER_QMAKE}"
            "${LUM_QMAKE_SOURCE_DIR}/consumer_pri.pro" "LUM_PRI=${pri}" "LUM_INSTALL_DIR=${build}/install"
        RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(result EQUAL 0 OR NOT output MATCHES "is the panel for Qt ${LUM_QT_MAJOR_VERSION}, but this project builds with Qt")
        message(FATAL_ERROR "the .pri did not refuse the project of ${LUM_OTHER_QMAKE} (${result}):\n${output}")
    endif()
    message(STATUS "qmake host of the other Qt: refused")
else()
    message(STATUS "qmake host of the other Qt: skipped, its qmake is not installed")
endif()

if(NOT LUM_PKG_CONFIG)
    message(STATUS "pkg-config host: skipped, no pkg-config")
    return()
endif()
# Found through the file's own place: the prefix is a scratch directory, not where the build was configured.
set(ENV{PKG_CONFIG_PATH} "${prefix}/${LUM_INSTALL_LIBDIR}/pkgconfig")
foreach(what cflags libs)
    execute_process(COMMAND "${LUM_PKG_CONFIG}" --${what} ${LUM_LIBRARY_NAME} RESULT_VARIABLE result
        OUTPUT_VARIABLE pc_${what} ERROR_VARIABLE error OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "pkg-config --${what} ${LUM_LIBRARY_NAME} failed: ${error}")
    endif()
    separate_arguments(pc_${what} UNIX_COMMAND "${pc_${what}}")
endforeach()
execute_process(COMMAND "${LUM_PKG_CONFIG}" --variable=resourcesdir ${LUM_LIBRARY_NAME}
    OUTPUT_VARIABLE resources OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(resources "${resources}" REALPATH)
get_filename_component(expected_resources "${prefix}/${LUM_INSTALL_BINDIR}/Resources" REALPATH)
if(NOT resources STREQUAL expected_resources)
    message(FATAL_ERROR "pkg-config's resourcesdir is '${resources}', not '${expected_resources}'")
endif()
set(build "${LUM_WORK_DIR}/pkg-config-host")
file(MAKE_DIRECTORY "${build}")
# Qt's headers want position-independent code of a program that links Qt's libraries.
run_step("pkg-config host: build" "${LUM_CXX_COMPILER}" -std=c++17 -fPIC ${pc_cflags}
    "${LUM_CONSUMER_SOURCE_DIR}/main.cpp" "${LUM_CONSUMER_SOURCE_DIR}/nestedinclude.cpp" -o "${build}/lumknowledge_consumer"
    ${pc_libs})
file(COPY "${resources}" DESTINATION "${build}")
set(ENV{LD_LIBRARY_PATH} "${prefix}/${LUM_INSTALL_LIBDIR}")
run_step("pkg-config host: run" "${build}/lumknowledge_consumer")
