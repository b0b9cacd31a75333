# The documentation every install carries, and the Debian package that
# scripts/package builds with CPack's DEB generator from the same install
# rules: the package holds exactly what cmake --install installs (with
# prefix /usr), plus what Debian asks of a package (compressed man pages,
# changelog.Debian.gz, maintainer scripts). Its version is the project's.
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${CMAKE_CURRENT_LIST_DIR}/debian/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME formprnt)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CONTACT "FORMPRNT developers <formprnt@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "print text files as multi-column pages on a 400-dpi page printer")
set(CPACK_PACKAGE_DESCRIPTION
    "FORMPRNT prints text files (program listings, documents, Shift-JIS Japanese
text) as pages laid out in a grid of cells, columns across and tiers down,
with page titles, file banners, line numbers, tab expansion and break
markers, in the control sequences of a 400-dpi page printer.

The package holds formprnt, the printer emulator prn2pdf, which draws a
printer stream as PDF or PNG, the CUPS filter formprnttopdf with its
MIME rules, so that CUPS prints a saved printout on any printer, and the
printer application formprnt-printer-app, an IPP Everywhere printer that
lays out the text any client sends (its systemd unit is installed, not
started).")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Libraries from the binaries (dpkg-shlibdeps: libpappl1 among them, for
# formprnt-printer-app, and named here as well); the font prn2pdf draws with;
# libcups2, which formprnt loads itself for a cups: destination, so that
# shlibdeps cannot see it.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-ipafont-gothic, libcups2, libpappl1")
# The file printer and prn2pdf work without CUPS.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "cups, cups-client")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/debian/postinst
                                       ${CMAKE_CURRENT_LIST_DIR}/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in
               ${PROJECT_BINARY_DIR}/packaging/changelog.Debian @ONLY)
set(CPACK_FORMPRNT_DEB_CHANGELOG ${PROJECT_BINARY_DIR}/packaging/changelog.Debian)
set(CPACK_FORMPRNT_DEB_DOCDIR ${CMAKE_INSTALL_DOCDIR})
set(CPACK_FORMPRNT_DEB_MANDIR ${CMAKE_INSTALL_MANDIR})
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/deb_staging.cmake)
include(CPack)

# formprnt's title line and the newest row of its history show the project
# version as VmmLnn (V02L01 is 2.1), prn2pdf --version as it is; the package
# takes its version from the project too.
if(FORMPRNT_TESTS AND TARGET prn2pdf)
  add_test(NAME Version.FormprntAndPrn2pdfShowTheProjectVersion
           COMMAND ${CMAKE_COMMAND} -DFORMPRNT=$<TARGET_FILE:formprnt>
                   -DPRN2PDF=$<TARGET_FILE:prn2pdf> -DVERSION=${PROJECT_VERSION}
                   -P ${CMAKE_CURRENT_LIST_DIR}/check_version.cmake)
endif()
