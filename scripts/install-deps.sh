#!/usr/bin/env bash
# Installs every Debian package the build and the tests need. Safe to run again:
# apt is only touched when something is missing.
set -euo pipefail
source "$(dirname "$0")/lib/apt.sh"

build_pkgs=(cmake g++ pkg-config libwebkit2gtk-4.1-dev libfontconfig-dev libsqlite3-dev libbrotli-dev
            nlohmann-json3-dev libgtest-dev libpng-dev libcsv-dev nettle-dev libzip-dev
            libexpat1-dev libqpdf-dev libtesseract-dev libleptonica-dev
            tesseract-ocr-eng tesseract-ocr-deu tesseract-ocr-fra tesseract-ocr-spa tesseract-ocr-ita
            tesseract-ocr-nld tesseract-ocr-por tesseract-ocr-osd)
test_pkgs=(xvfb xauth webkit2gtk-driver xdotool x11-utils imagemagick sqlite3 dbus-daemon
           clang libclang-rt-14-dev clang-19 libclang-rt-19-dev libx11-dev appstream dpkg-dev file time
           chromium chromium-driver libsoup-3.0-dev poppler-utils fontconfig fonts-dejavu-core
           at-spi2-core libatspi2.0-dev)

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
