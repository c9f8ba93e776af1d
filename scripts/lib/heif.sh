# The HEIC decoder's build, the same for Linux and Windows (sourced by the install scripts): libheif
# from Debian's source package with libde265 as its only codec. No x265 (GPL), no AV1 codecs, no
# encoder, no examples, no GDK-Pixbuf loader or thumbnailer, no plugins loaded at run time: one
# shared library (LGPL) that the user may replace.
libheif_cmake_options=(
  -DBUILD_SHARED_LIBS=ON -DENABLE_PLUGIN_LOADING=OFF -DWITH_EXAMPLES=OFF -DWITH_LIBDE265=ON
  -DWITH_LIBDE265_PLUGIN=OFF -DWITH_X265=OFF -DWITH_DAV1D=OFF -DWITH_AOM_ENCODER=OFF
  -DWITH_AOM_DECODER=OFF -DWITH_SvtEnc=OFF -DWITH_RAV1E=OFF -DWITH_DEFLATE_HEADER_COMPRESSION=OFF
)

# prepare_libheif_source: in the unpacked source, drops the GDK-Pixbuf loader and the thumbnailer,
# which its CMake build adds wherever it finds GDK-Pixbuf.
prepare_libheif_source() {
  sed -i -e '/^add_subdirectory (gdk-pixbuf)/d' -e '/^add_subdirectory (gnome)/d' CMakeLists.txt
}
