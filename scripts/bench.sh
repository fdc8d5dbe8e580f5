#!/usr/bin/env bash
# Prints the speed figures. Benchmarks use an optimised build without sanitizers (build/release);
# they assert nothing.
set -euo pipefail
cd "$(dirname "$0")/.."
REL=build/release
if [ ! -f $REL/build.ninja ]; then
  cmake -S . -B $REL -G Ninja -DCMAKE_BUILD_TYPE=Release -DQB_SANITIZE=OFF >/dev/null
fi
cmake --build $REL -j "${JOBS:-$(nproc)}" >/dev/null
echo "== start-up"
# Signed out and signed in (the stand-ins on free ports), with the breakdown and the initial script.
node --import tsx tests/bench/signed-in.ts "$PWD/$REL/bin/quillbeck" "$PWD/$REL/bin/first_paint_floor" "$PWD/apps/desktop/dist"
echo "== bridge"
xvfb-run -a dbus-run-session -- "$PWD/$REL/bin/framework_bench" 2>/dev/null || echo "bridge: not measured"
echo "== repository picker"
node tests/bench/repo-picker.mjs
echo "== update download"
(cd tests/e2e && node --import tsx bench/update-download.ts "$PWD/../../$REL") || echo "update: not measured"
echo "== dashboard and search dialog"
(cd tests/e2e && node --import tsx bench/dashboard.ts) || echo "dashboard: not measured"
