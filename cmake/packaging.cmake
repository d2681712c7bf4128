# What an install holds beyond the two binaries, and the packages built from it.
include(CMakePackageConfigHelpers)

if(NOT WIN32)
  # find_package(solvane) -> solvane::solvane
  install(EXPORT solvaneTargets NAMESPACE solvane::
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/solvane)
  configure_package_config_file(packaging/solvaneConfig.cmake.in
    ${CMAKE_BINARY_DIR}/packaging/solvaneConfig.cmake
    INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/solvane)
  write_basic_package_version_file(${CMAKE_BINARY_DIR}/packaging/solvaneConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/solvaneConfig.cmake
    ${CMAKE_BINARY_DIR}/packaging/solvaneConfigVersion.cmake
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/solvane)

  # pkg-config --cflags --libs solvane
  configure_file(packaging/solvane.pc.in ${CMAKE_BINARY_DIR}/packaging/solvane.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/solvane.pc
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

  install(FILES packaging/trevik.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

  # A Debian package: cpack -G DEB in a build configured with prefix /usr.
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGE_NAME trevik)
  set(CPACK_PACKAGE_CONTACT "trevik maintainers")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Smart-card reader diagnostic over PC/SC (makes no payment)")
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libpcsclite1 (>= 1.9), libc6 (>= 2.34)")
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
  include(CPack)
else()
  # Release archives: one zip per Windows architecture.
  install(FILES packaging/README-windows.txt DESTINATION . RENAME README.txt)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_NAME trevik)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(CPACK_SYSTEM_NAME win64)
  else()
    set(CPACK_SYSTEM_NAME win32)
  endif()
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  include(CPack)
endif()
