# The Windows program where no WebView2 Runtime is installed (Wine): it creates its window, fails
# to create the web view, and ends with status 101 and the reason on standard error. Standard
# error is redirected here, so no message box may wait for a click: the bounded wait would end
# first and fail the test.
#   cmake -DEMULATOR=wine64 -DPROGRAM=parvella-expenses.exe -P window_without_runtime.cmake
if(NOT DEFINED ENV{DISPLAY})
  message(FATAL_ERROR "Wine needs an X display for the window: set DISPLAY (an Xvfb will do)")
endif()
set(expected "Failed to setup app: the Microsoft Edge WebView2 Runtime is not installed; get the Evergreen WebView2 Runtime from https://developer.microsoft.com/microsoft-edge/webview2/ and start the program again")
execute_process(COMMAND ${EMULATOR} ${PROGRAM}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)
# Wine may say something of its own first (a new prefix): the program's line is the last.
string(REGEX REPLACE "\r?\n$" "" err "${err}")
string(FIND "${err}" "\n" cut REVERSE)
math(EXPR cut "${cut} + 1")
string(SUBSTRING "${err}" ${cut} -1 last)
if(NOT status STREQUAL "101")
  message(FATAL_ERROR "status ${status}, not 101; standard error:\n${err}")
endif()
if(NOT last STREQUAL expected)
  message(FATAL_ERROR "standard error ends with\n  ${last}\nnot\n  ${expected}")
endif()
string(FIND "${err}" "Failed to setup app" first)
string(FIND "${err}" "Failed to setup app" again REVERSE)
if(NOT first EQUAL again)
  message(FATAL_ERROR "the reason was reported more than once:\n${err}")
endif()
if(NOT out STREQUAL "")
  message(FATAL_ERROR "nothing belongs on standard output, got:\n${out}")
endif()
