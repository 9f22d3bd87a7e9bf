#!/usr/bin/env python3
"""The main job's second half: runs the packed sample under Wine, with a
display so the splash shows, in a prefix where no Java is installed, and
prints what the application wrote. The Wine session is the one the tests
and the benchmarks open (tests/wine/harness.py); VELTRIX_DEMO_PREFIX names
its prefix (build/demo-prefix by default, made once)."""
import os
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "wine"))
sys.path.insert(0, str(ROOT / "tests"))
import harness  # noqa: E402

DEMO = ROOT / "out" / "demo"


def z_path(path):
    """A Linux path as Wine's drive Z: names it."""
    return "Z:" + str(path).replace("/", "\\")


def main():
    prefix = Path(os.environ.get("VELTRIX_DEMO_PREFIX", ROOT / "build" / "demo-prefix"))
    if not (prefix / "system.reg").exists():
        print("== Creating a Wine prefix (once)", flush=True)
    # No runtime linked in: the sample runs on the one it carries.
    wine = harness.open_session(prefix, fresh=False, runtime=False)
    try:
        return run_sample(wine)
    finally:
        wine.close()


def run_sample(wine):
    output, screenshot, looking = DEMO / "sample-output.txt", DEMO / "splash-screenshot.png", DEMO / ".looking"
    for stale in (output, screenshot, looking):
        stale.unlink(missing_ok=True)
    print("== Running Sample.exe under Wine (no Java installed; the first start unpacks its runtime)", flush=True)
    # The UI driver looks for the splash window first; once it is looking
    # (it makes .looking), the sample starts, and the desktop is captured as
    # soon as the splash is found.
    driver = wine.spawn([str(harness.OUT / "tools" / "uidriver.exe"), "windows", "--exe", "Sample.exe", "--class",
                         "Static", "--wait", "120000", "--ready", z_path(looking)])
    harness.wait_until(looking.exists, 60, "the UI driver looks for the splash")
    sample = subprocess.Popen([harness.WINE, "Sample.exe"], cwd=DEMO, env=wine.env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    driver.wait(timeout=harness.stretched(180))
    seen = wine.collect(driver).stdout.decode(harness.CODEPAGE, "replace").replace("\r", "")
    wine.screenshot(screenshot)
    looking.unlink(missing_ok=True)
    splash = next((line for line in seen.splitlines() if '"title":' in line), "")
    if splash:  # a splash not seen is said, not a reason to stop
        shown = splash.split(',"foreground')[0] + "}"
        print(f"   splash shown: {shown}")
        print(f"   (screenshot: {screenshot})")
    else:
        print("   (no splash seen)")
    status = sample.wait(timeout=harness.stretched(300))
    print(f"== Exit code: {status}")
    if status != 0:
        print(f"demo: Sample.exe ended with exit code {status} instead of 0", file=sys.stderr)
        return 1
    if not output.exists() or output.stat().st_size == 0:
        print(f"demo: the application wrote nothing to {output}", file=sys.stderr)
        return 1
    print("== The application wrote:")
    print(output.read_text(encoding="utf-8", errors="replace"), end="")
    return 0


if __name__ == "__main__":
    sys.exit(main())
