"""What the packer tests and the Wine suite share: where the products are,
and packing a launcher from a few keys."""
import json
import os
import struct
import subprocess
import zlib
from pathlib import Path

ROOT = Path(os.environ.get("VELTRIX_ROOT", Path(__file__).resolve().parents[1]))
OUT = ROOT / "out"
BUILD = ROOT / "build"
PROBE = OUT / "sample" / "probe.jar"
JVM = "C:\\runtime\\bin\\server\\jvm.dll"
# The packer keeps compressed runtime frames here across test runs, not in
# the user's own cache.
PACKER_ENV = dict(os.environ, XDG_CACHE_HOME=str(BUILD / "packer-cache"))


def veltrix(*args, cwd=None, env=None):
    """The packer with these arguments; the completed process (text)."""
    return subprocess.run([str(OUT / "veltrix"), *map(str, args)], capture_output=True, text=True, cwd=cwd, env=env)


def one_line(result):
    """A refusal's one line: the packer failed and said why in a single line
    that starts with "veltrix: "."""
    assert result.returncode != 0, result.stdout
    lines = result.stderr.strip().splitlines()
    assert len(lines) == 1, result.stderr
    assert lines[0].startswith("veltrix: ")
    return lines[0]


def inspect(exe):
    """What `veltrix inspect --json` says of a launcher, as a dict."""
    p = subprocess.run([str(OUT / "veltrix"), "inspect", "--json", str(exe)], capture_output=True, text=True)
    assert p.returncode == 0, p.stderr
    return json.loads(p.stdout)


def mvn(project, *args, check=True, env=None):
    """mvn -B -o in `project` (offline: set-up fetched what it needs), with
    `env` added to the environment; gives the completed process with its
    merged output in `.output`."""
    p = subprocess.run(["mvn", "-B", "-o", *args], cwd=project, env=dict(PACKER_ENV, **(env or {})),
                       capture_output=True, text=True, timeout=600)
    p.output = p.stdout + p.stderr
    if check:
        assert p.returncode == 0, p.output[-4000:]
    return p


def pack(directory, launcher=None, package=None, name="App.exe", archives=(), check=True, arch="x64", console=False):
    """Writes an INI beside the launcher and packs it; gives the .exe path."""
    lines = ["[Launcher]"]
    for key, value in (launcher or {}).items():
        lines.append(f"{key} = {value}")
    lines.append("[Package]")
    for archive in archives:
        lines.append(f"Archives = {archive}")
    for key, value in (package or {}).items():
        lines.append(f"{key} = {value}")
    ini = Path(directory) / (Path(name).stem + ".ini")
    ini.write_text("\n".join(lines) + "\n", encoding="utf-8")
    out = Path(directory) / name
    p = subprocess.run([str(OUT / "veltrix"), "pack", "--config", str(ini), "--out", str(out), "--arch", arch] +
                       (["--console"] if console else []), capture_output=True, text=True, env=PACKER_ENV)
    if check:
        assert p.returncode == 0, p.stderr
    return out if check else p


def probe_jar_with_splash(jar, image, files):
    """The probe's classes in `jar`, with a manifest whose SplashScreen-Image
    names `image`, and `files` ({name in the jar: bytes}) added."""
    import zipfile
    with zipfile.ZipFile(PROBE) as source, zipfile.ZipFile(jar, "w") as target:
        for item in source.infolist():
            if item.filename != "META-INF/MANIFEST.MF":
                target.writestr(item, source.read(item))
        target.writestr("META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\nMain-Class: vxtest.Probe\r\n"
                                                f"SplashScreen-Image: {image}\r\n\r\n")
        for name, data in files.items():
            target.writestr(name, data)
    return jar



def png_bytes(width, height, alpha=True):
    """A PNG of `width` x `height`, half transparent when `alpha`."""
    pixel = bytes([30, 90, 160, 128]) if alpha else bytes([30, 90, 160])
    rows = b"".join(b"\0" + pixel * width for _ in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    header = struct.pack(">IIBBBBB", width, height, 8, 6 if alpha else 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) +
            chunk(b"IEND", b""))
