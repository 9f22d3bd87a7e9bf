"""The packer's own tests: the real veltrix binary on real files, no Wine."""
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))

from packing import OUT, PROBE, ROOT, pack  # noqa: E402,F401
