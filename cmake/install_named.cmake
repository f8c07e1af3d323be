# Run at install time for one file that names the installed programs (see wiretally_install_named in
# install.cmake): the paths come from the prefix of this install, so `cmake --install --prefix ...` and the
# Debian package's /usr both name the programs where they end up. The tree's man pages show the default
# prefix /usr/local; the templates say @WIRETALLY_BIN@ and @WIRETALLY_STATS_BIN@.
set(bin "${CMAKE_INSTALL_PREFIX}/${named_bindir}")
file(READ "${named_source}" text)
string(REPLACE "/usr/local/bin/" "${bin}/" text "${text}")
string(REPLACE "@WIRETALLY_BIN@" "${bin}/wiretally" text "${text}")
string(REPLACE "@WIRETALLY_STATS_BIN@" "${bin}/wiretally-stats" text "${text}")
file(WRITE "${named_staged}" "${text}")
if(named_gzip)
  # -n keeps the name and time out, so the bytes do not depend on when the file was made.
  execute_process(COMMAND gzip -9nf "${named_staged}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "gzip failed on ${named_staged}")
  endif()
  set(named_staged "${named_staged}.gz")
endif()
# An absolute destination (/etc/logrotate.d) stays where it is whatever the prefix; DESTDIR still applies.
if(IS_ABSOLUTE "${named_destination}")
  set(named_into "${named_destination}")
else()
  set(named_into "${CMAKE_INSTALL_PREFIX}/${named_destination}")
endif()
file(INSTALL DESTINATION "${named_into}" TYPE FILE FILES "${named_staged}")
