# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
# A Windows version resource for a target, from the project's version.
# FILE_TYPE is VFT_APP for a program, VFT_DLL for a library.
function(trevik_version_resource target description file_type)
  set(resource_description "${description}")
  set(resource_file_type ${file_type})
  get_target_property(output_name ${target} OUTPUT_NAME)
  if(NOT output_name)
    set(output_name ${target})
  endif()
  set(resource_internal_name ${output_name})
  if(file_type STREQUAL "VFT_DLL")
    set(resource_file_name ${output_name}.dll)
  else()
    set(resource_file_name ${output_name}.exe)
  endif()
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()
