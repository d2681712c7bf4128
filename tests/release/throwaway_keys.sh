#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
# Makes the throwaway keys of the signing tests in DIR: a certificate
# authority (ca.pem, and its key ca.key for tests that issue more), a code-signing certificate it issued with its key in a
# PKCS#12 file (signing.p12) whose password is in a file (password), a
# time-stamping certificate it issued (tsa.pem, tsa.key) for tsa.py, and a
# GnuPG home (gnupg/) holding an OpenPGP signing key made a day before
# SOURCE_DATE_EPOCH (so that signatures dated then are after it). Writes
# DIR/settings, the release settings that name them, for `source`.
# Usage: throwaway_keys.sh DIR
set -euo pipefail
dir=$(realpath -m "$1")
src=$(cd "$(dirname "$0")/../.." && pwd)
epoch=$("$src/packaging/source-date-epoch.sh")
mkdir -p "$dir"
cd "$dir"
openssl req -x509 -newkey rsa:3072 -nodes -keyout ca.key -out ca.pem -days 3650 -subj "/CN=trevik test CA" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
openssl req -newkey rsa:3072 -nodes -keyout signing.key -out signing.csr -subj "/CN=trevik test code signing" 2>/dev/null
printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' >signing.ext
openssl x509 -req -in signing.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out signing.pem -days 3650 \
  -extfile signing.ext 2>/dev/null
# A time-stamping authority's certificate (tsa.py serves with it).
openssl req -newkey rsa:3072 -nodes -keyout tsa.key -out tsa.csr -subj "/CN=trevik test time-stamping" 2>/dev/null
printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=critical,timeStamping\n' >tsa.ext
# Issued after the code-signing certificate, as by an authority that has just
# renewed its own: younger than the signer's certificate and than
# SOURCE_DATE_EPOCH. A signer whose clock stood at either would find it "not
# yet valid"; signing happens minutes after this, when it is.
signer_start=$(date -u -d "$(openssl x509 -in signing.pem -noout -startdate | cut -d= -f2)" +%s)
faketime -f "@$(date -u -d "@$((signer_start + 1))" '+%Y-%m-%d %H:%M:%S')" \
  openssl x509 -req -in tsa.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out tsa.pem -days 3650 -extfile tsa.ext 2>/dev/null
rm -f tsa.csr
openssl rand -hex 16 >password
openssl pkcs12 -export -out signing.p12 -inkey signing.key -in signing.pem -certfile ca.pem \
  -passout file:password
rm -f signing.key signing.csr

mkdir -m 700 gnupg
GNUPGHOME=$dir/gnupg gpg --batch --quiet --passphrase '' --faked-system-time "$((epoch - 86400))" \
  --quick-gen-key "trevik test release key <release-test@trevik.invalid>" ed25519 sign never 2>/dev/null
fingerprint=$(GNUPGHOME=$dir/gnupg gpg --batch --with-colons --list-secret-keys 2>/dev/null | awk -F: '$1 == "fpr" && !found {print $10; found = 1}')
[ -n "$fingerprint" ] || { echo "throwaway_keys.sh: no OpenPGP key was made" >&2; exit 1; }
cat >settings <<SETTINGS
export TREVIK_SIGN_PKCS12=$dir/signing.p12
export TREVIK_SIGN_PASSWORD_FILE=$dir/password
export TREVIK_SIGN_ROOTS=$dir/ca.pem
export GNUPGHOME=$dir/gnupg
export TREVIK_OPENPGP_KEY=$fingerprint
SETTINGS
# The agent that making the key started; gpg starts another when it is needed.
GNUPGHOME=$dir/gnupg gpgconf --kill gpg-agent
