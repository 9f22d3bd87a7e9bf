#!/usr/bin/env python3
"""The launcher's folders form layers, and an include may only point down (or
sideways, within one layer). Platform-free code stays so: a source without
_win32 in its name never reaches <windows.h>, through any include, and the
packer includes only such platform-free headers of the launcher. Prints
every breach; exits 1 when there is one."""
import re
import sys
from pathlib import Path

# From the bottom: a folder may include headers of its own layer and below.
LAYERS = {
    "shared": 0, "win32": 0,
    "config": 1,
    "report": 2,
    "capture": 3, "archive": 3,
    "ui": 4,
    "jvm": 5,
    "service": 6,
    "startup": 7,
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z0-9_]+)/[^"]+"', re.M)


def upward(src):
    found = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        folder = path.relative_to(src).parts[0]
        if folder not in LAYERS:
            found.append(f"{path.relative_to(src)}: folder {folder} has no layer")
            continue
        for target in INCLUDE.findall(path.read_text(encoding="utf-8")):
            if target not in LAYERS:
                found.append(f"{path.relative_to(src)}: includes from {target}, which has no layer")
            elif LAYERS[target] > LAYERS[folder]:
                found.append(f"{path.relative_to(src)} -> {target}")
    return found


QUOTED = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
WINDOWS = re.compile(r"^\s*#\s*include\s*<windows\.h>", re.M)


def reaches_windows(path, root, seen=None):
    """The chain of quoted includes from `path` to a file that includes
    <windows.h>, or None."""
    seen = set() if seen is None else seen
    text = path.read_text(encoding="utf-8")
    if WINDOWS.search(text):
        return [path]
    for name in QUOTED.findall(text):
        for base in (path.parent, root / "src", root / "packer"):
            target = (base / name).resolve()
            if target.is_file():
                break
        else:
            continue
        if target in seen:
            continue
        seen.add(target)
        chain = reaches_windows(target, root, seen)
        if chain:
            return [path] + chain
    return None


def platform_leaks(root):
    found = []
    for folder in ("src", "packer"):
        for path in sorted((root / folder).rglob("*.cpp")):
            if "_win32" in path.name:
                continue
            chain = reaches_windows(path, root)
            if chain:
                found.append(" -> ".join(str(p.relative_to(root)) for p in chain) + " includes <windows.h>")
    for path in sorted((root / "packer").rglob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        for name in QUOTED.findall(path.read_text(encoding="utf-8")):
            header = root / "src" / name
            if header.is_file() and ("_win32" in header.name or reaches_windows(header, root)):
                found.append(f"{path.relative_to(root)}: includes {name}, which is no platform-free header")
    return found


if __name__ == "__main__":
    root = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parents[2]
    problems = upward(root / "src") + platform_leaks(root)
    for line in problems:
        print(line)
    sys.exit(1 if problems else 0)
