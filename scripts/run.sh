#!/usr/bin/env bash
# Starts the stand-in stack and the app against it. With no DISPLAY the app runs under Xvfb and a
# screenshot of its window is written to build/run-screenshot.png.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/stack.sh --background
cleanup() {
  while read -r pid; do kill "$pid" 2>/dev/null || true; done < build/stack/pids
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT INT TERM

if [ -z "${DISPLAY:-}" ]; then
  rm -f build/xvfb.display
  Xvfb -displayfd 5 -screen 0 1400x1000x24 -nolisten tcp 5>build/xvfb.display 2>/dev/null &
  xvfb_pid=$!
  for _ in $(seq 100); do [ -s build/xvfb.display ] && break; sleep 0.1; done
  display=$(cat build/xvfb.display)
  export DISPLAY=":$display"
  echo "run: no DISPLAY; the app runs under Xvfb on $DISPLAY"
  shot=build/run-screenshot.png
  ( sleep 8; import -display "$DISPLAY" -window root "$shot" 2>/dev/null \
      && echo "run: screenshot of the window: $PWD/$shot" ) &
fi

# quillbeck:// links opened in other programs reach the app (desktop entry + default handler).
framework/native/plugins/deep-link/install-desktop-entry.sh build/bin/quillbeck

export NO_AT_BRIDGE=1
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  dbus-run-session -- build/bin/quillbeck "$@"; exit $?
fi
build/bin/quillbeck "$@"
