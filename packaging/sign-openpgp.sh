#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
# Signs a file with the OpenPGP key TREVIK_OPENPGP_KEY of the caller's GnuPG
# keyring: an inline-signed copy and/or an ASCII-armoured detached
# signature. The arguments are those reprepro gives a signing hook, so that
# the apt repository's InRelease and Release.gpg are made here too. The
# signature's time is fixed, so that the same key gives the same bytes:
# SOURCE_DATE_EPOCH, or the signing key's creation when that is later
# (openpgp-signing-time.sh).
# Usage: sign-openpgp.sh FILE INLINE_OUT|"" DETACHED_OUT|""
set -euo pipefail
file=$1 inline=${2:-} detached=${3:-}
src=$(cd "$(dirname "$0")/.." && pwd)
: "${TREVIK_OPENPGP_KEY:?sign-openpgp.sh: TREVIK_OPENPGP_KEY is not set}"
# Run outside any frozen clock of the caller's: the agent gpg may start
# must keep real time, and so must the look at the key.
unset LD_PRELOAD FAKETIME
at=$("$src/packaging/openpgp-signing-time.sh" "$TREVIK_OPENPGP_KEY")
gpg_sign() {
  gpg --batch --quiet --no-tty --yes --local-user "$TREVIK_OPENPGP_KEY" --digest-algo SHA512 \
    --faked-system-time "$at!" "$@" 2> >(grep -v 'faked system time' >&2)
}
[ -z "$inline" ] || gpg_sign --clearsign --output "$inline" "$file"
[ -z "$detached" ] || gpg_sign --armor --detach-sign --output "$detached" "$file"
