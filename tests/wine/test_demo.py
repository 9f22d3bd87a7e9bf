"""The main job as a new user runs it: `make demo`'s script, on a Wine
prefix made for this run alone, passes the first time and shows the
application's output."""
import os
import subprocess
from pathlib import Path

from harness import WINESERVER
from packing import PACKER_ENV

ROOT = Path(__file__).resolve().parents[2]


def test_demo_passes_first_time_on_a_fresh_prefix(tmp_path):
    prefix = tmp_path / "fresh-prefix"
    env = dict(PACKER_ENV, VELTRIX_DEMO_PREFIX=str(prefix))
    env.pop("WINEPREFIX", None)
    env.pop("DISPLAY", None)
    done = subprocess.run(["bash", str(ROOT / "scripts" / "demo.sh")], env=env, capture_output=True, text=True,
                          timeout=600)
    assert done.returncode == 0, done.stdout + done.stderr
    assert (prefix / "drive_c" / "windows").is_dir()  # it made its own prefix
    assert "== Exit code: 0" in done.stdout
    assert "Hello from Java " in done.stdout
    assert "Arguments: first | second argument | third" in done.stdout
    # The splash was seen, centred on the 1280 x 1024 screen, and the
    # screenshot shows it: the screen's centre is the picture, not black.
    assert '"title":"Loading application...","rect":[490,399,790,624]' in done.stdout, done.stdout
    centre = subprocess.run(["convert", str(ROOT / "out" / "demo" / "splash-screenshot.png"), "-format",
                             "%[pixel:p{640,512}]", "info:"], capture_output=True, text=True, check=True).stdout
    assert centre not in ("srgb(0,0,0)", "black", ""), centre
    # No Java in the prefix, none beside the executable: it ran on the one inside.
    assert not (ROOT / "out" / "demo" / "jre").exists()
    user = os.environ.get("USER") or "root"
    runtimes = prefix / "drive_c" / "users" / user / "AppData" / "Local" / "Veltrix" / "runtimes"
    assert [p.name for p in runtimes.glob("*/bin/server/jvm.dll")], done.stdout
    subprocess.run([WINESERVER, "-k"], env=dict(env, WINEPREFIX=str(prefix)), capture_output=True)
