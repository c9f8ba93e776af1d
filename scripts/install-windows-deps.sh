#!/usr/bin/env bash
# Installs what the Windows cross-build and its tests need, and builds the Windows libraries once.
#   - Debian packages: mingw-w64 (posix threads), Wine, Debian's GoogleTest sources, pefile;
#   - SQLite, Brotli, libcsv, zlib and libzip for Windows, built with mingw from Debian's own source packages (the
#     same upstream versions as the Linux build), and GoogleTest from /usr/src/googletest, into a
#     prefix outside the repository: $EXPENSES_WIN_PREFIX (see scripts/lib/cache-dirs.sh).
# Safe to run again: apt is only touched when something is missing, and each library is built
# only when its stamp in the prefix is missing. Prints nothing else when all is in place.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
source "$root/scripts/lib/apt.sh"
source "$root/scripts/lib/cache-dirs.sh"

prefix=$EXPENSES_WIN_PREFIX
host=x86_64-w64-mingw32

ensure_packages g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine64 googletest python3-pefile \
                dpkg-dev tcl cmake xvfb xauth xdotool nsis sqlite3

# Debian's source packages come from the main suite (the security suite's sources are not served).
need_sources() {
  [ -f "$prefix/.sqlite3.done" ] && [ -f "$prefix/.brotli.done" ] && [ -f "$prefix/.libcsv.done" ] &&
    [ -f "$prefix/.zlib.done" ] && [ -f "$prefix/.libzip.done" ] && return 1
  return 0
}
if need_sources && ! apt-get indextargets --format '$(CREATED_BY)' 2>/dev/null | grep -qx Sources; then
  src_list=/etc/apt/sources.list.d/debian-src.sources
  echo "Adding $src_list (deb-src of bookworm main)"
  printf '%s\n' "Types: deb-src" "URIs: http://deb.debian.org/debian" "Suites: bookworm" \
    "Components: main" "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg" |
    as_root tee "$src_list" >/dev/null
  apt_update
fi

mkdir -p "$prefix"
# One build at a time, even from several clones sharing the prefix.
exec 9>"$prefix/.lock"
flock 9

work="$prefix/.work"
cc="$host-gcc-posix"
cxx="$host-g++-posix"

fetch_source() {  # PACKAGE: unpacks Debian's source package into $work/PACKAGE-*
  mkdir -p "$work"
  (cd "$work" && rm -rf "$1"-* "$1"_* && apt-get source -qq "$1" >/dev/null)
}

if [ ! -f "$prefix/.sqlite3.done" ]; then
  echo "Building SQLite for Windows into $prefix"
  fetch_source sqlite3
  src=$(find "$work" -maxdepth 1 -type d -name 'sqlite3-*' | head -n1)
  # The amalgamation is generated on this machine (it needs tclsh), then compiled for Windows.
  (cd "$src" && mkdir -p bld-native && cd bld-native && ../configure --disable-tcl >/dev/null &&
     make -s sqlite3.c >/dev/null)
  mkdir -p "$prefix/include" "$prefix/lib/pkgconfig"
  (cd "$src/bld-native" &&
     $cc -O2 -DSQLITE_ENABLE_COLUMN_METADATA -DSQLITE_ENABLE_FTS3 -DSQLITE_ENABLE_RTREE \
       -DSQLITE_ENABLE_UNLOCK_NOTIFY -DSQLITE_ENABLE_DBSTAT_VTAB -DSQLITE_SECURE_DELETE \
       -DSQLITE_MAX_SCHEMA_RETRY=25 -DSQLITE_OMIT_LOOKASIDE=0 -DSQLITE_THREADSAFE=1 \
       -c sqlite3.c -o sqlite3.o &&
     $host-ar rcs "$prefix/lib/libsqlite3.a" sqlite3.o &&
     cp sqlite3.h sqlite3ext.h "$prefix/include/")
  version=$(sed -n 's/^#define SQLITE_VERSION *"\(.*\)"/\1/p' "$prefix/include/sqlite3.h")
  cat >"$prefix/lib/pkgconfig/sqlite3.pc" <<PC
prefix=$prefix
Name: SQLite
Description: SQL database engine (static, for Windows)
Version: $version
Libs: -L\${prefix}/lib -lsqlite3
Cflags: -I\${prefix}/include
PC
  rm -rf "$src"
  touch "$prefix/.sqlite3.done"
fi

if [ ! -f "$prefix/.brotli.done" ]; then
  echo "Building Brotli for Windows into $prefix"
  fetch_source brotli
  src=$(find "$work" -maxdepth 1 -type d -name 'brotli-*' | head -n1)
  cmake -S "$src" -B "$src/bld-win" -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_C_COMPILER="$cc" \
    -DCMAKE_RC_COMPILER="$host-windres" -DCMAKE_BUILD_TYPE=Release -DBROTLI_DISABLE_TESTS=ON \
    -DCMAKE_INSTALL_PREFIX="$prefix" >/dev/null
  cmake --build "$src/bld-win" -j2 >/dev/null
  cmake --install "$src/bld-win" >/dev/null
  # Only the static libraries are wanted, under the names the .pc files give.
  for lib in brotlicommon brotlidec brotlienc; do
    mv -f "$prefix/lib/lib$lib-static.a" "$prefix/lib/lib$lib.a"
    rm -f "$prefix/lib/lib$lib.dll.a" "$prefix/bin/lib$lib.dll"
    sed -i "s/^Libs: .*/Libs: -L\${libdir} -l$lib$([ $lib = brotlicommon ] || echo ' -lbrotlicommon')/" \
      "$prefix/lib/pkgconfig/lib$lib.pc"
  done
  rm -rf "$src"
  touch "$prefix/.brotli.done"
fi

if [ ! -f "$prefix/.libcsv.done" ]; then
  echo "Building libcsv for Windows into $prefix"
  fetch_source libcsv
  src=$(find "$work" -maxdepth 1 -type d -name 'libcsv-*' | head -n1)
  # One C file and its header: compiled as the static library the import links.
  mkdir -p "$prefix/include" "$prefix/lib"
  (cd "$src" && $cc -O2 -c libcsv.c -o libcsv.o && $host-ar rcs "$prefix/lib/libcsv.a" libcsv.o &&
     cp csv.h "$prefix/include/")
  rm -rf "$src"
  touch "$prefix/.libcsv.done"
fi

if [ ! -f "$prefix/.zlib.done" ]; then
  echo "Building zlib for Windows into $prefix"
  fetch_source zlib
  src=$(find "$work" -maxdepth 1 -type d -name 'zlib-*' | head -n1)
  # The library's C files (Debian's source has no win32 makefile), compiled as the static library
  # libzip's deflate links.
  mkdir -p "$prefix/include" "$prefix/lib/pkgconfig"
  (cd "$src" && for c in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast inflate \
                        inftrees trees uncompr zutil; do $cc -O2 -c $c.c -o $c.o || exit 1; done &&
     $host-ar rcs "$prefix/lib/libz.a" ./*.o && cp zlib.h zconf.h "$prefix/include/")
  version=$(sed -n 's/^#define ZLIB_VERSION "\(.*\)"/\1/p' "$prefix/include/zlib.h")
  cat >"$prefix/lib/pkgconfig/zlib.pc" <<PC
prefix=$prefix
Name: zlib
Description: zlib compression library (static, for Windows)
Version: $version
Libs: -L\${prefix}/lib -lz
Cflags: -I\${prefix}/include
PC
  rm -rf "$src"
  touch "$prefix/.zlib.done"
fi

if [ ! -f "$prefix/.libzip.done" ]; then
  echo "Building libzip for Windows into $prefix"
  fetch_source libzip
  src=$(find "$work" -maxdepth 1 -type d -name 'libzip-*' | head -n1)
  # Deflate from the zlib above only: no bzip2, xz, zstd or encryption, no tools, tests or docs.
  cmake -S "$src" -B "$src/bld-win" -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_C_COMPILER="$cc" \
    -DCMAKE_RC_COMPILER="$host-windres" -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF \
    -DCMAKE_FIND_ROOT_PATH="$prefix" -DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=ONLY \
    -DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY -DCMAKE_FIND_ROOT_PATH_MODE_PACKAGE=ONLY \
    -DZLIB_INCLUDE_DIR="$prefix/include" -DZLIB_LIBRARY="$prefix/lib/libz.a" \
    -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF \
    -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF -DENABLE_WINDOWS_CRYPTO=OFF -DBUILD_TOOLS=OFF \
    -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF -DCMAKE_INSTALL_PREFIX="$prefix" >/dev/null
  cmake --build "$src/bld-win" -j2 >/dev/null
  cmake --install "$src/bld-win" >/dev/null
  # A static libzip needs its users to say so (ZIP_STATIC) and to link zlib after it.
  sed -i -e 's/^Libs: .*/Libs: -L${libdir} -lzip -lz -ladvapi32 -lbcrypt/' -e 's/^Cflags: \(.*\)/Cflags: \1 -DZIP_STATIC/' \
    "$prefix/lib/pkgconfig/libzip.pc"
  rm -rf "$src"
  touch "$prefix/.libzip.done"
fi

if [ ! -f "$prefix/.gtest.done" ]; then
  echo "Building GoogleTest for Windows into $prefix"
  bld="$work/googletest"
  rm -rf "$bld"
  cmake -S /usr/src/googletest -B "$bld" -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_C_COMPILER="$cc" \
    -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=OFF -Dgtest_disable_pthreads=OFF \
    -DCMAKE_INSTALL_PREFIX="$prefix" >/dev/null
  cmake --build "$bld" -j2 >/dev/null
  cmake --install "$bld" >/dev/null
  rm -rf "$bld"
  touch "$prefix/.gtest.done"
fi
if [ ! -f "$prefix/.nlohmann-json.done" ]; then
  # Debian's header-only package, seen from the Windows prefix: its own CMake files would put all
  # of /usr/include (Linux's C headers) on the cross compiler's path.
  version=$(dpkg-query -W -f='${Version}' nlohmann-json3-dev | sed 's/-.*//')
  mkdir -p "$prefix/include" "$prefix/lib/cmake/nlohmann_json"
  ln -sfn /usr/include/nlohmann "$prefix/include/nlohmann"
  cat >"$prefix/lib/cmake/nlohmann_json/nlohmann_jsonConfig.cmake" <<CFG
if(NOT TARGET nlohmann_json::nlohmann_json)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "$prefix/include")
endif()
CFG
  cat >"$prefix/lib/cmake/nlohmann_json/nlohmann_jsonConfigVersion.cmake" <<CFG
set(PACKAGE_VERSION "$version")
if(PACKAGE_FIND_VERSION VERSION_GREATER PACKAGE_VERSION)
  set(PACKAGE_VERSION_COMPATIBLE FALSE)
else()
  set(PACKAGE_VERSION_COMPATIBLE TRUE)
endif()
CFG
  touch "$prefix/.nlohmann-json.done"
fi
rm -rf "$work"

# The WebView2 SDK for the window, restored by the .NET SDK where there is one (it says in one line
# when there is none; everything else builds without it).
"$root/scripts/restore-webview2.sh" >/dev/null 2>&1 || true
