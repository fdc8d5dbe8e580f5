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
# Every bench of tests/bench/figures.json, one after another; writes build/bench/report.{md,json}.
node tests/bench/run.mjs "$REL" build/bench
echo "== update download"
(cd tests/e2e && node --import tsx bench/update-download.ts "$PWD/../../$REL") || echo "update: not measured"
echo "== dashboard and search dialog"
(cd tests/e2e && node --import tsx bench/dashboard.ts) || echo "dashboard: not measured"
echo "== file tree"
(cd tests/e2e && node --import tsx bench/file-tree.ts) || echo "file tree: not measured"
echo "== commit graph lanes"
(cd tests/e2e && node --import tsx bench/git-graph.ts) || echo "git graph: not measured"
