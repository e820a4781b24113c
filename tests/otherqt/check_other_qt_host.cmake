# Driver of the other_qt_host test (cmake -P): builds a small host against the other Qt major version, runs it on
# the panel library of this build, and checks that the host got no panel, lived on, and read why in the log.
foreach(variable LUM_HOST_QT LUM_LIBRARY_FILE LUM_LIBRARY_QT_VERSION LUM_CONFIG LUM_GENERATOR LUM_HOST_SOURCE_DIR
                 LUM_WORK_DIR)
    if("${${variable}}" STREQUAL "")
        message(FATAL_ERROR "check_other_qt_host.cmake needs -D${variable}=...")
    endif()
endforeach()
if(NOT EXISTS "${LUM_LIBRARY_FILE}")
    message(FATAL_ERROR "${LUM_LIBRARY_FILE} does not exist: build the project before running this test")
endif()

set(host_build "${LUM_WORK_DIR}/host-build")
file(REMOVE_RECURSE "${LUM_WORK_DIR}")
file(MAKE_DIRECTORY "${LUM_WORK_DIR}")

set(configure_arguments -S "${LUM_HOST_SOURCE_DIR}" -B "${host_build}" -G "${LUM_GENERATOR}"
    "-DLUM_HOST_QT=${LUM_HOST_QT}" "-DCMAKE_BUILD_TYPE=${LUM_CONFIG}")
if(LUM_CXX_COMPILER)
    list(APPEND configure_arguments "-DCMAKE_CXX_COMPILER=${LUM_CXX_COMPILER}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} ${configure_arguments}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
    if(output MATCHES "LUM_SKIP: [^\n]*")
        # The test's SKIP_REGULAR_EXPRESSION matches this line.
        message(STATUS "${CMAKE_MATCH_0}")
        return()
    endif()
    message(FATAL_ERROR "configure the ${LUM_HOST_QT} host failed (${result}):\n${output}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build "${host_build}" --config "${LUM_CONFIG}"
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "build the ${LUM_HOST_QT} host failed (${result}):\n${output}")
endif()

set(ENV{QT_QPA_PLATFORM} offscreen)
execute_process(COMMAND "${host_build}/bin/lum_other_qt_host" "${LUM_LIBRARY_FILE}"
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "the ${LUM_HOST_QT} host ended with ${result}:\n${output}${errors}")
endif()
set(expected "konwledgetWidget: no QApplication of Qt ${LUM_LIBRARY_QT_VERSION} in this process")
string(FIND "${errors}" "${expected}" position)
if(position EQUAL -1)
    message(FATAL_ERROR "the library did not log '${expected}'; the host's error output was:\n${errors}")
endif()
string(REGEX MATCHALL "konwledgetWidget:" lines "${errors}")
list(LENGTH lines count)
if(NOT count EQUAL 1)
    message(FATAL_ERROR "the library logged ${count} lines about the factory, not one:\n${errors}")
endif()
message(STATUS "${output}")
