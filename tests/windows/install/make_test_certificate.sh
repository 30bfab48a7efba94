#!/usr/bin/env bash
# A throw-away self-signed code-signing certificate for tests, made in DIR (which the
# caller removes): DIR/certificate.pem (the certificate, the only trust anchor a check
# needs) and DIR/signer.p12 (key and certificate, encrypted with $TOVARIN_SIGN_PASSWORD).
# usage: TOVARIN_SIGN_PASSWORD=... make_test_certificate.sh DIR [SUBJECT]
set -euo pipefail
dir=$1
subject=${2:-/CN=tovarin widget test signer}
: "${TOVARIN_SIGN_PASSWORD:?the password of the PKCS#12 file}"
umask 077
openssl req -x509 -newkey rsa:3072 -nodes -days 2 -subj "$subject" \
  -addext "basicConstraints=critical,CA:FALSE" -addext "keyUsage=critical,digitalSignature" \
  -addext "extendedKeyUsage=codeSigning" \
  -keyout "$dir/key.pem" -out "$dir/certificate.pem" 2>/dev/null
# The password goes through the environment, not the command line.
openssl pkcs12 -export -inkey "$dir/key.pem" -in "$dir/certificate.pem" -out "$dir/signer.p12" \
  -passout env:TOVARIN_SIGN_PASSWORD
rm -f "$dir/key.pem"
