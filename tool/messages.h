// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
// Every text trevik writes, in one place. Scripts across fleets parse these
// lines: a change here is a change of the tool's contract.
#ifndef TREVIK_MESSAGES_H
#define TREVIK_MESSAGES_H

// Fixed lines, each with its line end, so that one fputs hands the whole line
// to the C library: where standard output is unbuffered (a Windows console,
// stdbuf -o0), puts would write the text and the line end separately, and
// another program's output could land between them.
constexpr char kUsageLine[] =
    "Usage: trevik --self-test | --discover | --probe \"reader name\" | --transition STATE EVENT\n";
constexpr char kDiscoverBanner[] =
    "Windows card reader diagnostics (PC/SC). Not payment authorization.\n";
constexpr char kNoReadersLine[] =
    "NO_READERS: no PC/SC reader detected. HID/serial devices need a separate adapter.\n";
constexpr char kServiceUnavailableLine[] =
    "SERVICE_UNAVAILABLE: Windows Smart Card service is unavailable.\n";
constexpr char kInvalidListSizeLine[] = "Invalid reader list size.\n";
constexpr char kSelfTestPassLine[] =
    "PASS: 25 transitions, invalid states/events, amount boundaries, ABI and diagnostic argument "
    "guards. No payment made.\n";

// One reader line is "Reader: " NAME " | Payment adapter not configured" and a
// line end. The name's UTF-8 bytes are placed between the two pieces in one
// buffer and the line is written with one call, not through printf's
// formatting machinery, which would fault in ~140 KiB more of the C library
// for the most common command.
constexpr char kReaderLineStart[] = "Reader: ";
constexpr char kReaderLineEnd[] = " | Payment adapter not configured\n";

// Formatted lines; macros so that the compiler checks each call's arguments.
#define TREVIK_TRANSITION_FORMAT "%d\n"
#define TREVIK_PROBE_FORMAT "PCSC_RESULT=0x%08lX PROTOCOL=%lu PAYMENT_AUTHORIZED=0\n"
#define TREVIK_DISCOVERY_ERROR_FORMAT "Reader discovery error: 0x%08lX\n"

#endif
