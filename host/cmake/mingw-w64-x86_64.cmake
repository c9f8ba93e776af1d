# Cross-build for 64-bit Windows with Debian's mingw-w64 (posix threads), the libraries built by
# scripts/install-windows-deps.sh, and Wine to run what was built (tests, under ctest).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(EXPENSES_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${EXPENSES_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${EXPENSES_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${EXPENSES_MINGW}-windres)

# Where the install step put the Windows libraries and the WebView2 SDK, asked once and kept in
# the cache; -D settings win.
if(NOT EXPENSES_WIN_PREFIX OR NOT EXPENSES_WEBVIEW2_DIR)
  include(${CMAKE_CURRENT_LIST_DIR}/cache-dirs.cmake)
  expenses_cache_dirs(EXPENSES_WIN_PREFIX EXPENSES_WEBVIEW2_DIR)
endif()
set(EXPENSES_WIN_PREFIX "${EXPENSES_WIN_PREFIX}" CACHE PATH "Prefix of the Windows builds of SQLite, Brotli and GoogleTest")
set(EXPENSES_WEBVIEW2_DIR "${EXPENSES_WEBVIEW2_DIR}" CACHE PATH "The WebView2 SDK's build/native folder")

set(CMAKE_FIND_ROOT_PATH /usr/${EXPENSES_MINGW} ${EXPENSES_WIN_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# nlohmann-json is header-only: Debian's headers, through the prefix (see the install script).

# pkg-config answers from the Windows prefix only.
set(ENV{PKG_CONFIG_LIBDIR} "${EXPENSES_WIN_PREFIX}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# No MinGW DLL beside the program: the C and C++ runtimes and winpthreads linked in.
# GCC 12 for mingw defines std::type_info::operator== both inline (C++23 makes it constexpr) and
# in the static libstdc++ (GCC bug 110572); the two are the same function, so either may be kept.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++ -Wl,--allow-multiple-definition")

# The test executables run under Wine's 64-bit loader.
find_program(EXPENSES_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(EXPENSES_WINE64 NAMES wine64 wine)
if(EXPENSES_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${EXPENSES_WINE64})
endif()
