#!/usr/bin/env bash
# Writes the release archives into $1: veltrix-<version>-linux-x64.tar.gz and
# veltrix-<version>-windows-x64.zip, each with the packer, the eight stubs, the
# user README, the licence and SHA256SUMS. The same commit gives the same
# bytes: names in a fixed order, every time SOURCE_DATE_EPOCH (else the
# commit's time), no owner names, no compression time stamps.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dest=${1:?usage: dist.sh OUTDIR}
mkdir -p "$dest"
dest=$(cd "$dest" && pwd)
version=$(head -n1 "$root/VERSION")
epoch=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct 2>/dev/null || echo 315532800)}
export LC_ALL=C TZ=UTC
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

tree() {  # tree FOLDER PACKER PACKER_NAME
  local dir="$stage/$1"
  mkdir -p "$dir"
  install -m 0755 "$2" "$dir/$3"
  for stub in veltrix-x64.exe veltrix-x86.exe veltrix-x64-console.exe veltrix-x86-console.exe \
      veltrix-x64-runtime.exe veltrix-x86-runtime.exe veltrix-x64-runtime-console.exe veltrix-x86-runtime-console.exe; do
    install -m 0755 "$root/out/$stub" "$dir/$stub"
  done
  install -m 0644 "$root/dist/README.txt" "$dir/README.txt"
  install -m 0644 "$root/LICENSE" "$dir/LICENSE"
  (cd "$dir" && sha256sum $(ls | sort) > SHA256SUMS && chmod 0644 SHA256SUMS)
}

linux="veltrix-$version-linux-x64"
windows="veltrix-$version-windows-x64"
tree "$linux" "$root/out/veltrix" veltrix
tree "$windows" "$root/out/veltrix.exe" veltrix.exe

tar --sort=name --mtime="@$epoch" --owner=0 --group=0 --numeric-owner --format=gnu \
  -C "$stage" -cf - "$linux" | gzip -9n > "$dest/$linux.tar.gz"
python3 "$root/tools/make_zip.py" "$epoch" "$stage" "$windows" "$dest/$windows.zip"
echo "$dest/$linux.tar.gz"
echo "$dest/$windows.zip"
