#!/usr/bin/env bash
# Installs what the build and the tests need on Debian 12, skipping what is
# already there. 64-bit Wine only: these machines cannot run 32-bit Linux code.
set -euo pipefail

packages=(
  cmake ninja-build g++ python3 python3-pytest
  g++-mingw-w64-x86-64 g++-mingw-w64-i686 binutils-mingw-w64
  openjdk-17-jdk-headless maven libgtest-dev libcli11-dev libsimpleini-dev
  wine64 xvfb icoutils osslsigncode softhsm2 openssl ca-certificates imagemagick
  clang clang-format-14 libclang-rt-14-dev zlib1g-dev libz-mingw-w64-dev libxxhash-dev
  wasi-libc libc++-14-dev-wasm32 libc++abi-14-dev-wasm32 libclang-rt-14-dev-wasm32 lld-14 curl bzip2
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
if ! python3 -c 'import pytest' 2>/dev/null; then
  python3 -m pip install -q pytest
fi
# The Wine suite runs in two workers, each with a Wine prefix of its own.
if ! python3 -c 'import xdist' 2>/dev/null; then
  python3 -m pip install -q 'pytest-xdist==3.9.0'
fi
