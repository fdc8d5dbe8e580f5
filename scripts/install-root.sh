#!/usr/bin/env bash
# Lays out a per-user install root from a built host, the layout the updater installs into:
#   <root>/versions/<version>/bin/quillbeck   and   <root>/current -> versions/<version>
# Usage: scripts/install-root.sh <root> [host binary (build/bin/quillbeck)] [version (the setting)]
# An existing version folder is replaced; other versions are kept.
set -euo pipefail
cd "$(dirname "$0")/.."
root=${1:?usage: install-root.sh <root> [host binary] [version]}
binary=${2:-${BUILD:-build}/bin/quillbeck}
version=${3:-$(node --input-type=module -e "import { loadSettings } from './config/load.mjs'; console.log(loadSettings().appVersion)")}
[ -x "$binary" ] || { echo "install-root: no host at $binary (run the build first)" >&2; exit 1; }
case "$version" in *[!0-9A-Za-z.+-]*|"" ) echo "install-root: not a version: $version" >&2; exit 1 ;; esac

mkdir -p "$root/versions"
rm -rf "$root/versions/$version"
mkdir -p "$root/versions/$version/bin"
cp "$binary" "$root/versions/$version/bin/quillbeck"
chmod 755 "$root/versions/$version/bin/quillbeck"
# The link is replaced in one step, as the updater does.
ln -sfn "versions/$version" "$root/.current.next"
mv -T "$root/.current.next" "$root/current"
echo "$root/current/bin/quillbeck"
