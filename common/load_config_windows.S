/* SPDX-FileCopyrightText: 2026 the trevik authors
 * SPDX-License-Identifier: MIT
 * The module's load configuration record, which lld points the PE load
 * configuration directory at, and the Control Flow Guard pointers it names.
 *
 * Two settings live in it. Where Windows (10 version 1607 and later) looks
 * for this module's imported DLLs: with TREVIK_DEPENDENT_LOAD_FLAGS set to
 * LOAD_LIBRARY_SEARCH_SYSTEM32, a WinSCard.dll planted beside the module, or
 * in the current or any PATH folder, is never loaded in its place. And
 * Control Flow Guard: lld (--guard-cf) builds the table of valid call targets
 * and defines the __guard_* symbols, but takes the record as it finds it, so
 * the record must be full size and name them. The record is written here
 * rather than in C because a C initialiser cannot put the address-sized
 * symbol __guard_flags into the 32-bit GuardFlags field on x64.
 * MSVC's runtime brings a record of its own, set by /DEPENDENTLOADFLAG and
 * /guard:cf instead. */

#ifndef TREVIK_DEPENDENT_LOAD_FLAGS
#error "TREVIK_DEPENDENT_LOAD_FLAGS: the LOAD_LIBRARY_SEARCH_* flags for this module's imports"
#endif

#if defined(__x86_64__)
#define C_NAME(name) name
#define POINTER .quad
#define POINTER_ALIGN 3
#define RECORD_SIZE 320
#elif defined(__i386__)
#define C_NAME(name) _##name
#define POINTER .long
#define POINTER_ALIGN 2
#define RECORD_SIZE 192
#else
#error "a load configuration record for x86 and x64 only"
#endif

/* What a guarded indirect call goes through until the loader puts its own
 * check in place: nothing to check, and the call itself. Windows replaces
 * both pointers in a process that runs with Control Flow Guard; where it
 * does not (an older Windows, CFG off for the process, Wine), these are
 * what runs. Defined here because mingw-w64 12's runtime, as Debian builds
 * it, puts its own no-op check in the read-only data section .00cfg, not in
 * code: there, the first guarded call on i686 (which calls the check
 * pointer) would jump into data that is not executable. Defining both
 * pointers here keeps the runtime's copy out of the link. */
  .text
  .p2align 4
trevik_guard_check_nothing:
  ret
#if defined(__x86_64__)
  .p2align 4
trevik_guard_dispatch_call:
  jmp *%rax
#endif

/* The loader writes the check pointer at load time; .00cfg is where the
 * linker and the loader expect it. */
  .section .00cfg,"dr"
  .p2align POINTER_ALIGN
  .globl C_NAME(__guard_check_icall_fptr)
C_NAME(__guard_check_icall_fptr):
  POINTER trevik_guard_check_nothing
#if defined(__x86_64__)
  .globl __guard_dispatch_icall_fptr
__guard_dispatch_icall_fptr:
  POINTER trevik_guard_dispatch_call
#endif

/* IMAGE_LOAD_CONFIG_DIRECTORY32/64 as Windows 11's SDK lays it out. */
  .section .rdata,"dr"
  .p2align POINTER_ALIGN
  .globl C_NAME(_load_config_used)
C_NAME(_load_config_used):
  .long RECORD_SIZE                 /* Size */
  .long 0                           /* TimeDateStamp */
  .short 0, 0                       /* MajorVersion, MinorVersion */
  .long 0, 0, 0                     /* GlobalFlagsClear, GlobalFlagsSet, CriticalSectionDefaultTimeout */
  POINTER 0, 0, 0, 0, 0             /* DeCommitFreeBlockThreshold, DeCommitTotalFreeThreshold,
                                       LockPrefixTable, MaximumAllocationSize, VirtualMemoryThreshold */
#if defined(__x86_64__)
  POINTER 0                         /* ProcessAffinityMask */
  .long 0                           /* ProcessHeapFlags */
#else
  .long 0                           /* ProcessHeapFlags */
  POINTER 0                         /* ProcessAffinityMask */
#endif
  .short 0                          /* CSDVersion */
  .short TREVIK_DEPENDENT_LOAD_FLAGS /* DependentLoadFlags */
  POINTER 0, 0, 0, 0                /* EditList, SecurityCookie, SEHandlerTable, SEHandlerCount */
  POINTER C_NAME(__guard_check_icall_fptr)
#if defined(__x86_64__)
  POINTER __guard_dispatch_icall_fptr
#else
  POINTER 0                         /* no dispatch pointer on x86: calls go through the check */
#endif
  POINTER C_NAME(__guard_fids_table), C_NAME(__guard_fids_count)
  .long C_NAME(__guard_flags)       /* GuardFlags */
  .short 0, 0                       /* CodeIntegrity: Flags, Catalog */
  .long 0, 0                        /* CodeIntegrity: CatalogOffset, Reserved */
  POINTER C_NAME(__guard_iat_table), C_NAME(__guard_iat_count)
  POINTER C_NAME(__guard_longjmp_table), C_NAME(__guard_longjmp_count)
  POINTER 0, 0, 0, 0                /* DynamicValueRelocTable, CHPEMetadataPointer,
                                       GuardRFFailureRoutine, GuardRFFailureRoutineFunctionPointer */
  .long 0                           /* DynamicValueRelocTableOffset */
  .short 0, 0                       /* DynamicValueRelocTableSection, Reserved2 */
  POINTER 0                         /* GuardRFVerifyStackPointerFunctionPointer */
  .long 0, 0                        /* HotPatchTableOffset, Reserved3 */
  POINTER 0, 0                      /* EnclaveConfigurationPointer, VolatileMetadataPointer */
  POINTER C_NAME(__guard_eh_cont_table), C_NAME(__guard_eh_cont_count)
  POINTER 0, 0, 0                   /* GuardXFGCheckFunctionPointer, GuardXFGDispatchFunctionPointer,
                                       GuardXFGTableDispatchFunctionPointer */
  POINTER 0, 0                      /* CastGuardOsDeterminedFailureMode, GuardMemcpyFunctionPointer */
trevik_load_config_end:
  .if trevik_load_config_end - C_NAME(_load_config_used) - RECORD_SIZE
  .error "the load configuration record is not the size it says"
  .endif
