# Lays out the Windows package and zips it: run as
#   cmake -DZIP=... -DSTAGE=... -DSOURCE=... -DOSKIVER=... -DOSKIVER_DB=... -P windows-package.cmake
# Texts get CR LF line ends: the README written for Windows, and the manual
# pages formatted as plain text (no overstrike, no escape sequences) in their
# Windows form (-rWINDOWS=1).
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

foreach(page oskiver oskiver-db)
  execute_process(COMMAND groff -man -Tascii -P-cbou -rWINDOWS=1 ${SOURCE}/docs/${page}.1
    OUTPUT_VARIABLE text RESULT_VARIABLE status
    ERROR_VARIABLE errors)
  if(NOT status EQUAL 0 OR text STREQUAL "")
    message(FATAL_ERROR "groff could not format docs/${page}.1 (apt-get install groff): ${errors}")
  endif()
  write_crlf(${root}/${page}.txt "${text}")
endforeach()

file(REMOVE ${ZIP})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${ZIP} --format=zip ${folder}
  WORKING_DIRECTORY ${STAGE} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "could not write ${ZIP}")
endif()
