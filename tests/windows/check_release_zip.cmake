# SPDX-License-Identifier: MIT
# Packs a Windows sub-build with CPack and checks the archive holds exactly
# what a user needs, and no test stand-in.
# cmake -DBUILD_DIR=... -DSYSTEM=win64 -DVERSION=... -P check_release_zip.cmake
execute_process(COMMAND ${CMAKE_CPACK_COMMAND} WORKING_DIRECTORY ${BUILD_DIR}
  RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cpack failed in ${BUILD_DIR}")
endif()
set(top trevik-${VERSION}-${SYSTEM})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar tf ${BUILD_DIR}/${top}.zip
  OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
string(REPLACE "\n" ";" entries "${listing}")
list(FILTER entries EXCLUDE REGEX "/$|^$")
list(SORT entries)
set(want ${top}/LICENSE.txt ${top}/README.txt ${top}/bin/solvane.dll ${top}/bin/trevik.exe
  ${top}/include/solvane.h ${top}/lib/libsolvane.dll.a)
list(SORT want)
if(NOT entries STREQUAL want)
  message(FATAL_ERROR "${top}.zip holds:\n  ${entries}\nwanted:\n  ${want}")
endif()
message(STATUS "${top}.zip: ${entries}")
