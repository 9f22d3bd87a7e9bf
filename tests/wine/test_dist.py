"""The release archives as a Java developer downloads them: reproducible,
checksummed, and usable on their own, the Linux packer with no checkout
around and the Windows packer under Wine with Windows paths."""
import json
import subprocess
import tarfile
import zipfile

import pytest

from harness import OUT, PROBE, ROOT, read_report

VERSION = (ROOT / "VERSION").read_text().split()[0]


@pytest.fixture(scope="module")
def archives(tmp_path_factory):
    first, second = tmp_path_factory.mktemp("dist1"), tmp_path_factory.mktemp("dist2")
    for dest in (first, second):
        subprocess.run(["bash", str(ROOT / "scripts" / "dist.sh"), str(dest)], check=True, capture_output=True)
    return first, second


def test_archives_are_reproducible_named_by_the_version_and_checksummed(archives, tmp_path):
    first, second = archives
    names = sorted(p.name for p in first.iterdir())
    assert names == [f"veltrix-{VERSION}-linux-x64.tar.gz", f"veltrix-{VERSION}-windows-x64.zip"]
    for name in names:
        assert (first / name).read_bytes() == (second / name).read_bytes(), name
    assert subprocess.run([str(OUT / "veltrix"), "--version"], capture_output=True, text=True,
                          check=True).stdout.strip() == f"veltrix {VERSION}"

    with tarfile.open(first / names[0]) as tar:
        tar.extractall(tmp_path / "linux")
    with zipfile.ZipFile(first / names[1]) as archive:
        archive.extractall(tmp_path / "windows")
    expected = {"veltrix-x64.exe", "veltrix-x86.exe", "veltrix-x64-console.exe", "veltrix-x86-console.exe",
                "veltrix-x64-runtime.exe", "veltrix-x86-runtime.exe", "veltrix-x64-runtime-console.exe",
                "veltrix-x86-runtime-console.exe", "README.txt", "LICENSE", "SHA256SUMS"}
    for folder, packer in ((tmp_path / "linux" / f"veltrix-{VERSION}-linux-x64", "veltrix"),
                           (tmp_path / "windows" / f"veltrix-{VERSION}-windows-x64", "veltrix.exe")):
        assert {p.name for p in folder.iterdir()} == expected | {packer}
        check = subprocess.run(["sha256sum", "-c", "SHA256SUMS"], cwd=folder, capture_output=True, text=True)
        assert check.returncode == 0 and check.stdout.count(": OK") == 11, check.stdout
    (tmp_path / "linux" / f"veltrix-{VERSION}-linux-x64" / "veltrix-x64.exe").write_bytes(b"damaged")
    assert subprocess.run(["sha256sum", "-c", "--quiet", "SHA256SUMS"], capture_output=True,
                          cwd=tmp_path / "linux" / f"veltrix-{VERSION}-linux-x64").returncode != 0


def test_linux_packer_works_from_the_unpacked_archive_alone(archives, tmp_path, wine, appdir):
    with tarfile.open(archives[0] / f"veltrix-{VERSION}-linux-x64.tar.gz") as tar:
        tar.extractall(tmp_path)
    packer = tmp_path / f"veltrix-{VERSION}-linux-x64" / "veltrix"
    (appdir / "lib").mkdir()
    (appdir / "lib" / "probe.jar").write_bytes(PROBE.read_bytes())
    (appdir / "app.ini").write_text(
        "[Launcher]\nMainClass = vxtest.Probe\nJvmPath = C:\\runtime\\bin\\server\\jvm.dll\n"
        "SplashUntilAppWindow = 0\n"
        f"JvmOptions = -Dprobe.report={wine.winpath(appdir)}\\report.txt\n[Package]\nArchives = lib/probe.jar\n")
    packed = subprocess.run([str(packer), "pack", "--config", str(appdir / "app.ini"), "--out", str(appdir / "App.exe")],
                            capture_output=True, text=True, cwd=tmp_path)
    assert packed.returncode == 0, packed.stderr
    assert wine.run(f"{wine.winpath(appdir)}\\App.exe one").code == 0
    assert read_report(appdir / "report.txt")["arg0"] == "one"


def test_windows_packer_packs_and_inspects_with_windows_paths(archives, wine, appdir):
    with zipfile.ZipFile(archives[0] / f"veltrix-{VERSION}-windows-x64.zip") as archive:
        archive.extractall(appdir)
    packer = f"{wine.winpath(appdir)}\\veltrix-{VERSION}-windows-x64\\veltrix.exe"
    app = appdir / "Mein Programm"
    (app / "target" / "lib").mkdir(parents=True)
    (app / "target" / "lib" / "probe.jar").write_bytes(PROBE.read_bytes())
    (app / "conf").mkdir()
    home = wine.winpath(app)
    (app / "conf" / "app.ini").write_text(
        "[Launcher]\r\nMainClass = vxtest.Probe\r\nJvmPath = C:\\runtime\\bin\\server\\jvm.dll\r\n"
        f"SplashUntilAppWindow = 0\r\nJvmOptions = \"-Dprobe.report={home}\\report.txt\"\r\n"
        "[Package]\r\nArchives = ..\\target\\lib\\probe.jar\r\nVersion = 3.1.4.1\r\n", encoding="utf-8")
    packed = wine.call([packer, "pack", "--config", f"{home}\\conf\\app.ini", "--out", f"{home}\\App.exe"])
    assert packed.returncode == 0, packed.stderr.decode(errors="replace")
    assert wine.run(f'"{home}\\App.exe" two').code == 0
    assert read_report(app / "report.txt")["arg0"] == "two"

    shown = wine.call([packer, "inspect", "--json", f"{home}\\App.exe"])
    assert shown.returncode == 0
    report = json.loads(shown.stdout.decode("utf-8"))
    assert report["Executable"] == {"Architecture": "x64", "Subsystem": "GUI"}
    assert report["Launcher"]["MainClass"] == "vxtest.Probe"
    assert [e["Name"] for e in report["Archives"]["Entries"]] == ["probe.jar"]
    assert report["Resources"]["Fixed file version"] == "3.1.4.1"
    through_cmd = wine.call(["cmd", "/c", packer, "--version"])
    assert through_cmd.stdout.decode().strip() == f"veltrix {VERSION}"
    # A runtime folder read with Windows paths and packed on every core.
    (app / "jre" / "bin" / "server").mkdir(parents=True)
    (app / "jre" / "bin" / "server" / "jvm.dll").write_bytes((OUT / "tools" / "fakejvm.dll").read_bytes())
    (app / "jre" / "release").write_text('JAVA_VERSION="17.0.1"\n')
    packed = wine.call([packer, "pack", "--config", f"{home}\\conf\\app.ini", "--out", f"{home}\\Rt.exe",
                         "--runtime", f"{home}\\jre"])
    assert packed.returncode == 0, packed.stderr.decode(errors="replace")
    shown = json.loads(wine.call([packer, "inspect", "--json", f"{home}\\Rt.exe"]).stdout.decode("utf-8"))
    assert (shown["Embedded runtime"]["Java version"], shown["Embedded runtime"]["Files"]) == ("17.0.1", 2)
    keys = wine.call([packer, "keys", "--json"])
    assert keys.returncode == 0 and "MainClass" in [k["Name"] for k in json.loads(keys.stdout.decode("utf-8"))]


def test_the_windows_and_linux_packers_write_the_same_bytes(archives, wine, appdir):
    """The same inputs, one config with relative paths: the released Linux
    packer and the released Windows packer (under Wine) give one file."""
    with zipfile.ZipFile(archives[0] / f"veltrix-{VERSION}-windows-x64.zip") as archive:
        archive.extractall(appdir)
    with tarfile.open(archives[0] / f"veltrix-{VERSION}-linux-x64.tar.gz") as tar:
        tar.extractall(appdir)
    app = appdir / "app"
    (app / "lib").mkdir(parents=True)
    (app / "lib" / "probe.jar").write_bytes(PROBE.read_bytes())
    (app / "jre" / "bin" / "server").mkdir(parents=True)
    (app / "jre" / "bin" / "server" / "jvm.dll").write_bytes((OUT / "tools" / "fakejvm.dll").read_bytes())
    (app / "jre" / "release").write_text('JAVA_VERSION="17.0.1"\nMODULES="java.base"\n')
    (app / "app.ini").write_text("[Launcher]\nMainClass = vxtest.Probe\nJvmOptions = -Xmx64m\n[Package]\n"
                                 "Archives = lib/probe.jar\nRuntime = jre\nProductName = Same Bytes\n"
                                 "Version = 2.0.0.0\nProductVersion = 2.0-rc1\n")
    linux = subprocess.run([str(appdir / f"veltrix-{VERSION}-linux-x64" / "veltrix"), "pack", "-c",
                            str(app / "app.ini"), "-o", str(app / "Linux.exe")], capture_output=True, text=True)
    assert linux.returncode == 0, linux.stderr
    packer = f"{wine.winpath(appdir)}\\veltrix-{VERSION}-windows-x64\\veltrix.exe"
    home = wine.winpath(app)
    windows = wine.call([packer, "pack", "-c", f"{home}\\app.ini", "-o", f"{home}\\Windows.exe"])
    assert windows.returncode == 0, windows.stderr.decode(errors="replace")
    assert (app / "Windows.exe").read_bytes() == (app / "Linux.exe").read_bytes()
