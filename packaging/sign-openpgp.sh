#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
# Signs a file with the OpenPGP key TREVIK_OPENPGP_KEY of the caller's GnuPG
# keyring: an inline-signed copy and/or an ASCII-armoured detached
# signature. The arguments are those reprepro gives a signing hook, so that
# the apt repository's InRelease and Release.gpg are made here too. The
# signature's time is SOURCE_DATE_EPOCH (default: the Debian changelog's
# newest entry), so that the same key gives the same bytes.
# Usage: sign-openpgp.sh FILE INLINE_OUT|"" DETACHED_OUT|""
set -euo pipefail
file=$1 inline=${2:-} detached=${3:-}
src=$(cd "$(dirname "$0")/.." && pwd)
: "${TREVIK_OPENPGP_KEY:?sign-openpgp.sh: TREVIK_OPENPGP_KEY is not set}"
epoch=$("$src/packaging/source-date-epoch.sh")
# Run outside any frozen clock of the caller's: the agent gpg may start
# must keep real time.
unset LD_PRELOAD FAKETIME
gpg_sign() {
  gpg --batch --quiet --no-tty --yes --local-user "$TREVIK_OPENPGP_KEY" --digest-algo SHA512 \
    --faked-system-time "$epoch!" "$@" 2> >(grep -v 'faked system time' >&2)
}
[ -z "$inline" ] || gpg_sign --clearsign --output "$inline" "$file"
[ -z "$detached" ] || gpg_sign --armor --detach-sign --output "$detached" "$file"
