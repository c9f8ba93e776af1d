#!/usr/bin/env bash
# Installs what the Windows cross-build and its tests need, and builds the Windows libraries once.
#   - Debian packages: mingw-w64 (posix threads), Wine, Debian's GoogleTest sources, pefile;
#   - SQLite, Brotli, libcsv, zlib, libzip, Expat and the receipt scan's libraries (libjpeg-turbo,
#     libpng, libwebp, libtiff, giflib, OpenJPEG, Leptonica, QPDF, Tesseract, libde265, libheif) for
#     Windows, built with mingw from Debian's own source packages (the same upstream versions as the
#     Linux build), and GoogleTest from /usr/src/googletest, into a prefix outside the repository:
#     $EXPENSES_WIN_PREFIX (see scripts/lib/cache-dirs.sh). All are static libraries but the LGPL
#     ones, DLLs that ship beside the programs: libcsv, and the HEIC decoder libde265 and libheif.
# Safe to run again: apt is only touched when something is missing, and each library is built
# only when its stamp in the prefix is missing. Prints nothing else when all is in place.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
source "$root/scripts/lib/apt.sh"
source "$root/scripts/lib/cache-dirs.sh"
source "$root/scripts/lib/heif.sh"

prefix=$EXPENSES_WIN_PREFIX
host=x86_64-w64-mingw32

# ImageMagick and DejaVu fonts draw the receipts the scan's tests read, heif-enc (libheif-examples)
# makes their HEIC photos.
ensure_packages g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine64 googletest python3-pefile \
                dpkg-dev tcl cmake xvfb xauth xdotool x11-utils nsis sqlite3 imagemagick fonts-dejavu-core \
                libheif-examples

work="$prefix/.work"
cc="$host-gcc-posix"
cxx="$host-g++-posix"

# Each library's build step (build_NAME below) runs in a subshell in the library's source folder
# and builds it with mingw into the prefix; first the two helpers some of them share.
# configure_for_windows SOURCE OPTIONS...: configures, builds and installs a CMake project with mingw.
configure_for_windows() {
  local src=$1 bld="$work/bld-win"
  shift
  configure_only "$src" "$bld" "$@"
  cmake --build "$bld" -j2 >/dev/null
  cmake --install "$bld" >/dev/null
}

# configure_only SOURCE BUILD OPTIONS...: configures a CMake project with mingw, finding other
# libraries in the prefix only (pkg-config's too): never the build machine's.
configure_only() {
  local src=$1 bld=$2
  shift 2
  PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" PKG_CONFIG_PATH="" \
    cmake -S "$src" -B "$bld" -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_SYSTEM_PROCESSOR=AMD64 \
    -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_RC_COMPILER="$host-windres" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_FIND_ROOT_PATH="$prefix" -DCMAKE_FIND_ROOT_PATH_MODE_PROGRAM=NEVER \
    -DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=ONLY -DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY \
    -DCMAKE_FIND_ROOT_PATH_MODE_PACKAGE=ONLY --no-warn-unused-cli -Wno-dev -Wno-deprecated "$@" >/dev/null
}

# write_pc NAME TITLE DESCRIPTION VERSION LIBS: the pkg-config file of a static library built by hand.
write_pc() {
  cat >"$prefix/lib/pkgconfig/$1.pc" <<PC
prefix=$prefix
Name: $2
Description: $3
Version: $4
Libs: -L\${prefix}/lib $5
Cflags: -I\${prefix}/include
PC
}

build_sqlite3() {
  # The amalgamation is generated on this machine (it needs tclsh), then compiled for Windows.
  mkdir -p bld-native
  cd bld-native
  ../configure --disable-tcl >/dev/null
  make -s sqlite3.c >/dev/null
  $cc -O2 -DSQLITE_ENABLE_COLUMN_METADATA -DSQLITE_ENABLE_FTS3 -DSQLITE_ENABLE_RTREE \
    -DSQLITE_ENABLE_UNLOCK_NOTIFY -DSQLITE_ENABLE_DBSTAT_VTAB -DSQLITE_SECURE_DELETE \
    -DSQLITE_MAX_SCHEMA_RETRY=25 -DSQLITE_OMIT_LOOKASIDE=0 -DSQLITE_THREADSAFE=1 \
    -c sqlite3.c -o sqlite3.o
  $host-ar rcs "$prefix/lib/libsqlite3.a" sqlite3.o
  cp sqlite3.h sqlite3ext.h "$prefix/include/"
  write_pc sqlite3 SQLite "SQL database engine (static, for Windows)" \
    "$(sed -n 's/^#define SQLITE_VERSION *"\(.*\)"/\1/p' "$prefix/include/sqlite3.h")" -lsqlite3
}

build_brotli() {
  configure_for_windows . -DBROTLI_DISABLE_TESTS=ON
  # Only the static libraries are wanted, under the names the .pc files give.
  local lib
  for lib in brotlicommon brotlidec brotlienc; do
    mv -f "$prefix/lib/lib$lib-static.a" "$prefix/lib/lib$lib.a"
    rm -f "$prefix/lib/lib$lib.dll.a" "$prefix/bin/lib$lib.dll"
    sed -i "s/^Libs: .*/Libs: -L\${libdir} -l$lib$([ $lib = brotlicommon ] || echo ' -lbrotlicommon')/" \
      "$prefix/lib/pkgconfig/lib$lib.pc"
  done
}

build_libcsv() {
  # LGPL: a DLL beside the programs, which the user may replace, named as libcsv's own libtool
  # build names it (lib<name>-<current - age>.dll). The static library of earlier builds goes.
  local current age
  read -r current age < <(sed -n 's/.*-version-info *\([0-9]*\):[0-9]*:\([0-9]*\).*/\1 \2/p' Makefile.am)
  mkdir -p "$prefix/bin"
  rm -f "$prefix/lib/libcsv.a" "$prefix/.libcsv.done"
  $cc -O2 -shared -s libcsv.c -o "$prefix/bin/libcsv-$((current - age)).dll" \
    -Wl,--out-implib,"$prefix/lib/libcsv.dll.a"
  cp csv.h "$prefix/include/"
}

build_zlib() {
  # The library's C files (Debian's source has no win32 makefile), compiled as the static library
  # libzip's deflate links.
  local c
  for c in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast inflate \
           inftrees trees uncompr zutil; do
    $cc -O2 -c $c.c -o $c.o
  done
  $host-ar rcs "$prefix/lib/libz.a" ./*.o
  cp zlib.h zconf.h "$prefix/include/"
  write_pc zlib zlib "zlib compression library (static, for Windows)" \
    "$(sed -n 's/^#define ZLIB_VERSION "\(.*\)"/\1/p' "$prefix/include/zlib.h")" -lz
}

build_libzip() {
  # Deflate from the zlib above only: no bzip2, xz, zstd or encryption, no tools, tests or docs.
  configure_for_windows . -DBUILD_SHARED_LIBS=OFF \
    -DZLIB_INCLUDE_DIR="$prefix/include" -DZLIB_LIBRARY="$prefix/lib/libz.a" \
    -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF \
    -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF -DENABLE_WINDOWS_CRYPTO=OFF -DBUILD_TOOLS=OFF \
    -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF
  # A static libzip needs its users to say so (ZIP_STATIC) and to link zlib after it.
  sed -i -e 's/^Libs: .*/Libs: -L${libdir} -lzip -lz -ladvapi32 -lbcrypt/' -e 's/^Cflags: \(.*\)/Cflags: \1 -DZIP_STATIC/' \
    "$prefix/lib/pkgconfig/libzip.pc"
}

build_expat() {
  # The library only (Debian's source keeps it in expat/), static: its users say so (XML_STATIC, in
  # the .pc file). Debian's security patches test XML_DTD == 1, as its autotools build defines it;
  # CMake's config header defines it empty.
  sed -i 's/^#cmakedefine XML_DTD$/#cmakedefine XML_DTD 1/' expat/expat_config.h.cmake
  configure_for_windows expat -DEXPAT_SHARED_LIBS=OFF -DEXPAT_BUILD_TOOLS=OFF -DEXPAT_BUILD_EXAMPLES=OFF \
    -DEXPAT_BUILD_TESTS=OFF -DEXPAT_BUILD_DOCS=OFF -DEXPAT_BUILD_FUZZERS=OFF
  sed -i 's/^Cflags: \(.*\)/Cflags: \1 -DXML_STATIC/' "$prefix/lib/pkgconfig/expat.pc"
}

build_gtest() {
  configure_for_windows . -DBUILD_GMOCK=OFF -Dgtest_disable_pthreads=OFF
}

# The receipt scan's libraries: static, each without its tools, tests and documentation, and
# linking only the libraries built before it.
build_libjpeg() {
  # The libjpeg 6b interface, as Debian's libjpeg62-turbo; without the SIMD parts, which need nasm.
  configure_for_windows . -DENABLE_SHARED=OFF -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF
}

build_libpng() {
  configure_for_windows . -DPNG_SHARED=OFF -DPNG_EXECUTABLES=OFF -DPNG_TESTS=OFF \
    -DZLIB_INCLUDE_DIR="$prefix/include" -DZLIB_LIBRARY="$prefix/lib/libz.a"
}

build_libwebp() {
  configure_for_windows . -DBUILD_SHARED_LIBS=OFF -DWEBP_BUILD_ANIM_UTILS=OFF -DWEBP_BUILD_CWEBP=OFF \
    -DWEBP_BUILD_DWEBP=OFF -DWEBP_BUILD_GIF2WEBP=OFF -DWEBP_BUILD_IMG2WEBP=OFF -DWEBP_BUILD_VWEBP=OFF \
    -DWEBP_BUILD_WEBPINFO=OFF -DWEBP_BUILD_WEBPMUX=OFF -DWEBP_BUILD_EXTRAS=OFF
}

build_libtiff() {
  # Deflate and JPEG compression, as Leptonica reads TIFF files; no other codec library.
  configure_for_windows . -DBUILD_SHARED_LIBS=OFF -Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF \
    -Dtiff-docs=OFF -Dcxx=OFF -Dzlib=ON -Djpeg=ON -Dlibdeflate=OFF -Djbig=OFF -Dlerc=OFF -Dlzma=OFF \
    -Dzstd=OFF -Dwebp=OFF -Dtiff-opengl=OFF -DZLIB_INCLUDE_DIR="$prefix/include" -DZLIB_LIBRARY="$prefix/lib/libz.a"
}

build_giflib() {
  # The library's own makefile, for its static library alone.
  make -s CC="$cc" AR="$host-ar" libgif.a >/dev/null
  cp libgif.a "$prefix/lib/"
  cp gif_lib.h "$prefix/include/"
}

build_openjpeg() {
  configure_for_windows . -DBUILD_SHARED_LIBS=OFF -DBUILD_STATIC_LIBS=ON -DBUILD_CODEC=OFF -DBUILD_DOC=OFF
  # A static OpenJPEG needs its users to say so.
  sed -i 's/^Cflags: \(.*\)/Cflags: \1 -DOPJ_STATIC/' "$prefix/lib/pkgconfig/libopenjp2.pc"
}

build_leptonica() {
  # Every picture format Debian's Leptonica reads: JPEG, PNG, TIFF, WebP, GIF and JPEG 2000.
  configure_for_windows . -DBUILD_SHARED_LIBS=OFF -DSW_BUILD=OFF -DBUILD_PROG=OFF -DCMAKE_C_FLAGS=-DOPJ_STATIC \
    -DZLIB_INCLUDE_DIR="$prefix/include" -DZLIB_LIBRARY="$prefix/lib/libz.a"
  # Its .pc file names none of the libraries a static Leptonica links.
  sed -i 's/^Libs: \(.*\)/Libs: \1 -ltiff -lwebpmux -lwebp -lgif -lopenjp2 -lpng16 -ljpeg -lz/' \
    "$prefix/lib/pkgconfig/lept.pc"
}

build_qpdf() {
  # The library only (not its programs, tests or examples), with its own crypto: no GnuTLS or
  # OpenSSL. The .pc file of a static libqpdf lacks what it links. Its configure checks link
  # "Advapi32", which only a case-blind file system finds: MinGW's is libadvapi32.a.
  local bld="$work/bld-win"
  sed -i 's/CMAKE_REQUIRED_LIBRARIES Advapi32/CMAKE_REQUIRED_LIBRARIES advapi32/' CMakeLists.txt
  configure_only . "$bld" -DBUILD_SHARED_LIBS=OFF -DBUILD_STATIC_LIBS=ON -DUSE_IMPLICIT_CRYPTO=OFF \
    -DREQUIRE_CRYPTO_NATIVE=ON -DBUILD_DOC=OFF -DINSTALL_EXAMPLES=OFF \
    -DZLIB_INCLUDE_DIR="$prefix/include" -DZLIB_LIBRARY="$prefix/lib/libz.a"
  cmake --build "$bld" -j2 --target libqpdf >/dev/null
  cmake --install "$bld" --component dev >/dev/null
  sed -i 's/^Libs: .*/Libs: -L${libdir} -lqpdf -ljpeg -lz -ladvapi32/' "$prefix/lib/pkgconfig/libqpdf.pc"
}

build_tesseract() {
  # The OCR library and its configs: no training tools, no libarchive or curl, no ScrollView.
  # MinGW's Winsock library is libws2_32.a, which only a case-blind file system finds as
  # "Ws2_32"; Leptonica's CMake files name OpenJPEG without its folder. Its CMake build compiles
  # part of it for this machine's processor (-march=native) where the compiler takes that: never
  # for a program that runs elsewhere (Debian's build does not either).
  sed -i 's/set(LIB_Ws2_32 Ws2_32)/set(LIB_Ws2_32 ws2_32)/' CMakeLists.txt
  configure_for_windows . -DCMAKE_EXE_LINKER_FLAGS="-L$prefix/lib" -DCOMPILER_SUPPORTS_MARCH_NATIVE=OFF \
    -DBUILD_SHARED_LIBS=OFF -DSW_BUILD=OFF -DBUILD_TRAINING_TOOLS=OFF -DBUILD_TESTS=OFF \
    -DDISABLE_ARCHIVE=ON -DDISABLE_CURL=ON -DGRAPHICS_DISABLED=ON -DOPENMP_BUILD=OFF \
    -DLeptonica_DIR="$prefix/lib/cmake/leptonica"
  # A static Tesseract links Winsock too; Leptonica's own .pc file names what comes after it.
  sed -i 's/^Libs: .*/Libs: -L${libdir} -ltesseract53 -lws2_32/' "$prefix/lib/pkgconfig/tesseract.pc"
}

# The HEIC decoder (LGPL): DLLs beside the programs, which the user may replace, with the C and C++
# runtimes linked in (no MinGW DLL beside them), as the programs have them, and not exported: a
# DLL that exported winpthreads' functions would clash with the programs' own copy.
dll_link_flags="-static -s -Wl,--exclude-libs,libstdc++.a:libgcc.a:libgcc_eh.a:libpthread.a:libwinpthread.a"
build_libde265() {
  configure_for_windows . -DBUILD_SHARED_LIBS=ON -DENABLE_SDL=OFF -DENABLE_DECODER=OFF -DENABLE_ENCODER=OFF \
    -DCMAKE_SHARED_LINKER_FLAGS="$dll_link_flags"
}

build_libheif() {
  prepare_libheif_source
  configure_for_windows . "${libheif_cmake_options[@]}" -DCMAKE_SHARED_LINKER_FLAGS="$dll_link_flags"
}

# The libraries, in build order: the stamp in the prefix (.STAMP.done: built, so skipped), the
# name shown, where the source comes from (a Debian source package, or a folder by its absolute
# path) and the build step. A new stamp name rebuilds that library in every cache once.
libraries=(
  "sqlite3    SQLite      sqlite3             build_sqlite3"
  "brotli     Brotli      brotli              build_brotli"
  "libcsv-dll libcsv      libcsv              build_libcsv"
  "zlib       zlib        zlib                build_zlib"
  "libzip     libzip      libzip              build_libzip"
  "expat      Expat       expat               build_expat"
  "gtest      GoogleTest  /usr/src/googletest build_gtest"
  "libjpeg    libjpeg-turbo libjpeg-turbo     build_libjpeg"
  "libpng     libpng      libpng1.6           build_libpng"
  "libwebp    libwebp     libwebp             build_libwebp"
  "libtiff    libtiff     tiff                build_libtiff"
  "giflib     giflib      giflib              build_giflib"
  "openjpeg   OpenJPEG    openjpeg2           build_openjpeg"
  "leptonica  Leptonica   leptonlib           build_leptonica"
  "qpdf       QPDF        qpdf                build_qpdf"
  "tesseract  Tesseract   tesseract           build_tesseract"
  "libde265   libde265    libde265            build_libde265"
  "libheif    libheif     libheif             build_libheif"
)

need_sources() {
  local entry stamp title source step
  for entry in "${libraries[@]}"; do
    read -r stamp title source step <<<"$entry"
    [[ $source == /* ]] || [ -f "$prefix/.$stamp.done" ] || return 0
  done
  return 1
}
if need_sources; then
  ensure_deb_src
fi

mkdir -p "$prefix"
# One build at a time, even from several clones sharing the prefix.
exec 9>"$prefix/.lock"
flock 9

# build_library STAMP TITLE SOURCE STEP (one line of the table above): unless stamped, unpacks the
# source package into a fresh work folder (a source folder is taken where it is), runs the step
# in it, and stamps the library.
build_library() {
  local stamp=$1 title=$2 source=$3 step=$4 src
  [ -f "$prefix/.$stamp.done" ] && return 0
  echo "Building $title for Windows into $prefix"
  rm -rf "$work"
  mkdir -p "$work" "$prefix/include" "$prefix/lib/pkgconfig"
  if [[ $source == /* ]]; then
    src=$source
  else
    (cd "$work" && apt-get source -qq "$source" >/dev/null)
    src=$(find "$work" -maxdepth 1 -type d -name "$source-*" | head -n1)
  fi
  (
    cd "$src"
    "$step"
  )
  rm -rf "$work"
  touch "$prefix/.$stamp.done"
}
for entry in "${libraries[@]}"; do
  # shellcheck disable=SC2086  # the table's columns
  build_library $entry
done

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
