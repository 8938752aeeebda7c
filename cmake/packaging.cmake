# SPDX-License-Identifier: MIT
# What an install adds beside the program and its desktop files. The Debian
# package is built from debian/ with dpkg-buildpackage (scripts/package-test.sh),
# which takes the licence from debian/copyright and the changelog from
# debian/changelog, so neither is installed here.
include(GNUInstallDirs)
if(TOWARI_SHELL AND NOT WIN32)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/towari.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
