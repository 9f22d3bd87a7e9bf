#!/usr/bin/env bash
# Fetches zlib's C sources from Debian's own source package (the one behind
# zlib1g), pinned by version and SHA-256, into $1 once. The WebAssembly
# packer reads jar manifests with it: Debian ships no zlib for wasm32.
set -euo pipefail
VERSION=1.2.13.dfsg
SHA256=71feb7947e3c00ef125f83b79a4e529bde31171e5babe48b391f06758d1ab0a1
dest=${1:?usage: fetch-zlib.sh DIR}
if [ -f "$dest/inflate.c" ] && [ "$(cat "$dest/.fetched-version" 2>/dev/null)" = "$VERSION" ]; then
  exit 0
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
archive="$work/zlib_$VERSION.orig.tar.bz2"
curl -fsS -o "$archive" "http://deb.debian.org/debian/pool/main/z/zlib/zlib_$VERSION.orig.tar.bz2"
echo "$SHA256  $archive" | sha256sum -c --quiet -
tar -xjf "$archive" -C "$work"
rm -rf "$dest"
mkdir -p "$(dirname "$dest")"
# The version fetched, under a name no #include <version> can find.
mv "$work/zlib-$VERSION" "$dest"
echo "$VERSION" > "$dest/.fetched-version"
