# Lays out the Windows package and zips it: run as
#   cmake -DZIP=... -DSTAGE=... -DSOURCE=... -DMANUALS=... -DOSKIVER=... -DOSKIVER_DB=...
#         -DPYTHON=... -P windows-package.cmake
# Texts get CR LF line ends: the README written for Windows, the batch file
# of a scheduled run, and the manual pages (from MANUALS, where the build
# filled in the version) formatted as plain text (no overstrike, no escape
# sequences) in their Windows form (-rWINDOWS=1).  tools/zip_folder.py zips the folder, so that the same files
# always give the same zip.
get_filename_component(folder ${ZIP} NAME_WLE)
set(root ${STAGE}/${folder})
file(REMOVE_RECURSE ${STAGE})
file(MAKE_DIRECTORY ${root})
file(COPY ${OSKIVER} ${OSKIVER_DB} DESTINATION ${root})

function(write_crlf path text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${path} "${text}")
endfunction()

file(READ ${SOURCE}/docs/windows/README.txt readme)
# The folder the zip holds, by its name with the version.
string(REPLACE "@FOLDER@" "${folder}" readme "${readme}")
write_crlf(${root}/README.txt "${readme}")
# The batch file of a scheduled run: cmd.exe reads a batch file with CR LF
# line ends as it is meant.
file(READ ${SOURCE}/docs/windows/tw2002.bat batch)
write_crlf(${root}/tw2002.bat "${batch}")

foreach(page oskiver oskiver-db)
  execute_process(COMMAND groff -man -Tascii -P-cbou -rWINDOWS=1 ${MANUALS}/${page}.1
    OUTPUT_VARIABLE text RESULT_VARIABLE status
    ERROR_VARIABLE errors)
  if(NOT status EQUAL 0 OR text STREQUAL "")
    message(FATAL_ERROR "groff could not format ${MANUALS}/${page}.1 (apt-get install groff): ${errors}")
  endif()
  write_crlf(${root}/${page}.txt "${text}")
endforeach()

execute_process(COMMAND ${PYTHON} ${SOURCE}/tools/zip_folder.py ${ZIP} ${root}
                        ${SOURCE}/packaging/deb/changelog
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "could not write ${ZIP}")
endif()
