#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
# Checks the release's signing settings that are set, before anything is
# built: a setting that cannot sign fails at once, in one line that names the
# setting and the reason, instead of minutes later inside a signing tool.
#   TREVIK_OPENPGP_KEY         a secret key of the caller's keyring, neither
#                              revoked nor expired, that can sign
#   TREVIK_SIGN_PKCS12         readable, opened by the password in
#   TREVIK_SIGN_PASSWORD_FILE  (a readable file), holding a certificate for
#                              code signing that is valid now
#   TREVIK_SIGN_TIMESTAMP_URL  (required with TREVIK_SIGN_PKCS12) an http or
#                              https address
#   TREVIK_SIGN_ROOTS          (with TREVIK_SIGN_PKCS12) a readable PEM file of
#                              certificates
# Usage: check-signing-settings.sh   (exit 2 and one line on stderr when not)
set -euo pipefail
refuse() { echo "release: $1: $2" >&2; exit 2; }

if [ -n "${TREVIK_OPENPGP_KEY:-}" ]; then
  key=$TREVIK_OPENPGP_KEY
  primary=$(gpg --batch --with-colons --list-secret-keys "$key" 2>/dev/null | awk -F: '$1 == "sec" {print; exit}' || true)
  [ -n "$primary" ] || refuse TREVIK_OPENPGP_KEY "no secret key $key in the GnuPG keyring"
  IFS=: read -r _ validity _ _ _ _ expires _ _ _ _ usable _ <<<"$primary"
  case $validity in
    r) refuse TREVIK_OPENPGP_KEY "the key $key is revoked" ;;
    e) refuse TREVIK_OPENPGP_KEY "the key $key expired on $(date -u -d "@$expires" '+%Y-%m-%d')" ;;
  esac
  # Upper-case letters are what the key as a whole can still do.
  [[ $usable == *S* ]] || refuse TREVIK_OPENPGP_KEY "the key $key has no usable signing key or subkey"
fi

if [ -n "${TREVIK_SIGN_PKCS12:-}" ]; then
  p12=$TREVIK_SIGN_PKCS12
  [ -r "$p12" ] || refuse TREVIK_SIGN_PKCS12 "cannot read $p12"
  [ -r "${TREVIK_SIGN_PASSWORD_FILE:-}" ] ||
    refuse TREVIK_SIGN_PASSWORD_FILE "TREVIK_SIGN_PKCS12 needs it: a readable file holding the password"
  # The certificate that goes with the key; files from older tools use
  # algorithms that OpenSSL 3 reads only as legacy ones. The password is read
  # from its file by openssl itself.
  certificate=$(openssl pkcs12 -in "$p12" -passin "file:$TREVIK_SIGN_PASSWORD_FILE" -nokeys -clcerts 2>/dev/null ||
    openssl pkcs12 -legacy -in "$p12" -passin "file:$TREVIK_SIGN_PASSWORD_FILE" -nokeys -clcerts 2>/dev/null) ||
    refuse TREVIK_SIGN_PASSWORD_FILE "its password does not open $p12 (TREVIK_SIGN_PKCS12)"
  [ -n "$certificate" ] || refuse TREVIK_SIGN_PKCS12 "$p12 holds no certificate for its key"
  openssl x509 -noout -ext extendedKeyUsage <<<"$certificate" 2>/dev/null | grep -q 'Code Signing' ||
    refuse TREVIK_SIGN_PKCS12 "the certificate in $p12 is not for code signing"
  not_before=$(openssl x509 -noout -startdate <<<"$certificate" | cut -d= -f2)
  not_after=$(openssl x509 -noout -enddate <<<"$certificate" | cut -d= -f2)
  [ "$(date -u -d "$not_before" +%s)" -le "$(date -u +%s)" ] ||
    refuse TREVIK_SIGN_PKCS12 "the certificate in $p12 is not valid before $not_before"
  openssl x509 -noout -checkend 0 <<<"$certificate" >/dev/null ||
    refuse TREVIK_SIGN_PKCS12 "the certificate in $p12 expired on $not_after"
  # Without a time-stamp Windows and NuGet judge a signature by the
  # certificate's validity on the day: every lane would refuse the release
  # the day the certificate expires.
  url=${TREVIK_SIGN_TIMESTAMP_URL:-}
  [ -n "$url" ] || refuse TREVIK_SIGN_TIMESTAMP_URL \
    "a signed release needs an RFC 3161 time-stamping service, or its signatures end with the certificate ($not_after)"
  [[ $url =~ ^https?://[A-Za-z0-9.-]+(:[0-9]+)?(/[A-Za-z0-9._~%/?=\&-]*)?$ ]] ||
    refuse TREVIK_SIGN_TIMESTAMP_URL "not an http or https address: $url"
fi

if [ -n "${TREVIK_SIGN_ROOTS:-}" ]; then
  [ -r "$TREVIK_SIGN_ROOTS" ] || refuse TREVIK_SIGN_ROOTS "cannot read $TREVIK_SIGN_ROOTS"
  openssl x509 -noout -in "$TREVIK_SIGN_ROOTS" 2>/dev/null ||
    refuse TREVIK_SIGN_ROOTS "$TREVIK_SIGN_ROOTS holds no PEM certificate"
fi
