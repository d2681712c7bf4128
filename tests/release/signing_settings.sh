#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
# The release's signing settings as a maintainer meets them. A key made
# today, after SOURCE_DATE_EPOCH, signs the release (the Debian packages and
# their apt repository); its signatures carry the key's creation time, gpgv
# accepts them with the exported key, and signing again gives the same bytes.
# Settings that cannot sign (a table: OpenPGP keys expired, revoked, unable
# to sign or absent; PKCS#12 files with the wrong password, an expired
# certificate or one not valid yet, one not for code signing, or none at
# all; a signing certificate without a time-stamping service) each stop
# script/release before it builds anything, in one line that names the
# setting and the reason.
# Usage: signing_settings.sh SOURCE_DIR
set -euo pipefail
. "$(dirname "$0")/../lib/harness.sh"
src=$1
work_dir work signing
epoch=$("$src/packaging/source-date-epoch.sh")
now=$(date -u +%s)
[ "$now" -gt $((epoch + 60)) ] || fail "the clock is not past the changelog's date; nothing to prove"

# The throwaway keys of the release test (a valid PKCS#12 file among them),
# and more OpenPGP keys in the same keyring.
"$src/tests/release/throwaway_keys.sh" "$work/keys" >/dev/null
. "$work/keys/settings"
on_exit "GNUPGHOME='$GNUPGHOME' gpgconf --kill gpg-agent 2>/dev/null"
good_key=$TREVIK_OPENPGP_KEY
new_key() {  # UID ALGORITHM USAGE EXPIRE [FAKED_TIME]: prints the fingerprint
  local faked=()
  [ -z "${5:-}" ] || faked=(--faked-system-time "$5")
  gpg --batch --quiet --passphrase '' "${faked[@]}" --quick-gen-key "$1 <$1@trevik.invalid>" "$2" "$3" "$4" 2>/dev/null
  gpg --batch --with-colons --list-secret-keys "$1@trevik.invalid" 2>/dev/null | awk -F: '$1 == "fpr" && !found {print $10; found = 1}'
}
made_today=$(new_key today ed25519 sign never)
expired=$(new_key expired ed25519 sign 1d $((now - 3 * 86400)))
cannot_sign=$(new_key certify-only ed25519 cert never)
revoked=$(new_key revoked ed25519 sign never)
# GnuPG keeps a revocation certificate for every key it makes, disarmed by a
# leading colon.
sed 's/^:-----BEGIN/-----BEGIN/' "$GNUPGHOME/openpgp-revocs.d/$revoked.rev" >"$work/revoke.asc"
gpg --batch --quiet --import "$work/revoke.asc" 2>/dev/null

# PKCS#12 files that cannot sign: a wrong password, an expired certificate,
# one not valid yet, one for servers; the same key and CA as the valid one.
cd "$work/keys"
openssl rand -hex 16 >wrong-password
openssl pkcs12 -in signing.p12 -passin file:password -nodes -out signing-all.pem 2>/dev/null
openssl req -new -key signing-all.pem -subj "/CN=trevik test" -out other.csr 2>/dev/null
printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n' >server.ext
issue() {  # OUT EXTENSIONS [faketime args...]
  local out=$1 ext=$2
  shift 2
  "$@" openssl x509 -req -in other.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 1 -extfile "$ext" \
    -out "$out.pem" 2>/dev/null
  openssl pkcs12 -export -out "$out.p12" -inkey signing-all.pem -in "$out.pem" -passout file:password
}
[ -f ca.key ] || fail "throwaway_keys.sh no longer leaves the CA's key for this test"
issue expired signing.ext faketime -f "@$(date -u -d "@$((now - 3 * 86400))" '+%Y-%m-%d %H:%M:%S')"
issue server server.ext
issue future signing.ext faketime -f "@$(date -u -d "@$((now + 2 * 86400))" '+%Y-%m-%d %H:%M:%S')"
cd - >/dev/null

# Each bad setting: script/release stops before it builds, in one line.
while IFS='|' read -r label setting value reason; do
  out=$work/refused-$label
  code=0
  (
    case $setting in
      TREVIK_OPENPGP_KEY) export TREVIK_OPENPGP_KEY=$value ;;
      TREVIK_SIGN_PKCS12) export TREVIK_SIGN_PKCS12=$work/keys/$value ;;
      TREVIK_SIGN_PASSWORD_FILE) export TREVIK_SIGN_PASSWORD_FILE=$work/keys/$value ;;
      TREVIK_SIGN_TIMESTAMP_URL) export TREVIK_SIGN_TIMESTAMP_URL=$value ;;
    esac
    exec "$src/script/release" "$out"
  ) >"$work/$label.out" 2>"$work/$label.err" || code=$?
  [ "$code" = 2 ] || fail "$label: script/release exited $code, not 2"
  [ ! -e "$out" ] || fail "$label: script/release made $out before refusing"
  [ ! -s "$work/$label.out" ] || fail "$label: script/release printed: $(cat "$work/$label.out")"
  [ "$(wc -l <"$work/$label.err")" = 1 ] || fail "$label: not one line:\n$(cat "$work/$label.err")"
  line=$(cat "$work/$label.err")
  [[ $line == "release: $setting: "*"$reason"* ]] || fail "$label: $line"
  ok "$label: $line"
done <<EOF
openpgp key absent|TREVIK_OPENPGP_KEY|0000000000000000000000000000000000000000|no secret key
openpgp key expired|TREVIK_OPENPGP_KEY|$expired|expired on
openpgp key revoked|TREVIK_OPENPGP_KEY|$revoked|is revoked
openpgp key that cannot sign|TREVIK_OPENPGP_KEY|$cannot_sign|no usable signing key
pkcs12 absent|TREVIK_SIGN_PKCS12|no-such.p12|cannot read
pkcs12 wrong password|TREVIK_SIGN_PASSWORD_FILE|wrong-password|its password does not open
pkcs12 certificate expired|TREVIK_SIGN_PKCS12|expired.p12|expired on
pkcs12 certificate for servers|TREVIK_SIGN_PKCS12|server.p12|not for code signing
pkcs12 certificate not yet valid|TREVIK_SIGN_PKCS12|future.p12|not valid before
signed without a time-stamp|TREVIK_SIGN_TIMESTAMP_URL||needs an RFC 3161 time-stamping service
time-stamp address not http|TREVIK_SIGN_TIMESTAMP_URL|ftp://tsa.trevik.invalid/|not an http or https address
EOF

# A key made today signs a release of the Debian packages (built without
# their build-time tests, which the release test runs on the same sources).
out=$work/release
(unset TREVIK_SIGN_PKCS12 TREVIK_SIGN_PASSWORD_FILE
 DEB_BUILD_OPTIONS=nocheck TREVIK_OPENPGP_KEY=$made_today "$src/script/release" "$out" debian-amd64) \
  >"$work/release.log" 2>&1 ||
  { tail -n 30 "$work/release.log"; fail "script/release with a key made today"; }
created=$(gpg --batch --with-colons --list-secret-keys "$made_today" 2>/dev/null | awk -F: '$1 == "sec" {print $6}')
for signed in SHA256SUMS.asc:SHA256SUMS apt/dists/stable/InRelease: apt/dists/stable/Release.gpg:apt/dists/stable/Release; do
  IFS=: read -r signature data <<<"$signed"
  gpgv --status-fd 1 --keyring "$out/trevik-archive-keyring.gpg" "$out/$signature" ${data:+"$out/$data"} \
    >"$work/gpgv.status" 2>"$work/gpgv.log" || { cat "$work/gpgv.log"; fail "gpgv $signature with the exported key"; }
  at=$(awk '$2 == "VALIDSIG" {print $5}' "$work/gpgv.status")
  [ "$at" = "$created" ] || fail "$signature is dated $at, not the key's creation $created"
done
ok "a key made after SOURCE_DATE_EPOCH signs; gpgv accepts SHA256SUMS.asc, InRelease and Release.gpg, dated at the key's creation"

# Signing again gives the same bytes.
TREVIK_OPENPGP_KEY=$made_today "$src/packaging/sign-openpgp.sh" "$out/SHA256SUMS" "" "$work/again.asc"
TREVIK_OPENPGP_KEY=$made_today "$src/packaging/sign-openpgp.sh" "$out/apt/dists/stable/Release" \
  "$work/InRelease" "$work/Release.gpg"
cmp -s "$work/again.asc" "$out/SHA256SUMS.asc" || fail "SHA256SUMS.asc differs when signed again"
cmp -s "$work/InRelease" "$out/apt/dists/stable/InRelease" || fail "InRelease differs when signed again"
cmp -s "$work/Release.gpg" "$out/apt/dists/stable/Release.gpg" || fail "Release.gpg differs when signed again"
ok "signed again with the same key: the same bytes"
echo PASS
