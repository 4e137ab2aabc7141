# The Debian package (cpack -G DEB; `make deb`). Its Depends are the shared libraries' packages
# found by dpkg-shlibdeps plus what the program loads or needs without linking it: the Japanese
# dialog font, Qt's Wayland platform plugin and Qt's own texts in Japanese.
set(CPACK_PACKAGE_NAME corvantis)
set(CPACK_PACKAGE_VENDOR "Corvantis")
set(CPACK_PACKAGE_CONTACT "Corvantis maintainers <maintainers@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "retroactive sound recorder")
set(CPACK_PACKAGE_DESCRIPTION
    "Records sound retroactively: while recording it keeps only the most recent 1 to 9\n\
minutes from the default sound input in a ring file on disk; Stop writes that stretch,\n\
oldest first, into a 16-bit stereo 44.1 kHz WAVE file, and New does the same and starts\n\
the next recording at once with the number in the file name counted up.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-ipafont-gothic | fonts-noto-cjk, qt6-wayland, qt6-translations-l10n")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

set(CPACK_GENERATOR DEB)
include(CPack)
