# The Debian package: `cpack -G DEB` in a build folder gives
# image-converter_VERSION_amd64.deb with what `cmake --install` installs (the
# programs, the manual page, the .desktop file and the icons). Depends comes
# from dpkg-shlibdeps (dpkg-dev), which reads the libraries the programs link.
set(CPACK_PACKAGE_NAME image-converter)
set(CPACK_PACKAGE_VENDOR "The Image converter developers")
set(IMGCONV_PACKAGE_MAINTAINER "The Image converter developers <image-converter@localhost>"
    CACHE STRING "The Debian package's Maintainer field: a name and an e-mail address")
set(CPACK_PACKAGE_CONTACT ${IMGCONV_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "batch image converter for folder trees")
# The formats named here are the format table's; tests/format_table_test.cpp
# holds the two lists to it.
set(CPACK_PACKAGE_DESCRIPTION
    "Converts every image of a folder tree into a mirrored result tree: fits it into a
width x height, optionally padded with a fill colour, re-encodes it, and names the
results 1, 2, 3, ... Reads BMP, JPEG, GIF, PNG and TIFF, and on request also HEIF,
WebP, AVIF, JPEG XL and camera RAW; writes BMP, JPEG, GIF, PNG, WebP, AVIF, JPEG XL and TIFF.
Offers the command line imgconv and the dialog image-converter.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_GENERATOR DEB)

include(GNUInstallDirs)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/image-converter RENAME copyright)

include(CPack)
