# Desktop installation: the program, its desktop entry, icons in the hicolor theme, the
# AppStream metainfo, the third-party notices, and a .deb through CPack (cpack -G DEB in the
# build folder).
include(GNUInstallDirs)

set(EXPENSES_APP_ID "com.parvella.expenses")
set(EXPENSES_PACKAGE "parvella-expenses")
set(EXPENSES_ICON_DIR "${PROJECT_SOURCE_DIR}/icons")

install(TARGETS parvella-expenses RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# libheif, the program's own build (Debian's links x265, GPL), in a folder of the package's own
# that the installed program's RPATH names: under its soname, which the user may replace.
set(EXPENSES_PRIVATE_LIBDIR lib/${EXPENSES_PACKAGE})
file(REAL_PATH "${EXPENSES_HEIF_SHARED_LIBRARY}" heif_file)
execute_process(COMMAND objdump -p "${heif_file}" OUTPUT_VARIABLE heif_headers COMMAND_ERROR_IS_FATAL ANY)
if(NOT heif_headers MATCHES "SONAME +([^ \n]+)")
  message(FATAL_ERROR "${heif_file} names no soname")
endif()
install(FILES "${heif_file}" DESTINATION ${EXPENSES_PRIVATE_LIBDIR} RENAME ${CMAKE_MATCH_1})
# The receipt scan's module beside it, which the program loads on the first scan through its RPATH.
install(TARGETS expenses_scan LIBRARY DESTINATION ${EXPENSES_PRIVATE_LIBDIR})
set_target_properties(expenses_scan PROPERTIES INSTALL_RPATH "$ORIGIN")
set_target_properties(parvella-expenses PROPERTIES INSTALL_RPATH "$ORIGIN/../${EXPENSES_PRIVATE_LIBDIR}")
install(FILES linux/${EXPENSES_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES linux/${EXPENSES_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
# Beside the package's other documents, where Debian keeps them: /usr/share/doc/<package>/.
install(FILES third-party-notices.txt DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${EXPENSES_PACKAGE})
foreach(icon IN ITEMS "32x32.png;32x32" "128x128.png;128x128" "128x128@2x.png;256x256")
  list(GET icon 0 file)
  list(GET icon 1 size)
  install(FILES ${EXPENSES_ICON_DIR}/${file} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}/apps
          RENAME ${EXPENSES_APP_ID}.png)
endforeach()

set(CPACK_PACKAGE_NAME "${EXPENSES_PACKAGE}")
set(CPACK_PACKAGE_VENDOR "Parvella")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Record and summarise a small business's expenses")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "${EXPENSES_PACKAGE}")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Parvella <support@parvella.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION "misc")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_GENERATOR "DEB")
include(CPack)
