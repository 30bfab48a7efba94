#!/usr/bin/env bash
# Authenticode signing of the Windows release with the certificate that the build's
# environment holds when the build runs: TOVARIN_SIGN_PKCS12 (a PKCS#12 file) and
# TOVARIN_SIGN_PASSWORD (its password). Neither is written anywhere.
#
#   sign.sh state STAMP
#       writes what signs this build ("unsigned", or the certificate file's SHA-256) to
#       STAMP when that changed, so that the signed files are made again; says that the
#       result is unsigned when no certificate is given.
#   sign.sh file --tool OSSLSIGNCODE [--description TEXT] [--timestamp URL] IN OUT
#       OUT is IN signed with SHA-256 (with an RFC 3161 timestamp from URL), or a copy of
#       IN when no certificate is given. IN may be OUT.
set -euo pipefail

pkcs12=${TOVARIN_SIGN_PKCS12:-}

usage() {
  echo "usage: $0 state STAMP | file --tool OSSLSIGNCODE [--description TEXT] [--timestamp URL] IN OUT" >&2
  exit 2
}

certificate() {
  if [ -n "$pkcs12" ] && [ ! -r "$pkcs12" ]; then
    echo "sign.sh: TOVARIN_SIGN_PKCS12 names no readable file: $pkcs12" >&2
    exit 1
  fi
}

case "${1:-}" in
  state)
    [ $# = 2 ] || usage
    stamp=$2
    certificate
    if [ -n "$pkcs12" ]; then
      state="signed $(sha256sum <"$pkcs12" | cut -d' ' -f1)"
      echo "Windows release: tovarin-widget.exe, the uninstaller and the setup program are signed with $pkcs12"
    else
      state=unsigned
      echo "Windows release: UNSIGNED (no certificate: set TOVARIN_SIGN_PKCS12 and TOVARIN_SIGN_PASSWORD in the build's environment to sign tovarin-widget.exe, the uninstaller and the setup program)"
    fi
    if [ "$(cat "$stamp" 2>/dev/null)" != "$state" ]; then
      mkdir -p "$(dirname "$stamp")"
      printf '%s\n' "$state" >"$stamp"
    fi
    ;;
  file)
    shift
    tool= description= timestamp=
    while [ $# -gt 2 ]; do
      case "$1" in
        --tool) tool=$2 ;;
        --description) description=$2 ;;
        --timestamp) timestamp=$2 ;;
        *) usage ;;
      esac
      shift 2
    done
    [ $# = 2 ] && [ -n "$tool" ] || usage
    in=$1 out=$2
    certificate
    if [ -z "$pkcs12" ]; then
      [ "$in" -ef "$out" ] || cp -f "$in" "$out"
      exit 0
    fi
    if [ ! -x "$tool" ]; then
      echo "sign.sh: osslsigncode not found (\"$tool\"): install it with tools/deps.sh windows" >&2
      exit 1
    fi
    args=(sign -pkcs12 "$pkcs12" -h sha256)
    [ -z "$description" ] || args+=(-n "$description")
    [ -z "$timestamp" ] || args+=(-ts "$timestamp")
    signed="$out.signing"
    rm -f "$signed"
    # The password reaches the tool through a pipe, never its command line (which other
    # users of the machine can read). The tool's report is shown only when it fails.
    status=0
    if [ -n "${TOVARIN_SIGN_PASSWORD:-}" ]; then
      report=$(printf '%s' "$TOVARIN_SIGN_PASSWORD" |
               "$tool" "${args[@]}" -readpass /dev/stdin -in "$in" -out "$signed" 2>&1) || status=$?
    else
      report=$("$tool" "${args[@]}" -in "$in" -out "$signed" </dev/null 2>&1) || status=$?
    fi
    if [ $status != 0 ] || [ ! -s "$signed" ]; then
      rm -f "$signed"
      printf '%s\n' "$report" >&2
      echo "sign.sh: signing $in failed" >&2
      exit 1
    fi
    mv -f "$signed" "$out"
    ;;
  *) usage ;;
esac
