#!/usr/bin/env bash
# Starts the local stand-ins of the outside services on loopback, waits until each answers, and
# stops them all on exit (Ctrl-C). With --background it returns once they answer and leaves them
# running; their pids go to build/stack/pids.
set -euo pipefail
cd "$(dirname "$0")/.."
state=build/stack
mkdir -p "$state"
: > "$state/pids"

start() { # name command...
  local name=$1; shift
  "$@" > "$state/$name.log" 2>&1 &
  echo "$!" >> "$state/pids"
  echo "stack: $name started (log: $state/$name.log)"
}

# Each stand-in that has a start script is started here.
for dir in standins/*/; do
  name=$(basename "$dir")
  if node -e "process.exit(require('./${dir}package.json').scripts?.start ? 0 : 1)"; then
    start "$name" npm run --silent start -w "${dir%/}"
  fi
done

stop() {
  while read -r pid; do kill "$pid" 2>/dev/null || true; done < "$state/pids"
}

if [ "${1:-}" = "--background" ]; then exit 0; fi
trap stop EXIT INT TERM
echo "stack: running; Ctrl-C stops it"
wait
