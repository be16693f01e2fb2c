# Run by `cmake --install` (an install(SCRIPT) of CMakeLists.txt): the
# systemd service and the crontab line name the programs where this install
# puts them, so they are filled in here, when the prefix is known (that of
# --prefix: /usr for the Debian package, PREFIX for make install), and
# installed with the rest.  OSKIVER_SOURCE, OSKIVER_STAGE, OSKIVER_BINDIR and
# OSKIVER_DOCDIR come from the install(CODE) before it.
if(IS_ABSOLUTE "${OSKIVER_BINDIR}")
  set(BINDIR "${OSKIVER_BINDIR}")
else()
  set(BINDIR "${CMAKE_INSTALL_PREFIX}/${OSKIVER_BINDIR}")
endif()
if(IS_ABSOLUTE "${OSKIVER_DOCDIR}")
  set(docdir "${OSKIVER_DOCDIR}")
else()
  set(docdir "${CMAKE_INSTALL_PREFIX}/${OSKIVER_DOCDIR}")
endif()
configure_file("${OSKIVER_SOURCE}/packaging/systemd/oskiver@.service.in"
               "${OSKIVER_STAGE}/oskiver@.service" @ONLY)
configure_file("${OSKIVER_SOURCE}/packaging/cron/crontab.in" "${OSKIVER_STAGE}/crontab" @ONLY)
set(readable OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
# Where systemd looks for the units of the system under this prefix:
# /usr/lib/systemd/system, /usr/local/lib/systemd/system.
file(INSTALL "${OSKIVER_STAGE}/oskiver@.service" DESTINATION "${CMAKE_INSTALL_PREFIX}/lib/systemd/system"
     PERMISSIONS ${readable})
file(INSTALL "${OSKIVER_STAGE}/crontab" DESTINATION "${docdir}/examples" PERMISSIONS ${readable})
