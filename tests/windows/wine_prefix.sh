#!/usr/bin/env bash
# The throw-away Wine prefix of one test run, as a ctest fixture.
#   wine_prefix.sh create PREFIX   fresh prefix, persistent wineserver, no crash dialogs
#   wine_prefix.sh remove PREFIX   stops its wineserver and deletes it
set -euo pipefail
action=$1
export WINEPREFIX=$2 WINEDEBUG=-all
unset DISPLAY WAYLAND_DISPLAY

stop() {
  [ -d "$WINEPREFIX" ] && wineserver -k >/dev/null 2>&1 || true
  rm -rf "$WINEPREFIX"
}

case "$action" in
  create)
    stop
    mkdir -p "$WINEPREFIX"
    # Kept alive between the tests' wine runs: otherwise each run pays the start-up.
    # Its output goes nowhere so that ctest does not wait on the daemon's pipes.
    wineserver -p </dev/null >/dev/null 2>&1
    # No menu entries in the user's home, no Mono or Gecko installer.
    WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=;mshtml=" wineboot -i </dev/null >"$WINEPREFIX.log" 2>&1 || {
      cat "$WINEPREFIX.log" >&2
      exit 1
    }
    rm -f "$WINEPREFIX.log"
    # A crash would otherwise wait in a dialog.
    wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f </dev/null >/dev/null 2>&1
    echo "wine prefix ready: $WINEPREFIX"
    ;;
  remove)
    stop
    echo "wine prefix removed: $WINEPREFIX"
    ;;
  *)
    echo "usage: $0 create|remove PREFIX" >&2
    exit 2
    ;;
esac
