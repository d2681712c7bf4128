/* SPDX-FileCopyrightText: 2026 the trevik authors */
/* SPDX-License-Identifier: MIT */
/*
 * solvane: card adapter library.
 *
 * Five functions with a stable C interface: the interface version, a reader
 * listing and a reader probe over PC/SC, and two payment rules (a five-state
 * transition table and an amount range check). Nothing here makes or
 * authorises a payment.
 *
 * Every function is synchronous, allocates nothing, keeps none of the
 * caller's pointers and writes only through the output arguments it names.
 * Any thread may call any function at any time. Where the platform is
 * pcsc-lite (Linux, macOS), whose client crashes when separate contexts are
 * used at once from several threads, the library makes its pcsc-lite calls
 * one at a time under a process-wide lock; other users of pcsc-lite in the
 * same process are outside its reach.
 *
 * Calling convention: every function uses the C calling convention (cdecl)
 * on every platform, and the export names are the five plain names, with no
 * decoration. On 32-bit Windows this matters: the default of .NET's P/Invoke
 * (CallingConvention.Winapi, that is stdcall), of VB6's Declare and of
 * Python's ctypes.WinDLL is stdcall, which does not match and unbalances the
 * caller's stack. Declare the functions Cdecl (C#: CallingConvention.Cdecl;
 * ctypes: CDLL). SOLVANE_CALL states the convention to the compiler, so that
 * a caller built with another default (MSVC's /Gz) still calls correctly.
 *
 * Loading on Windows: solvane.dll takes WinSCard.dll, and every other DLL it
 * imports, from System32 only (dependent load flags; Windows 10 version 1607
 * and later), so a WinSCard.dll planted beside it or in the current folder
 * is not loaded. How the caller finds solvane.dll itself is the caller's:
 * load it by full path or from a folder only administrators can write.
 *
 * This header is plain C and needs only <stddef.h> and <stdint.h>.
 */
#ifndef SOLVANE_H
#define SOLVANE_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#  if defined(SOLVANE_BUILDING)
#    define SOLVANE_API __declspec(dllexport)
#  else
#    define SOLVANE_API __declspec(dllimport)
#  endif
#elif defined(__GNUC__)
#  define SOLVANE_API __attribute__((visibility("default")))
#else
#  define SOLVANE_API
#endif

#if defined(_WIN32)
#  define SOLVANE_CALL __cdecl
#else
#  define SOLVANE_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The version of this interface that CA_ABIVersion reports. */
#define SOLVANE_ABI_VERSION 1

/*
 * One UTF-16 code unit. On Windows this is the platform's WCHAR, so that
 * wide strings pass unchanged; elsewhere a plain 16-bit unsigned integer.
 */
#if defined(_WIN32)
typedef wchar_t ca_wchar;
#else
typedef uint16_t ca_wchar;
#endif

/* A PC/SC status code: 0 is success, every other value a failure. */
typedef uint32_t ca_status;

/* The PC/SC status codes this system handles by name (published PC/SC values). */
#define CA_SCARD_S_SUCCESS              ((ca_status)0x00000000u)
#define CA_SCARD_E_INVALID_PARAMETER    ((ca_status)0x80100004u)
#define CA_SCARD_E_INSUFFICIENT_BUFFER  ((ca_status)0x80100008u)
#define CA_SCARD_E_NO_SERVICE           ((ca_status)0x8010001Du)
#define CA_SCARD_E_SERVICE_STOPPED      ((ca_status)0x8010001Eu)
#define CA_SCARD_E_NO_READERS_AVAILABLE ((ca_status)0x8010002Eu)

/*
 * CA_ABIVersion
 * @return SOLVANE_ABI_VERSION (1), on every call. Cannot fail.
 */
SOLVANE_API int32_t SOLVANE_CALL CA_ABIVersion(void);

/*
 * CA_ListReaders: copies the PC/SC reader list into the caller's buffer.
 *
 * The list is the reader names in UTF-16, each ended by a NUL, closed by one
 * more NUL. Every count is in UTF-16 code units and includes all the NULs.
 *
 * @param readers  buffer of at least *count code units, or NULL to ask only
 *                 for the size the list needs.
 * @param count    in: the capacity of `readers` (not looked at when `readers`
 *                 is NULL). out, once the platform was asked: the length the
 *                 platform reported, whatever its status.
 * @return CA_SCARD_S_SUCCESS; CA_SCARD_E_INVALID_PARAMETER, before any
 *         platform call, when `count` is NULL, or when `readers` is given
 *         with *count equal to 0 or to 0xFFFFFFFF (the PC/SC "allocate for
 *         me" value, which this library never honours); otherwise the
 *         platform's own status unchanged, such as
 *         CA_SCARD_E_INSUFFICIENT_BUFFER, CA_SCARD_E_NO_READERS_AVAILABLE,
 *         CA_SCARD_E_NO_SERVICE. On a failure to reach the service *count is
 *         left as it was.
 */
SOLVANE_API ca_status SOLVANE_CALL CA_ListReaders(ca_wchar *readers, uint32_t *count);

/*
 * CA_ProbeReader: connects to one reader in shared mode (T=0 or T=1), reads
 * the protocol active with the card and disconnects leaving the card as it
 * was. Nothing is sent to the card.
 *
 * @param reader    NUL-terminated UTF-16 reader name, at least one character.
 * @param protocol  out: 0 when no connection was made, else the active
 *                  protocol (1 for T=0, 2 for T=1). Untouched when the
 *                  arguments are refused.
 * @return CA_SCARD_S_SUCCESS; CA_SCARD_E_INVALID_PARAMETER, before any
 *         platform call, when `reader` is NULL or empty or `protocol` is
 *         NULL; otherwise the platform's status of the first step that
 *         failed (establishing the context, connecting, or disconnecting,
 *         in which case *protocol holds the protocol that was active).
 */
SOLVANE_API ca_status SOLVANE_CALL CA_ProbeReader(const ca_wchar *reader, uint32_t *protocol);

/*
 * CA_Transition: the next state of the five-state payment machine.
 * @param state  state code, 0 to 4.
 * @param event  event code, 0 to 4.
 * @return the next state code, 0 to 4, or -1 when either code is out of range.
 */
SOLVANE_API int32_t SOLVANE_CALL CA_Transition(int32_t state, int32_t event);

/*
 * CA_ValidateAmount: whether an amount lies in the accepted range.
 * @return 1 for 1 to 99,999,999 inclusive, else 0. All 64 bits count.
 */
SOLVANE_API int32_t SOLVANE_CALL CA_ValidateAmount(int64_t amount);

#ifdef __cplusplus
}
#endif

#endif /* SOLVANE_H */
