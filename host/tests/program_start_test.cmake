# Runs the Windows program (under the emulator) and checks how it ends: status 101 and the
# message that the window is not built yet. It also shows the program starts with nothing
# beside it (no MinGW DLL).
#   cmake -DEMULATOR=... -DPROGRAM=... -P program_start_test.cmake
execute_process(COMMAND ${EMULATOR} ${PROGRAM} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(want "error while running the application: the Windows window (WebView2) is not built yet\n")
if(NOT status EQUAL 101)
  message(FATAL_ERROR "exit status ${status}, want 101; stderr: ${err}")
endif()
if(NOT err STREQUAL want)
  message(FATAL_ERROR "stderr: [${err}], want [${want}]")
endif()
if(NOT out STREQUAL "")
  message(FATAL_ERROR "stdout: [${out}], want nothing")
endif()
