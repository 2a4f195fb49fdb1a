#!/usr/bin/env bash
# Signs Windows executables, installers and MSIs in place with osslsigncode
# (Authenticode, SHA-256) and verifies each signature:
#   packaging/windows/sign.sh FILE...
# The certificate and key (PEM) are named by TTR_SIGN_CERT and TTR_SIGN_KEY,
# else found as cert.pem and key.pem in $TTR_SIGN_DIR (default
# ~/.config/ttr-control/signing). Optional: TTR_SIGN_PASS_FILE, a file that
# holds the key's password (read by osslsigncode, never on a command line);
# TTR_SIGN_TIMESTAMP, a time-stamping server's URL; TTR_SIGN_CA, the CA
# certificates the signature is verified against (default the system's).
# Without a certificate and a key it says so, signs nothing and succeeds;
# `sign.sh --available` tells (exit code 0) whether it would sign.
set -euo pipefail
# shellcheck source=packaging/windows/project.sh
. "$(dirname "$0")/project.sh"
dir=${TTR_SIGN_DIR:-$HOME/.config/ttr-control/signing}
cert=${TTR_SIGN_CERT:-$dir/cert.pem}
key=${TTR_SIGN_KEY:-$dir/key.pem}
if [ ! -f "$cert" ] || [ ! -f "$key" ]; then
  [ "${1:-}" = --available ] && exit 1
  echo "sign.sh: no certificate and key ($cert, $key): not signed"
  exit 0
fi
[ "${1:-}" = --available ] && exit 0
command -v osslsigncode >/dev/null || { echo "osslsigncode is missing (apt-get install osslsigncode)" >&2; exit 2; }
ca=${TTR_SIGN_CA:-/etc/ssl/certs/ca-certificates.crt}
options=(-certs "$cert" -key "$key" -h sha256 -n "$project_product")
[ -n "${TTR_SIGN_PASS_FILE:-}" ] && options+=(-readpass "$TTR_SIGN_PASS_FILE")
[ -n "${TTR_SIGN_TIMESTAMP:-}" ] && options+=(-ts "$TTR_SIGN_TIMESTAMP")
for file in "$@"; do
  signed=$file.signing
  rm -f "$signed"
  if ! osslsigncode sign "${options[@]}" -in "$file" -out "$signed" >"$signed.log" 2>&1; then
    cat "$signed.log" >&2
    rm -f "$signed" "$signed.log"
    echo "sign.sh: could not sign $file" >&2
    exit 1
  fi
  rm -f "$signed.log"
  mv "$signed" "$file"
  if ! out=$(osslsigncode verify -CAfile "$ca" -in "$file" 2>&1); then
    echo "$out" >&2
    echo "sign.sh: the signature of $file does not verify" >&2
    exit 1
  fi
  echo "signed and verified: $file"
done
