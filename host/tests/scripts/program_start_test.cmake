# Runs the Windows program (under the emulator) in an empty folder with only the DLLs that ship
# beside it (the LGPL DLLs), started from there, and checks how it ends: status 101 and one line of
# reason on standard error (without a display the window cannot be made; with one,
# WebView2Loader.dll is missing). It shows that the program needs nothing else beside it (no
# MinGW DLL): a missing DLL would stop it before it could say anything.
#   cmake -DEMULATOR=... -DPROGRAM=... -DBESIDE=dll;... -P program_start_test.cmake
string(RANDOM LENGTH 12 name)
set(alone "${CMAKE_CURRENT_BINARY_DIR}/program-alone-${name}")
file(MAKE_DIRECTORY "${alone}")
file(COPY "${PROGRAM}" ${BESIDE} DESTINATION "${alone}")
get_filename_component(program_name "${PROGRAM}" NAME)
# Started in that folder: Windows also looks for DLLs in the current one.
execute_process(COMMAND ${EMULATOR} "${alone}/${program_name}" WORKING_DIRECTORY "${alone}" RESULT_VARIABLE status
                OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)
file(REMOVE_RECURSE "${alone}")
if(NOT status EQUAL 101)
  message(FATAL_ERROR "exit status ${status}, want 101; stderr: ${err}")
endif()
if(NOT err MATCHES "^Failed to setup app: (cannot create the window|cannot load WebView2Loader.dll): [^\n]+\n$")
  message(FATAL_ERROR "stderr: [${err}], want one line of the window's reason")
endif()
if(NOT out STREQUAL "")
  message(FATAL_ERROR "stdout: [${out}], want nothing")
endif()
