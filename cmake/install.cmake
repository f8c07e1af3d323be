# What `cmake --install` puts under the prefix. Binaries are stripped unless the caller sets
# CMAKE_INSTALL_DO_STRIP to 0 (`cmake -DCMAKE_INSTALL_DO_STRIP=0 -P cmake_install.cmake`).
include(GNUInstallDirs)

install(CODE "if(NOT DEFINED CMAKE_INSTALL_DO_STRIP)\n  set(CMAKE_INSTALL_DO_STRIP 1)\nendif()")
install(TARGETS wiretally RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The full path the installed binary will have, written into the files that start it.
set(WIRETALLY_INSTALLED_BIN "${CMAKE_INSTALL_FULL_BINDIR}/wiretally")

# The man page in the tree shows the default prefix; the installed one names the real path.
file(READ ${CMAKE_CURRENT_SOURCE_DIR}/docs/wiretally.1 wiretally_man)
string(REPLACE "/usr/local/bin/wiretally" "${WIRETALLY_INSTALLED_BIN}" wiretally_man "${wiretally_man}")
file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/man/wiretally.1 CONTENT "${wiretally_man}" @ONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/docs/wiretally.1)

# Gzipped with -n so that the package's bytes do not depend on when it was built.
add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/man/wiretally.1.gz
                   COMMAND gzip -9nf -k ${CMAKE_CURRENT_BINARY_DIR}/man/wiretally.1
                   DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/man/wiretally.1
                   COMMENT "Compressing the man page")
add_custom_target(wiretally_man ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/man/wiretally.1.gz)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/man/wiretally.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

configure_file(contrib/wiretally.cron.in ${CMAKE_CURRENT_BINARY_DIR}/contrib/wiretally.cron @ONLY)
configure_file(contrib/wiretally.service.in ${CMAKE_CURRENT_BINARY_DIR}/contrib/wiretally.service @ONLY)
configure_file(contrib/wiretally.timer ${CMAKE_CURRENT_BINARY_DIR}/contrib/wiretally.timer COPYONLY)
# A crontab line for the user to take over, not a system cron job: each user records into their own log.
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/contrib/wiretally.cron
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
# systemd looks for user units under <prefix>/lib/systemd/user for /usr and /usr/local alike.
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/contrib/wiretally.service ${CMAKE_CURRENT_BINARY_DIR}/contrib/wiretally.timer
        DESTINATION lib/systemd/user)
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)

# --- The recorder for the whole machine and the fleet's rules ---------------------------------------------
# A system service and timer, installed but not enabled, that record as the unprivileged user wiretally into
# /var/lib/wiretally/traffic.csv; the user comes from a sysusers.d entry (the Debian package's postinst runs
# systemd-sysusers). systemd looks for system units under <prefix>/lib/systemd/system, for /usr and /usr/local.
configure_file(contrib/system/wiretally.service.in ${CMAKE_CURRENT_BINARY_DIR}/contrib/system/wiretally.service @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/contrib/system/wiretally.service contrib/system/wiretally.timer
        DESTINATION lib/systemd/system)
install(FILES contrib/system/wiretally.sysusers DESTINATION lib/sysusers.d RENAME wiretally.conf)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_SOURCE_DIR}/packaging/postinst)
# Prometheus recording and alerting rules for a fleet whose hosts export with wiretally-stats.
install(FILES contrib/prometheus/wiretally-rules.yml DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
