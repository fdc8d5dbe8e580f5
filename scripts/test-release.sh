#!/usr/bin/env bash
# Builds the test release of the update journeys: this app with the version setting raised (to the
# next patch, 0.8.53 for 0.8.52, or to $1), from a copy of the settings through QUILLBECK_SETTINGS.
# Only the web bundle is built again; the host re-links the objects of the build folder with its
# own version source. The result, in $BUILD/test-release:
#   bin/quillbeck                     the host of the test release
#   quillbeck-<version>.tar.gz        a version folder's contents (bin/quillbeck), the artefact
#                                     layout the updater installs
#   version                           the version
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
JOBS=${JOBS:-$(nproc)}
out="$PWD/$BUILD/test-release"
mkdir -p "$out"

version=${1:-$(node --input-type=module -e "
  import { loadSettings } from './config/load.mjs';
  const m = /^(\d+)\.(\d+)\.(\d+)/.exec(loadSettings().appVersion);
  console.log(m[1] + '.' + m[2] + '.' + (Number(m[3]) + 1));")}
# Written only when it changes, so that an unchanged version does not rebuild the version source.
QB_VERSION="$version" node --input-type=module -e "
  import { readFileSync, writeFileSync } from 'node:fs';
  import { loadSettings } from './config/load.mjs';
  const text = JSON.stringify({ ...loadSettings(), appVersion: process.env.QB_VERSION }, null, 2) + '\n';
  const file = '$out/settings.json';
  let old = null;
  try { old = readFileSync(file, 'utf8'); } catch {}
  if (old !== text) writeFileSync(file, text);"

QUILLBECK_SETTINGS="$out/settings.json" npm run --silent build -w apps/desktop -- --outDir "$out/dist" --emptyOutDir \
  --logLevel warn
cmake --build "$BUILD" --target quillbeck_test_release -j "$JOBS"

tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/bin"
cp "$out/bin/quillbeck" "$tree/bin/quillbeck"
tar -czf "$out/quillbeck-$version.tar.gz.tmp" -C "$tree" bin
mv "$out/quillbeck-$version.tar.gz.tmp" "$out/quillbeck-$version.tar.gz"
echo "$version" > "$out/version"
echo "test-release: $out/quillbeck-$version.tar.gz"
