#!/usr/bin/env bash
# Fails when a C++ file differs from what .clang-format makes of it (make
# format applies it). One clang-format version, Debian's 14, so that the
# result does not depend on the machine.
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v clang-format-14 >/dev/null; then
  echo "format: clang-format-14 is missing (scripts/install-deps.sh installs it)" >&2
  exit 1
fi
files=$(git ls-files '*.cpp' '*.h')
if ! clang-format-14 --dry-run --Werror $files; then
  echo "format: run make format" >&2
  exit 1
fi
echo "format: $(echo "$files" | wc -l) files as .clang-format says"
