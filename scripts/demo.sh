#!/usr/bin/env bash
# The main job: pack the sample Java application and a Java runtime into one
# executable, run it under Wine (with a display, so the splash shows) where no
# Java is installed, and print what the application wrote.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# Any step that fails says which one it was.
trap 'echo "demo: failed at line $LINENO: $BASH_COMMAND" >&2' ERR
demo=$root/out/demo
mkdir -p "$demo"
rm -rf "$demo/jre"  # nothing beside the executable: the runtime travels inside
cat > "$demo/sample.ini" <<INI
[Launcher]
MainClass = veltrix.sample.Main
StdoutMode = 1
StdoutFile = sample-output.txt
AppOptions = first "second argument" third
SplashUntilAppWindow = 0
SplashSeconds = 3

[Package]
Archives = ../sample/sample.jar
Runtime = $root/build/runtime/jdk
Splash = stub
ProductName = Veltrix Sample
Version = 1.0.0.0
CompanyName = Veltrix
FileDescription = Veltrix sample launcher
INI
echo "== Packing the sample with its Java runtime (the first pack compresses the runtime: about half a minute)"
"$root/out/veltrix" pack --config "$demo/sample.ini" --out "$demo/Sample.exe"
"$root/out/veltrix" inspect "$demo/Sample.exe" | sed -n '/^MainClass/p;/^\[Archives\]/,/^\[Resources\]/p' \
  | grep -v '^Modules = \|^\[Resources\]'

# The run under Wine, on the same session set-up as the tests and the
# benchmarks (tests/wine/harness.py).
exec python3 "$root/scripts/demo_run.py"
