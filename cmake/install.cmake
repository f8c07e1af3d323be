# What `cmake --install` puts under the prefix. Binaries are stripped unless the caller sets
# CMAKE_INSTALL_DO_STRIP to 0 (`cmake -DCMAKE_INSTALL_DO_STRIP=0 -P cmake_install.cmake`).
# Two components, one Debian package each (debian/rules): wiretally (everything not marked otherwise) and gui
# (the window module, which alone needs X).
include(GNUInstallDirs)
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME wiretally)

install(CODE "if(NOT DEFINED CMAKE_INSTALL_DO_STRIP)\n  set(CMAKE_INSTALL_DO_STRIP 1)\nendif()" ALL_COMPONENTS)
install(TARGETS wiretally RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS wiretally-gui LIBRARY DESTINATION ${WIRETALLY_MODULE_DIR} COMPONENT gui)

# wiretally_install_named(SOURCE DESTINATION [GZIP]): installs a file that names the installed programs, with
# their paths filled in at install time from the prefix being installed to (cmake/install_named.cmake).
function(wiretally_install_named source destination)
  cmake_parse_arguments(arg "GZIP" "" "" ${ARGN})
  get_filename_component(name ${source} NAME)
  string(REGEX REPLACE "\\.in$" "" name ${name})
  set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  install(CODE "
    set(named_source \"${source}\")
    set(named_staged \"${CMAKE_BINARY_DIR}/installed/${name}\")
    set(named_destination \"${destination}\")
    set(named_bindir \"${CMAKE_INSTALL_BINDIR}\")
    set(named_gzip ${arg_GZIP})
    include(\"${CMAKE_SOURCE_DIR}/cmake/install_named.cmake\")")
endfunction()

# The man pages gzipped, naming the installed binaries.
wiretally_install_named(${CMAKE_CURRENT_SOURCE_DIR}/docs/wiretally.1 ${CMAKE_INSTALL_MANDIR}/man1 GZIP)
wiretally_install_named(${CMAKE_CURRENT_SOURCE_DIR}/docs/wiretally-stats.1 ${CMAKE_INSTALL_MANDIR}/man1 GZIP)
# A crontab line for the user to take over, not a system cron job: each user records into their own log.
wiretally_install_named(${CMAKE_CURRENT_SOURCE_DIR}/contrib/wiretally.cron.in ${CMAKE_INSTALL_DOCDIR}/examples)
# systemd looks for user units under <prefix>/lib/systemd/user for /usr and /usr/local alike.
wiretally_install_named(${CMAKE_CURRENT_SOURCE_DIR}/contrib/wiretally.service.in lib/systemd/user)
install(FILES contrib/wiretally.timer DESTINATION lib/systemd/user)
# The formats' contract, which wiretally-stats(1) points at.
install(FILES docs/stats-formats.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/wiretally-gui RENAME copyright COMPONENT gui)

# --- The recorder for the whole machine and the fleet's rules ---------------------------------------------
# A system service and timer that record as the unprivileged user wiretally into
# /var/lib/wiretally/traffic.csv; the user comes from a sysusers.d entry. `cmake --install` enables nothing;
# the Debian package makes the user and enables and starts the timer (debhelper's scripts). systemd looks for
# system units under <prefix>/lib/systemd/system, for /usr and /usr/local alike.
wiretally_install_named(${CMAKE_CURRENT_SOURCE_DIR}/contrib/system/wiretally.service.in lib/systemd/system)
install(FILES contrib/system/wiretally.timer DESTINATION lib/systemd/system)
install(FILES contrib/system/wiretally.sysusers DESTINATION lib/sysusers.d RENAME wiretally.conf)
# The system log's monthly rotation: logrotate reads /etc/logrotate.d whatever the prefix the programs went
# to. A file under /etc is a conffile of the Debian package (dh_installdeb), the administrator's to change.
wiretally_install_named(${CMAKE_CURRENT_SOURCE_DIR}/contrib/logrotate/wiretally.in /etc/logrotate.d)
wiretally_install_named(${CMAKE_CURRENT_SOURCE_DIR}/contrib/logrotate/logrotate-user.conf.in ${CMAKE_INSTALL_DOCDIR}/examples)
# Prometheus recording and alerting rules for a fleet whose hosts export with wiretally-stats.
install(FILES contrib/prometheus/wiretally-rules.yml DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
# wiretally-stats' settings, commented out: for /etc/wiretally/stats.conf or ~/.config/wiretally/stats.conf.
install(FILES contrib/stats.conf DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
