#!/usr/bin/env bash
# Registers the app as the handler of its deep-link scheme for the current user: writes a desktop
# entry with "x-scheme-handler/<scheme>" into the user's applications folder and makes it the
# default handler of that scheme, so that links opened in other programs start the app (or reach the
# running one, which receives the URL).
#
#   install-desktop-entry.sh <executable> [scheme] [identifier] [name]
set -euo pipefail
exe=$(realpath "$1")
scheme=${2:-quillbeck}
id=${3:-dev.quillbeck.desktop}
name=${4:-Quillbeck}
apps="${XDG_DATA_HOME:-$HOME/.local/share}/applications"
config="${XDG_CONFIG_HOME:-$HOME/.config}"
entry="$id.desktop"
mkdir -p "$apps" "$config"

# Exec quoting of desktop entries: the path in double quotes, with \ " ` $ escaped.
quoted=$(printf '%s' "$exe" | sed -e 's/[\\"`$]/\\\\&/g')
tmp=$(mktemp "$apps/.$entry.XXXXXX")
cat >"$tmp" <<ENTRY
[Desktop Entry]
Type=Application
Name=$name
Exec="$quoted" %u
Terminal=false
NoDisplay=true
MimeType=x-scheme-handler/$scheme;
Categories=Development;
ENTRY
chmod 0644 "$tmp"
mv -f "$tmp" "$apps/$entry"

# The default handler of the scheme, in the user's mimeapps.list.
list="$config/mimeapps.list"
touch "$list"
key="x-scheme-handler/$scheme"
awk -v key="$key" -v entry="$entry" '
  BEGIN { done = 0 }
  /^\[/ { if (section == "[Default Applications]" && !done) { print key "=" entry; done = 1 } section = $0; print; next }
  section == "[Default Applications]" && index($0, key "=") == 1 { if (!done) { print key "=" entry; done = 1 } next }
  { print }
  END {
    if (!done) {
      if (section != "[Default Applications]") print "[Default Applications]"
      print key "=" entry
    }
  }' "$list" >"$list.new"
mv -f "$list.new" "$list"
command -v update-desktop-database >/dev/null && update-desktop-database "$apps" 2>/dev/null || true
echo "deep links: $key -> $apps/$entry"
