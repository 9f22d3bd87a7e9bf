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

export WINEPREFIX=${VELTRIX_DEMO_PREFIX:-$root/build/demo-prefix} WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
display=:$((RANDOM % 100 + 300))
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true' EXIT
export DISPLAY=$display
for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
# The prefix is made with the display there: Wine's desktop, which wineboot
# starts and which outlives it for a while, would otherwise have no screen,
# and the first windows of the sample would go nowhere.
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "== Creating a Wine prefix (once)"
  "$wine" wineboot -i >/dev/null 2>&1
fi
rm -f "$demo/sample-output.txt" "$demo/splash-screenshot.png" "$demo/.looking"
echo "== Running Sample.exe under Wine (no Java installed; the first start unpacks its runtime)"
# The UI driver looks for the splash window first: in a new prefix a Wine
# process takes seconds to start, longer than the sample runs. Once it is
# looking (it makes .looking), the sample starts; the desktop is captured as
# soon as the splash is found.
"$wine" "$root/out/tools/uidriver.exe" windows --exe Sample.exe --class Static --wait 120000 \
  --ready "Z:${demo//\//\\}\\.looking" >"$demo/.splash" 2>/dev/null &
driver=$!
for _ in $(seq 600); do [ -e "$demo/.looking" ] && break; sleep 0.1; done
(cd "$demo" && "$wine" Sample.exe >/dev/null 2>&1) &
run=$!
wait $driver || true  # a splash not seen is said below, not a reason to stop
import -display "$display" -window root "$demo/splash-screenshot.png" 2>/dev/null || true
splash=$(tr -d '\r' <"$demo/.splash" | head -1)
rm -f "$demo/.looking" "$demo/.splash"
case "$splash" in
  *'"title":'*) echo "   splash shown: ${splash%%,\"foreground*}}"
                echo "   (screenshot: $demo/splash-screenshot.png)" ;;
  *) echo "   (no splash seen)" ;;
esac
wait $run && status=0 || status=$?
echo "== Exit code: $status"
if [ "$status" -ne 0 ]; then
  echo "demo: Sample.exe ended with exit code $status instead of 0" >&2
  exit 1
fi
if [ ! -s "$demo/sample-output.txt" ]; then
  echo "demo: the application wrote nothing to $demo/sample-output.txt" >&2
  exit 1
fi
echo "== The application wrote:"
cat "$demo/sample-output.txt"
