# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
# What an install holds beyond the two binaries, and the archives built from it.
include(CMakePackageConfigHelpers)

# Every install and archive carries the licence: beside the programs in a
# Windows archive, in the documentation folder elsewhere.
if(WIN32)
  install(FILES LICENSE DESTINATION . RENAME LICENSE.txt)
else()
  install(FILES LICENSE DESTINATION ${TREVIK_DATAROOTDIR}/doc/trevik)
endif()

if(NOT WIN32)
  # find_package(solvane) -> solvane::solvane, relocatable: every path in it
  # is found from the package's own folder.
  set(cmake_package_dir ${TREVIK_LIBDIR}/cmake/solvane)
  install(EXPORT solvaneTargets NAMESPACE solvane:: DESTINATION ${cmake_package_dir})
  configure_package_config_file(packaging/solvaneConfig.cmake.in
    ${CMAKE_BINARY_DIR}/packaging/solvaneConfig.cmake INSTALL_DESTINATION ${cmake_package_dir})
  write_basic_package_version_file(${CMAKE_BINARY_DIR}/packaging/solvaneConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/solvaneConfig.cmake
    ${CMAKE_BINARY_DIR}/packaging/solvaneConfigVersion.cmake DESTINATION ${cmake_package_dir})

  # pkg-config --cflags --libs solvane, written for the prefix of the install.
  install(CODE "
    set(solvane_pc_template \"${PROJECT_SOURCE_DIR}/packaging/solvane.pc.in\")
    set(solvane_pc_work \"${CMAKE_BINARY_DIR}/packaging\")
    set(solvane_pc_libdir \"${TREVIK_LIBDIR}\")
    set(solvane_pc_includedir \"${TREVIK_INCLUDEDIR}\")
    set(solvane_pc_version \"${PROJECT_VERSION}\")
    set(solvane_pc_relocatable \"${TREVIK_RELOCATABLE}\")
    include(\"${PROJECT_SOURCE_DIR}/cmake/install_pc.cmake\")")

  configure_file(packaging/trevik.1.in ${CMAKE_BINARY_DIR}/packaging/trevik.1 @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/trevik.1 DESTINATION ${TREVIK_MANDIR}/man1)
  configure_file(packaging/trevik-reading.1.in ${CMAKE_BINARY_DIR}/packaging/trevik-reading.1 @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/trevik-reading.1 DESTINATION ${TREVIK_MANDIR}/man1)
  # Where bash-completion looks for a command's completion on demand.
  install(FILES packaging/trevik.bash-completion
    DESTINATION ${TREVIK_DATAROOTDIR}/bash-completion/completions RENAME trevik)
else()
  # find_package(solvane) -> solvane::solvane for MSVC and mingw-w64 consumers
  # of the unpacked archive; the version file refuses the other architecture.
  set(cmake_package_dir ${TREVIK_LIBDIR}/cmake/solvane)
  configure_package_config_file(packaging/solvaneConfig-windows.cmake.in
    ${CMAKE_BINARY_DIR}/packaging/solvaneConfig.cmake INSTALL_DESTINATION ${cmake_package_dir}
    PATH_VARS TREVIK_BINDIR TREVIK_LIBDIR TREVIK_INCLUDEDIR)
  write_basic_package_version_file(${CMAKE_BINARY_DIR}/packaging/solvaneConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/solvaneConfig.cmake
    ${CMAKE_BINARY_DIR}/packaging/solvaneConfigVersion.cmake DESTINATION ${cmake_package_dir})

  # The release zips are packed from the install (packaging/windows-zip.sh).
  install(FILES packaging/README-windows.txt DESTINATION . RENAME README.txt)

  # The MSI installers are built on the Linux host from this build's
  # binaries (cmake/windows_builds.cmake, script/release).
endif()
