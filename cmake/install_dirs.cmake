# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
# Where an install puts each part, as a packager gives it (typed or untyped,
# relative or absolute; GNUInstallDirs picks the defaults, e.g. Debian's
# multiarch library folder under /usr). Everything that points from one part
# to another is relative to the install itself: trevik's library search
# entry, the pkg-config file and the CMake package. So each folder must lie
# inside the prefix; anything else is refused here rather than installed
# wrongly.
if(NOT IS_ABSOLUTE "${CMAKE_INSTALL_PREFIX}")
  message(FATAL_ERROR "CMAKE_INSTALL_PREFIX must be an absolute path, not \"${CMAKE_INSTALL_PREFIX}\"")
endif()
cmake_path(SET TREVIK_PREFIX NORMALIZE "${CMAKE_INSTALL_PREFIX}")

# TREVIK_<DIR>: the folder relative to the prefix, normalised.
foreach(dir BINDIR LIBDIR INCLUDEDIR DATAROOTDIR MANDIR)
  cmake_path(SET full NORMALIZE "${CMAKE_INSTALL_FULL_${dir}}")
  cmake_path(IS_PREFIX TREVIK_PREFIX "${full}" NORMALIZE inside)
  file(RELATIVE_PATH relative "${TREVIK_PREFIX}" "${full}")
  if(NOT inside OR relative STREQUAL "")
    message(FATAL_ERROR "CMAKE_INSTALL_${dir} is \"${CMAKE_INSTALL_${dir}}\", which is not a folder "
      "inside CMAKE_INSTALL_PREFIX (${CMAKE_INSTALL_PREFIX}). trevik finds its library, and "
      "pkg-config and CMake find the header, relative to the install: give a folder under the prefix.")
  endif()
  set(TREVIK_${dir} "${relative}")
endforeach()
