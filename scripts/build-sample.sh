#!/usr/bin/env bash
# Compiles the sample application and the test applications (Java 8 class
# files, so any runtime can run them) into jars under $1.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dest=${1:?usage: build-sample.sh OUTDIR}
mkdir -p "$dest"
build() {  # build NAME SOURCE_DIR
  local classes
  classes=$(mktemp -d)
  find "$2" -name '*.java' -print0 | xargs -0 javac -nowarn --release 8 -d "$classes" 2>/dev/null
  (cd "$classes" && jar cf "$dest/$1.jar" .)
  rm -rf "$classes"
}
dest=$(cd "$dest" && pwd)
build sample "$root/sample/src"
build probe "$root/tests/java"
# The probe again with the main jar's manifest attributes java -jar honours,
# one jar each, and one with none of them.
manifest_jar() {  # manifest_jar NAME ATTRIBUTE_LINE...
  local classes name=$1
  shift
  classes=$(mktemp -d)
  (cd "$classes" && jar xf "$dest/probe.jar" && rm -rf META-INF)
  printf 'Main-Class: vxtest.Access\n' > "$classes.mf"
  for line in "$@"; do printf '%s\n' "$line" >> "$classes.mf"; done
  jar cfm "$dest/$name.jar" "$classes.mf" -C "$classes" .
  rm -rf "$classes" "$classes.mf"
}
manifest_jar plain
manifest_jar opens "Add-Opens: java.base/java.lang"
manifest_jar native "Enable-Native-Access: ALL-UNNAMED"
manifest_jar agent "Launcher-Agent-Class: vxtest.Agent"
# The seed source that lets server applications run under Wine (tests only).
build wineseed "$root/tests/wineseed"
