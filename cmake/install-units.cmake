# Run by `cmake --install` (an install(SCRIPT) of CMakeLists.txt): the
# systemd service and the crontab line name the programs where this install
# puts them, and the manual pages the folder of its bash completions, so they
# are filled in here, when the prefix is known (that of --prefix: /usr for
# the Debian package, PREFIX for make install), and installed with the rest.
# OSKIVER_SOURCE, OSKIVER_STAGE, OSKIVER_BINDIR, OSKIVER_DOCDIR,
# OSKIVER_DATADIR, OSKIVER_MANDIR and OSKIVER_MANUALS (the pages with the
# version filled in) come from the install(CODE) before it.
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
# A folder of the install, as given or under the prefix.
function(install_folder folder result)
  if(IS_ABSOLUTE "${folder}")
    set(${result} "${folder}" PARENT_SCOPE)
  else()
    set(${result} "${CMAKE_INSTALL_PREFIX}/${folder}" PARENT_SCOPE)
  endif()
endfunction()
install_folder("${OSKIVER_DATADIR}" datadir)
install_folder("${OSKIVER_MANDIR}" mandir)
set(COMPLETIONDIR "${datadir}/bash-completion/completions")
foreach(page oskiver oskiver-db)
  configure_file("${OSKIVER_MANUALS}/${page}.1" "${OSKIVER_STAGE}/${page}.1" @ONLY)
endforeach()
configure_file("${OSKIVER_SOURCE}/packaging/systemd/oskiver@.service.in"
               "${OSKIVER_STAGE}/oskiver@.service" @ONLY)
configure_file("${OSKIVER_SOURCE}/packaging/cron/crontab.in" "${OSKIVER_STAGE}/crontab" @ONLY)
set(readable OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
# Where systemd looks for the units of the system under this prefix:
# /usr/lib/systemd/system, /usr/local/lib/systemd/system.
file(INSTALL "${OSKIVER_STAGE}/oskiver@.service" DESTINATION "${CMAKE_INSTALL_PREFIX}/lib/systemd/system"
     PERMISSIONS ${readable})
file(INSTALL "${OSKIVER_STAGE}/crontab" DESTINATION "${docdir}/examples" PERMISSIONS ${readable})
file(INSTALL "${OSKIVER_STAGE}/oskiver.1" "${OSKIVER_STAGE}/oskiver-db.1"
     DESTINATION "${mandir}/man1" PERMISSIONS ${readable})
