# The libcurl of the Windows DLL under a name of the panel's own. Many Windows programs ship a libcurl-4.dll of
# their own build and age beside their exe: under the shared name the panel would load the host's copy (an older
# one lacks curl_multi_poll and curl_multi_wakeup, and the panel then fails to load), and a host that updates its
# copy would replace ours. So the SDK's libcurl DLL is copied, unchanged, as LUM_PRIVATE_CURL_DLL_NAME, and the
# panel links an import library made for that name from the DLL's own export table: Windows then loads it as a
# module apart from any libcurl-4.dll in the host's directory or on PATH. The SDK ships libcurl only as a DLL,
# so linking it statically would mean building curl another way; the rename keeps Debian's build byte for byte.
#
# Sets LUM_CURL_TARGET, the target that every part of the build links for libcurl (CURL::libcurl elsewhere),
# and on Windows LUM_CURL_DLL (the SDK's DLL, a cache variable) and LUM_PRIVATE_CURL_DLL (the renamed copy
# in the build's bin/, which the tests load and the install ships).
set(LUM_CURL_TARGET CURL::libcurl)
if(NOT WIN32)
    return()
endif()

# The name is the panel's alone; it is no Qt build's own either, so both kits use it.
set(LUM_PRIVATE_CURL_DLL_NAME lumknowledge-curl.dll)

set(lum_curl_import_library "${CURL_LIBRARY_RELEASE}")
if(NOT lum_curl_import_library)
    set(lum_curl_import_library "${CURL_LIBRARY}")
endif()
get_filename_component(lum_curl_prefix "${lum_curl_import_library}/../.." ABSOLUTE)
file(GLOB lum_curl_dll_default "${lum_curl_prefix}/bin/libcurl*.dll")
list(SORT lum_curl_dll_default)
list(GET lum_curl_dll_default 0 lum_curl_dll_default)
set(LUM_CURL_DLL "${lum_curl_dll_default}" CACHE FILEPATH
    "The SDK's libcurl DLL, which ships beside the panel's DLL as ${LUM_PRIVATE_CURL_DLL_NAME}")
if(NOT EXISTS "${LUM_CURL_DLL}")
    message(FATAL_ERROR "LUM_CURL_DLL: no libcurl DLL at '${LUM_CURL_DLL}' (looked in ${lum_curl_prefix}/bin)")
endif()
if(NOT CMAKE_OBJDUMP)
    message(FATAL_ERROR "CMAKE_OBJDUMP is not set: it reads the exports of ${LUM_CURL_DLL}")
endif()
if(NOT CMAKE_DLLTOOL)
    string(REGEX REPLACE "objdump$" "dlltool" lum_dlltool_name "${CMAKE_OBJDUMP}")
    find_program(CMAKE_DLLTOOL NAMES "${lum_dlltool_name}" DOC "MinGW's dlltool, which makes import libraries")
endif()
if(NOT CMAKE_DLLTOOL)
    message(FATAL_ERROR "No dlltool beside ${CMAKE_OBJDUMP}: it makes the import library of ${LUM_PRIVATE_CURL_DLL_NAME}")
endif()

set(LUM_PRIVATE_CURL_DLL "${CMAKE_BINARY_DIR}/bin/${LUM_PRIVATE_CURL_DLL_NAME}")
get_filename_component(lum_private_curl_base "${LUM_PRIVATE_CURL_DLL_NAME}" NAME_WE)
set(lum_private_curl_def "${CMAKE_BINARY_DIR}/lib/${lum_private_curl_base}.def")
set(lum_private_curl_implib "${CMAKE_BINARY_DIR}/lib/lib${lum_private_curl_base}.dll.a")

# The export table, read again whenever the SDK's DLL changes.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${LUM_CURL_DLL}")
execute_process(COMMAND ${CMAKE_OBJDUMP} -p "${LUM_CURL_DLL}" OUTPUT_VARIABLE lum_dump RESULT_VARIABLE lum_result)
if(NOT lum_result EQUAL 0)
    message(FATAL_ERROR "${CMAKE_OBJDUMP} -p ${LUM_CURL_DLL} failed")
endif()
string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n([^\n]+\n)+" lum_table "${lum_dump}")
# A "]" in a list element would hide the list's separators from CMake: the index column goes first.
string(REGEX REPLACE "\n[ \t]*\\[ *[0-9]+\\] " "\nexport:" lum_table "${lum_table}")
string(REGEX MATCHALL "\nexport:[A-Za-z_][A-Za-z0-9_]*" lum_exports "${lum_table}")
list(TRANSFORM lum_exports REPLACE "^\nexport:" "")
if(NOT "curl_multi_wakeup" IN_LIST lum_exports)
    message(FATAL_ERROR "${LUM_CURL_DLL} does not export curl_multi_wakeup (libcurl 7.68 or later is needed)")
endif()
list(JOIN lum_exports "\n" lum_exports)
file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/lib" "${CMAKE_BINARY_DIR}/bin")
file(WRITE "${lum_private_curl_def}.new" "LIBRARY \"${LUM_PRIVATE_CURL_DLL_NAME}\"\nEXPORTS\n${lum_exports}\n")
configure_file("${lum_private_curl_def}.new" "${lum_private_curl_def}" COPYONLY)
# libcurl's functions are cdecl: dlltool's default decoration (a leading underscore on 32-bit) is the compiler's.
execute_process(COMMAND ${CMAKE_DLLTOOL} --input-def "${lum_private_curl_def}" --dllname "${LUM_PRIVATE_CURL_DLL_NAME}"
        --output-lib "${lum_private_curl_implib}"
    RESULT_VARIABLE lum_result ERROR_VARIABLE lum_error)
if(NOT lum_result EQUAL 0)
    message(FATAL_ERROR "${CMAKE_DLLTOOL} could not make ${lum_private_curl_implib}: ${lum_error}")
endif()
configure_file("${LUM_CURL_DLL}" "${LUM_PRIVATE_CURL_DLL}" COPYONLY)

add_library(lum_private_curl SHARED IMPORTED)
set_target_properties(lum_private_curl PROPERTIES
    IMPORTED_LOCATION "${LUM_PRIVATE_CURL_DLL}"
    IMPORTED_IMPLIB "${lum_private_curl_implib}"
    INTERFACE_INCLUDE_DIRECTORIES "${CURL_INCLUDE_DIRS}"
)
set(LUM_CURL_TARGET lum_private_curl)
