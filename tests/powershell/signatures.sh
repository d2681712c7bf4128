#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
# Signed PowerShell files as Windows judges them, not as the signing tool
# does: the digest Windows' script SIP computes (../windows/ps_sip_digest.py)
# first reproduces the digests of files Microsoft signed on Windows
# (../windows/fixtures), then matches every PowerShell file the build ships,
# for both architectures, once signed by osslsigncode with a throwaway
# certificate; each of them is ASCII with CRLF line endings and no BOM. The
# same file with LF line endings, signed the same way, passes osslsigncode's
# own verify and fails Windows' digest: the fault the CRLF build prevents.
# Usage: signatures.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
. "$(dirname "$0")/../lib/harness.sh"
src=$1 build=$2
digest=$src/tests/windows/ps_sip_digest.py
command -v osslsigncode >/dev/null || skip_or_fail "no osslsigncode"
work_dir work ps-signatures

python3 "$digest" "$src"/tests/windows/fixtures/*.ps* >"$work/fixtures.log" ||
  { cat "$work/fixtures.log"; fail "the digest of Microsoft's own signed files"; }
ok "Windows' digest reproduced for Microsoft-signed files (ASCII, and UTF-8 with a BOM): $(wc -l <"$work/fixtures.log")"

openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/key.pem" -out "$work/cert.pem" -days 2 -subj /CN=trevik-test \
  -addext extendedKeyUsage=codeSigning 2>/dev/null
printf 'test\n' >"$work/password"
openssl pkcs12 -export -inkey "$work/key.pem" -in "$work/cert.pem" -out "$work/sign.p12" -passout "file:$work/password"
sign() { osslsigncode sign -pkcs12 "$work/sign.p12" -readpass "$work/password" -h sha256 -in "$1" -out "$2" >/dev/null; }

mapfile -t shipped < <(find "$build/powershell/x64" "$build/powershell/x86" \
  \( -name '*.ps1' -o -name '*.psm1' -o -name '*.psd1' \) -print | sort)
[ ${#shipped[@]} = 16 ] || fail "${#shipped[@]} PowerShell files shipped, not 16: ${shipped[*]}"
for file in "${shipped[@]}"; do
  LC_ALL=C grep -q '[^[:print:][:space:]]' "$file" && fail "$file is not ASCII"
  [ "$(head -c 3 "$file" | od -An -tx1 | tr -d ' ')" != efbbbf ] || fail "$file has a BOM"
  [ "$(tr -cd '\n' <"$file" | wc -c)" = "$(grep -c $'\r$' "$file")" ] || fail "$file has a line that does not end in CRLF"
  name=$work/signed/${file#"$build"/powershell/}
  mkdir -p "$(dirname "$name")"
  sign "$file" "$name"
done
python3 "$digest" $(find "$work/signed" -type f | sort) >"$work/shipped.log" ||
  { cat "$work/shipped.log"; fail "a shipped file's signature is not what Windows computes"; }
ok "all ${#shipped[@]} shipped PowerShell files are ASCII CRLF, and signed, hold the digest Windows computes"

tr -d '\r' <"$build/powershell/x64/scripts/Detect-TrevikLane.ps1" >"$work/lf.ps1"
sign "$work/lf.ps1" "$work/lf-signed.ps1"
osslsigncode verify -CAfile "$work/cert.pem" -in "$work/lf-signed.ps1" >"$work/verify.log" 2>&1 ||
  { cat "$work/verify.log"; fail "osslsigncode refused its own signature over LF lines"; }
python3 "$digest" "$work/lf-signed.ps1" >"$work/lf.log" && fail "Windows' digest matched a signature over LF lines"
grep -q "differs" "$work/lf.log" || fail "the LF file: $(cat "$work/lf.log")"
ok "a signature over LF lines passes osslsigncode verify and fails Windows' digest"
echo PASS
