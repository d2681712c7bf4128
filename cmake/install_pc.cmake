# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
# Run by `cmake --install`: writes solvane.pc for the prefix this install
# really uses (a --prefix given at install time included), so that its paths
# are plain absolute ones and pkg-config recognises the system's folders.
# Set by the install rule: solvane_pc_template, solvane_pc_work,
# solvane_pc_libdir, solvane_pc_includedir, solvane_pc_version,
# solvane_pc_relocatable.
cmake_path(SET PREFIX NORMALIZE "${CMAKE_INSTALL_PREFIX}")
string(REGEX REPLACE "(.)/$" "\\1" PREFIX "${PREFIX}")
if(solvane_pc_relocatable)
  # For an archive unpacked anywhere: the prefix as seen from the file itself.
  file(RELATIVE_PATH up "${PREFIX}/${solvane_pc_libdir}/pkgconfig" "${PREFIX}")
  set(PREFIX "\${pcfiledir}/${up}")
endif()
set(LIBDIR "${solvane_pc_libdir}")
set(INCLUDEDIR "${solvane_pc_includedir}")
set(VERSION "${solvane_pc_version}")
# A folder of its own for each destination: installs of one build tree to
# two places at once must not write the same file.
string(MD5 destination "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
configure_file("${solvane_pc_template}" "${solvane_pc_work}/${destination}/solvane.pc" @ONLY)
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${LIBDIR}/pkgconfig" TYPE FILE
  FILES "${solvane_pc_work}/${destination}/solvane.pc")
