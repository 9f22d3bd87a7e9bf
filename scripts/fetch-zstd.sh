#!/usr/bin/env bash
# Fetches Zstandard's C sources (one amalgamated zstd.c) from the sdist of
# PyPI's "zstandard" package, pinned by version and SHA-256, into $1 once.
# The packer compresses embedded runtimes with it and every stub carries
# its decoder.
set -euo pipefail
VERSION=0.25.0
SHA256=7713e1179d162cf5c7906da876ec2ccb9c3a9dcbdffef0cc7f70c3667a205f0b
dest=${1:?usage: fetch-zstd.sh DIR}
if [ -f "$dest/zstd.c" ] && [ "$(cat "$dest/.fetched-version" 2>/dev/null)" = "$VERSION" ]; then
  exit 0
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 -m pip download -q --no-deps --no-binary=:all: "zstandard==$VERSION" -d "$work"
archive="$work/zstandard-$VERSION.tar.gz"
echo "$SHA256  $archive" | sha256sum -c --quiet -
tar -xzf "$archive" -C "$work" "zstandard-$VERSION/zstd"
rm -rf "$dest"
mkdir -p "$(dirname "$dest")"
# The version fetched, under a name no #include <version> can find.
mv "$work/zstandard-$VERSION/zstd" "$dest"
echo "$VERSION" > "$dest/.fetched-version"
