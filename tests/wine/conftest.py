"""The Wine suite's fixtures: one Wine session (harness.open_session) per
test run, or per pytest-xdist worker, a fresh folder per test, and nothing
a test started outlives it. The helpers the tests use are in harness.py."""
import shutil

import pytest

from harness import BUILD, OUT, WORKER, build_boot_app, end_strays, open_session

_SESSION_WINE = []


@pytest.fixture(autouse=True)
def no_process_outlives_its_test():
    yield
    for w in _SESSION_WINE:
        end_strays(w.prefix)


@pytest.fixture(scope="session")
def wine(tmp_path_factory):
    for tool in (OUT / "tools" / "uidriver.exe", OUT / "veltrix-x64.exe", OUT / "veltrix"):
        assert tool.exists(), f"{tool} missing: run make build first"
    w = open_session(BUILD / ("wine-prefix" + (f"-{WORKER}" if WORKER else "")))
    _SESSION_WINE.append(w)
    yield w
    _SESSION_WINE.remove(w)
    w.close()


_counter = [0]


@pytest.fixture
def appdir(wine, request):
    """A fresh folder on drive C for one test's launcher."""
    _counter[0] += 1
    name = "".join(c if c.isalnum() else "_" for c in request.node.name)[:40]
    path = wine.drive_c / "t" / f"{_counter[0]:03d}_{name}"
    shutil.rmtree(path, ignore_errors=True)
    path.mkdir(parents=True)
    return path


@pytest.fixture(scope="session")
def boot_app(wine):
    """The Spring Boot sample, built once for the session."""
    return build_boot_app(wine, wine.drive_c / "boot" / "hello")
