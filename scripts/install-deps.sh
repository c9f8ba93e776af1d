#!/usr/bin/env bash
# Installs every Debian package the build and the tests need, and builds the HEIC decoder once
# (libheif, into $EXPENSES_LINUX_PREFIX: see scripts/lib/cache-dirs.sh). Safe to run again: apt is
# only touched when something is missing, libheif built only when its stamp in the prefix is
# missing. Prints nothing when all is in place.
set -euo pipefail
source "$(dirname "$0")/lib/apt.sh"
source "$(dirname "$0")/lib/cache-dirs.sh"
source "$(dirname "$0")/lib/heif.sh"

build_pkgs=(cmake g++ pkg-config libwebkit2gtk-4.1-dev libfontconfig-dev libsqlite3-dev libbrotli-dev
            nlohmann-json3-dev libgtest-dev libpng-dev libcsv-dev nettle-dev libzip-dev
            libexpat1-dev libqpdf-dev libtesseract-dev libleptonica-dev libde265-dev dpkg-dev
            tesseract-ocr-eng tesseract-ocr-deu tesseract-ocr-fra tesseract-ocr-spa tesseract-ocr-ita
            tesseract-ocr-nld tesseract-ocr-por tesseract-ocr-osd)
test_pkgs=(xvfb xauth webkit2gtk-driver xdotool x11-utils imagemagick sqlite3 dbus-daemon
           clang libclang-rt-14-dev clang-19 libclang-rt-19-dev libx11-dev appstream dpkg-dev file time
           chromium chromium-driver libsoup-3.0-dev poppler-utils fontconfig fonts-dejavu-core
           at-spi2-core libatspi2.0-dev libheif-examples)

# The start-up benchmark's peer and its screen watcher (bench/launch-bench.js); the receipt scan's
# peer (the plain `tesseract` command) and the fonts its receipts are drawn with (bench/scan-bench.sh).
bench_pkgs=(homebank xvfb libx11-dev libxext-dev sqlite3 tesseract-ocr imagemagick fonts-dejavu-core)

want=("${build_pkgs[@]}")
if [ "${1:-}" = "--bench" ]; then
  want+=("${bench_pkgs[@]}")
  command -v node >/dev/null || want+=(nodejs)
fi
if [ "${1:-}" = "--test" ]; then
  want+=("${test_pkgs[@]}")
  # Node may come from elsewhere than Debian (and Debian's npm conflicts with it): only ask apt when absent.
  command -v node >/dev/null || want+=(nodejs)
  command -v npm >/dev/null || want+=(npm)
fi

ensure_packages "${want[@]}"

# libheif from Debian's source package, with Debian's libde265 (which links nothing GPL) as its
# only codec; Debian's own libheif1 links x265.
prefix=$EXPENSES_LINUX_PREFIX
if [ ! -f "$prefix/.libheif.done" ]; then
  ensure_deb_src
  mkdir -p "$prefix"
  exec 9>"$prefix/.lock"
  flock 9
  if [ ! -f "$prefix/.libheif.done" ]; then
    echo "Building libheif into $prefix"
    work="$prefix/.work"
    rm -rf "$work"
    mkdir -p "$work"
    (
      cd "$work"
      apt-get source -qq libheif >/dev/null
      cd libheif-*/
      prepare_libheif_source
      cmake -S . -B bld -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib \
        "${libheif_cmake_options[@]}" --no-warn-unused-cli -Wno-dev >/dev/null
      cmake --build bld -j2 >/dev/null
      cmake --install bld >/dev/null
    )
    rm -rf "$work"
    touch "$prefix/.libheif.done"
  fi
fi
