# A Debian package of the installed program: cpack -G DEB in the build folder.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME towari)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The towari developers")
set(CPACK_PACKAGE_CONTACT "The towari developers <towari@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Read a text file one line at a time in another window's title bar")
set(CPACK_PACKAGE_DESCRIPTION
    "トワリ shows a plain-text file one line at a time in the title bar of another program's\n"
    "window. It reads UTF-8, Shift_JIS (CP932), EUC-JP and UTF-16 files.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libc6 (>= 2.34), libstdc++6 (>= 12), libgcc-s1, libqt6core6 (>= 6.4), libqt6gui6 (>= 6.4), libqt6widgets6 (>= 6.4), libicu72, libxcb1, libxcb-ewmh2, libxcb-icccm4")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-ipafont-gothic, fonts-noto-cjk, qt6-translations-l10n")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Only the program: the tests and benchmarks are not installed.
set(CPACK_STRIP_FILES ON)
include(CPack)
