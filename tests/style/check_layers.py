#!/usr/bin/env python3
"""The launcher's folders form layers, and an include may only point down (or
sideways, within one layer). Prints every include that points up; exits 1
when there is one."""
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


if __name__ == "__main__":
    root = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parents[2]
    problems = upward(root / "src")
    for line in problems:
        print(line)
    sys.exit(1 if problems else 0)
