# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
# The lines the tests expect of trevik, written once for the whole suite:
# shell tests source this file, and the C++ tests get the same texts as
# macros of the same names (tests/expected/CMakeLists.txt writes them into
# expected_texts.h). Kept apart from the program's own texts on purpose, so
# that the suite stays an independent judge of them. Each value is one line,
# without its line end, in single quotes.
# shellcheck shell=bash disable=SC2034
EXPECTED_USAGE='Usage: trevik --self-test | --discover | --probe "reader name" | --transition STATE EVENT'
EXPECTED_BANNER='Windows card reader diagnostics (PC/SC). Not payment authorization.'
EXPECTED_SELF_TEST_PASS='PASS: 25 transitions, invalid states/events, amount boundaries, ABI and diagnostic argument guards. No payment made.'
EXPECTED_NO_READERS='NO_READERS: no PC/SC reader detected. HID/serial devices need a separate adapter.'
EXPECTED_SERVICE_UNAVAILABLE='SERVICE_UNAVAILABLE: Windows Smart Card service is unavailable.'
EXPECTED_READER_LINE_START='Reader: '
EXPECTED_READER_LINE_END=' | Payment adapter not configured'
