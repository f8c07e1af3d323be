# `cpack -G DEB` in the build directory makes wiretally_VERSION_ARCH.deb from every install() rule of the tree.
# Configure with -DCMAKE_INSTALL_PREFIX=/usr for it: the package installs under the configured prefix, so that
# the paths written into the man page and the units at configure time are the ones the package holds.
if(NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  message(STATUS "Debian package: prefix is ${CMAKE_INSTALL_PREFIX}; configure with -DCMAKE_INSTALL_PREFIX=/usr for one")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME wiretally)
set(CPACK_PACKAGE_VENDOR "the wiretally developers")
set(CPACK_PACKAGE_CONTACT "wiretally developers <devel@wiretally.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
    "wiretally reads the kernel's per-interface byte counters, appends them to a CSV\n\
traffic log and shows how much each interface received and sent today. It runs\n\
as a console tool, from cron or a systemd user timer, or as a small X11 window.\n\
wiretally-stats reads the same log for days, months, billing cycles and ranges,\n\
summed across counter resets, as a table, CSV, JSON, an SVG chart or metrics\n\
for a node exporter's textfile collector.")
set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Dependencies come from the binaries themselves (dpkg-shlibdeps, in dpkg-dev).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Every directory in the package is root's, whoever builds it.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Adds what only a Debian package carries (the changelog) and compresses any man page left uncompressed.
set(WIRETALLY_CHANGELOG "${CMAKE_CURRENT_SOURCE_DIR}/packaging/changelog")
configure_file(packaging/package_extras.cmake.in ${CMAKE_CURRENT_BINARY_DIR}/package_extras.cmake @ONLY)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_BINARY_DIR}/package_extras.cmake)
include(CPack)
