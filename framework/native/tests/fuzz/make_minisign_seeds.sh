#!/usr/bin/env bash
# Writes the minisign target's seeds: signature files made by Debian's minisign (prehashed and
# legacy) over small files, then odd variants of them, each seed being "<signature text>\0<message>".
# A throwaway key pair is made for the run; its public half is kept beside the seeds
# (minisign_throwaway.pub, also compiled into the target), its secret half is discarded.
# Run again only to renew the seeds; the key then changes and minisign.cpp must take the new one.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out="$here/corpus/minisign"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
minisign -G -W -p "$tmp/key.pub" -s "$tmp/key.sec" -f >/dev/null
cp "$tmp/key.pub" "$here/minisign_throwaway.pub"
rm -f "$out"/*
seed() { # name signature-file message-file
  { cat "$2"; printf '\0'; cat "$3"; } >"$out/$1"
}
printf 'hello\n' >"$tmp/small"
printf '' >"$tmp/empty"
head -c 1500 /dev/urandom >"$tmp/binary"
for m in small empty binary; do
  minisign -S -s "$tmp/key.sec" -m "$tmp/$m" -x "$tmp/$m.sig" -t "trusted $m" >/dev/null
  seed "prehashed-$m" "$tmp/$m.sig" "$tmp/$m"
  minisign -S -l -s "$tmp/key.sec" -m "$tmp/$m" -x "$tmp/$m.legacy.sig" -t "legacy $m" >/dev/null
  seed "legacy-$m" "$tmp/$m.legacy.sig" "$tmp/$m"
done
minisign -S -s "$tmp/key.sec" -m "$tmp/small" -x "$tmp/odd.sig" -t "  spaces: tabs	and ünïcode  " >/dev/null
seed "odd-trusted-comment" "$tmp/odd.sig" "$tmp/small"
sed 's/$/\r/' "$tmp/small.sig" >"$tmp/crlf.sig"
seed "crlf" "$tmp/crlf.sig" "$tmp/small"
awk 'NR==2 { print substr($0, 1, 40); next } { print }' "$tmp/small.sig" >"$tmp/trunc.sig"
seed "truncated-base64" "$tmp/trunc.sig" "$tmp/small"
awk 'NR==2 { print $0 "AAAA"; next } { print }' "$tmp/small.sig" >"$tmp/long.sig"
seed "wrong-length" "$tmp/long.sig" "$tmp/small"
{ cat "$tmp/key.pub"; } >"$tmp/as-key"
seed "public-key-text" "$tmp/as-key" "$tmp/small"
