# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
# Compile and link settings shared by the product's targets (not the tests).
add_library(trevik_product_options INTERFACE)

if(MSVC)
  target_compile_options(trevik_product_options INTERFACE /W4 $<$<BOOL:${TREVIK_WERROR}>:/WX> /guard:cf)
  target_link_options(trevik_product_options INTERFACE /guard:cf)
  # Each deliverable carries its own C runtime (/MT). This path is kept simple
  # and is not built here: no MSVC on the project's machines.
  set(CMAKE_MSVC_RUNTIME_LIBRARY "MultiThreaded$<$<CONFIG:Debug>:Debug>")
else()
  target_compile_options(trevik_product_options INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
    # Reproducible: no build or source folder recorded in the binaries.
    -ffile-prefix-map=${PROJECT_SOURCE_DIR}=. -ffile-prefix-map=${PROJECT_BINARY_DIR}=.
    $<$<BOOL:${TREVIK_WERROR}>:-Werror>
    $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti>)
  # Each deliverable carries its own C++ and gcc runtime: no libstdc++ or
  # libgcc_s in the dynamic section.
  target_link_options(trevik_product_options INTERFACE -static-libstdc++ -static-libgcc)
  if(NOT WIN32 AND NOT APPLE)
    # Every import is bound when the program or library is loaded: with an
    # export missing, nothing starts (as on Windows), instead of dying at the
    # first call of the missing function.
    target_link_options(trevik_product_options INTERFACE -Wl,-z,now)
    # The C runtime's start files refer weakly to symbols that nothing here
    # defines (__gmon_start__, _ITM_registerTMCloneTable and its pair): left
    # dynamic, the loader searches every loaded object for each of them at
    # every start, in vain. Resolved to nothing at link time instead, where
    # the linker knows how: x86 (the ARM linkers ignore it, with a warning).
    include(CheckLinkerFlag)
    check_linker_flag(CXX "-Wl,-z,nodynamic-undefined-weak" TREVIK_LINKER_STATIC_UNDEFINED_WEAK)
    if(TREVIK_LINKER_STATIC_UNDEFINED_WEAK AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|i[3-6]86)$")
      target_link_options(trevik_product_options INTERFACE -Wl,-z,nodynamic-undefined-weak)
    endif()
  endif()
  if(WIN32)
    # Static runtime; no link time stamp in the PE header.
    target_link_options(trevik_product_options INTERFACE -static -Wl,--no-insert-timestamp)
    # A guard value checked before a function with a local array returns,
    # and bounds-checked string and memory copies where the size is known:
    # both from the gcc runtime's libssp, linked in statically.
    target_compile_options(trevik_product_options INTERFACE
      -fstack-protector-strong $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
    target_link_options(trevik_product_options INTERFACE -fstack-protector-strong)
    # Control Flow Guard: every indirect call checked against the module's
    # table of valid targets (clang instruments the calls; lld, given
    # --guard-cf by clang, writes the table). Windows enforces it when the
    # process runs with CFG (the default for a program marked for it); a
    # program that loads solvane.dll and is not marked runs it unenforced.
    # The gcc support libraries linked in are not instrumented: lld counts
    # every function they refer to as a valid target, as MSVC's linker does.
    # The release's toolchain has it (clang 16 or later); an older one
    # builds without it, saying so, and the PE check refuses the result.
    if(MINGW)
      include(CheckCXXCompilerFlag)
      check_cxx_compiler_flag(-mguard=cf TREVIK_COMPILER_GUARD_CF)
      if(TREVIK_COMPILER_GUARD_CF)
        target_compile_options(trevik_product_options INTERFACE -mguard=cf)
        target_link_options(trevik_product_options INTERFACE -mguard=cf)
      else()
        message(WARNING "${CMAKE_CXX_COMPILER} ${CMAKE_CXX_COMPILER_VERSION} has no -mguard=cf: "
          "the Windows binaries are built without Control Flow Guard (clang 16 or later has it)")
      endif()
    endif()
  endif()
endif()

# Windows: where a module's imported DLLs may come from, as LOAD_LIBRARY_SEARCH_*
# flags (a number), kept in the module's load configuration.
function(trevik_dependent_load_flags target flags)
  if(MSVC)
    target_link_options(${target} PRIVATE /DEPENDENTLOADFLAG:${flags})
  elseif(MINGW)
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/common/load_config_windows.S)
    target_compile_definitions(${target} PRIVATE TREVIK_DEPENDENT_LOAD_FLAGS=${flags})
  endif()
endfunction()
