# `cpack -G DEB` in the build directory makes two packages from the install rules' two components:
# wiretally_VERSION_ARCH.deb (both programs, man pages, completions, units, examples; no X library) and
# wiretally-gui_VERSION_ARCH.deb (the window module). Debian packages install under /usr whatever prefix the
# build was configured with: the files that name the programs are written at install time (install.cmake),
# so they name /usr/bin in the package and the configured prefix for `cmake --install`.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME wiretally)
set(CPACK_PACKAGE_VENDOR "the wiretally developers")
set(CPACK_PACKAGE_CONTACT "wiretally developers <devel@wiretally.example>")
# CPack's own default, which it does not prepend to the descriptions: each package below has its own synopsis.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CMAKE_PROJECT_NAME} built using CMake")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Installs into the staging tree through DESTDIR, so that install-time code sees /usr as the prefix.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Dependencies come from the binaries themselves (dpkg-shlibdeps, in dpkg-dev).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Every directory in the package is root's, whoever builds it.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL wiretally gui)
set(CPACK_DEBIAN_WIRETALLY_PACKAGE_NAME wiretally)
set(CPACK_DEBIAN_WIRETALLY_DESCRIPTION "${PROJECT_DESCRIPTION}
wiretally reads the kernel's per-interface byte counters, appends them to a CSV
traffic log and shows how much each interface received and sent today. It runs
as a console tool, from cron or a systemd timer; its window comes with the
package wiretally-gui. wiretally-stats reads the same log for days, months,
billing cycles and ranges, summed across counter resets, as a table, CSV, JSON,
an SVG chart or metrics for a node exporter's textfile collector.")
set(CPACK_DEBIAN_GUI_PACKAGE_NAME wiretally-gui)
set(CPACK_DEBIAN_GUI_PACKAGE_SECTION x11)
# The module and the program pass one record between them, so they must come from the same build.
set(CPACK_DEBIAN_GUI_PACKAGE_DEPENDS "wiretally (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_GUI_DESCRIPTION "X11 window for wiretally
The window of wiretally: today's totals per interface, recording, the
self-test and example data in a small X11 window, opened by running wiretally
with DISPLAY set. The console program in the package wiretally works without
it.")

# Adds what only a Debian package carries (each package's changelog).
set(WIRETALLY_CHANGELOG "${CMAKE_CURRENT_SOURCE_DIR}/packaging/changelog")
configure_file(packaging/package_extras.cmake.in ${CMAKE_CURRENT_BINARY_DIR}/package_extras.cmake @ONLY)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_BINARY_DIR}/package_extras.cmake)
include(CPack)
