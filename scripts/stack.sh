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

# Runs a workspace's npm script as the started process itself (not under npm, which does not pass
# signals on), so that the recorded pid is the service's and stopping it stops the service.
start_script() { # name workspace-dir script [args...]
  local name=$1 dir=$2 script=$3; shift 3
  local line
  line=$(node -p "require('./$dir/package.json').scripts['$script']")
  start "$name" env -C "$dir" PATH="$PWD/$dir/node_modules/.bin:$PWD/node_modules/.bin:$PATH" \
    sh -c "exec $line \"\$@\"" "$name" "$@"
}

# Waits until a service answers HTTP on its address; fails when it exits or stays silent.
wait_for() { # name url
  local name=$1 url=$2 pid
  pid=$(tail -n 1 "$state/pids")
  for _ in $(seq 1 600); do
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "stack: $name exited; the end of $state/$name.log:" >&2
      tail -n 20 "$state/$name.log" >&2
      exit 1
    fi
    if curl -s -o /dev/null --max-time 1 "$url"; then
      echo "stack: $name answers on $url"
      return 0
    fi
    sleep 0.1
  done
  echo "stack: $name did not answer on $url within 60 s (log: $state/$name.log)" >&2
  exit 1
}

# Refuses to start a service whose address already answers (another stack, most likely): waiting
# for it would otherwise be satisfied by the other one.
require_free() { # name url
  if curl -s -o /dev/null --max-time 1 "$2"; then
    echo "stack: something already answers on $2; is another stack running? ($1 not started)" >&2
    exit 1
  fi
}

# A setting of the build settings file (config/settings.json or $QUILLBECK_SETTINGS).
setting() { # dotted.path
  node --input-type=module -e "import { loadSettings } from './config/load.mjs';
    const v = '$1'.split('.').reduce((o, k) => (o == null ? undefined : o[k]), loadSettings());
    console.log(v ?? '');"
}

stop() {
  while read -r pid; do kill "$pid" 2>/dev/null || true; done < "$state/pids"
}
# A failure while starting stops what was already started.
trap stop EXIT

# The identity service's emulator first: the cloud stand-in checks every token with it.
identity_url="http://127.0.0.1:$(setting ports.identityEmulator)/"
require_free identity-emulator "$identity_url"
start_script identity-emulator standins/cloud identity-emulator --state-dir "$PWD/$state/identity-emulator"
wait_for identity-emulator "$identity_url"

# Each stand-in that has a start script is started here, and waited for on its port in the build
# settings (`ports.<name in camelCase>`, for example ports.updateServer).
for dir in standins/*/; do
  name=$(basename "$dir")
  if node -e "process.exit(require('./${dir}package.json').scripts?.start ? 0 : 1)"; then
    port=$(setting "ports.$(echo "$name" | sed -E 's/-([a-z])/\U\1/g')")
    if [ -n "$port" ]; then require_free "$name" "http://127.0.0.1:$port/"; fi
    start_script "$name" "${dir%/}" start
    if [ -n "$port" ]; then wait_for "$name" "http://127.0.0.1:$port/"; fi
  fi
done

# A second daemon stand-in plays a remote device of the team, reached through the mesh proxy. (The
# local daemon is the app's own: the app installs and starts it.)
remote_url="http://127.0.0.1:$(setting ports.remoteDaemon)/"
require_free remote-daemon "$remote_url"
start_script remote-daemon standins/daemon start:remote
wait_for remote-daemon "$remote_url"

if [ "${1:-}" = "--background" ]; then trap - EXIT; exit 0; fi
trap stop EXIT INT TERM
echo "stack: running; Ctrl-C stops it"
wait
