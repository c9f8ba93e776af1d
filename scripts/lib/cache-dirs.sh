# Where the libraries built from source (the Windows build's, and Linux's HEIC decoder) and the
# WebView2 SDK are kept: outside the repository, in the user's cache, shared by every clone. The
# one statement of that rule: the scripts source this file, and CMake (host/cmake/cache-dirs.cmake)
# runs it and reads what it prints, so a build finds what the install step put there. Sets
#   EXPENSES_LINUX_PREFIX      the Linux build of libheif (Debian's links x265, which is GPL);
#                              default ${XDG_CACHE_HOME:-~/.cache}/parvella-expenses/linux64
#   EXPENSES_WIN_PREFIX        mingw builds of SQLite, Brotli and GoogleTest;
#                              default ${XDG_CACHE_HOME:-~/.cache}/parvella-expenses/mingw64
#   EXPENSES_WEBVIEW2_ROOT     the NuGet restore of Microsoft.Web.WebView2;
#                              default ${XDG_CACHE_HOME:-~/.cache}/parvella-expenses/webview2
#   EXPENSES_WEBVIEW2_VERSION  the package's version, pinned in host/shell/win/webview2.version
#   EXPENSES_WEBVIEW2_DIR      the package's build/native folder (WebView2.h, the loader DLL)
# The first three keep a value the caller's environment gives them.
expenses_cache_dir=${XDG_CACHE_HOME:-$HOME/.cache}/parvella-expenses
EXPENSES_LINUX_PREFIX=${EXPENSES_LINUX_PREFIX:-$expenses_cache_dir/linux64}
EXPENSES_WIN_PREFIX=${EXPENSES_WIN_PREFIX:-$expenses_cache_dir/mingw64}
EXPENSES_WEBVIEW2_ROOT=${EXPENSES_WEBVIEW2_ROOT:-$expenses_cache_dir/webview2}
EXPENSES_WEBVIEW2_VERSION=$(tr -d '[:space:]' <"$(dirname "${BASH_SOURCE[0]}")/../../host/shell/win/webview2.version")
EXPENSES_WEBVIEW2_DIR=$EXPENSES_WEBVIEW2_ROOT/packages/microsoft.web.webview2/$EXPENSES_WEBVIEW2_VERSION/build/native
unset expenses_cache_dir

# Run rather than sourced (by CMake): print them, one NAME=value a line.
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  for name in EXPENSES_LINUX_PREFIX EXPENSES_WIN_PREFIX EXPENSES_WEBVIEW2_ROOT EXPENSES_WEBVIEW2_VERSION EXPENSES_WEBVIEW2_DIR; do
    printf '%s=%s\n' "$name" "${!name}"
  done
fi
