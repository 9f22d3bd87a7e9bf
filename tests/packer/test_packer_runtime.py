"""[Package] Runtime and --runtime: what the packer takes as a Windows Java
runtime, what it refuses (one line each), and what it stores."""
import os
import shutil
import subprocess
import zipfile
from pathlib import Path

import pytest

import packing
from conftest import OUT, PROBE
from packing import PACKER_ENV as ENV
from packing import one_line

VELTRIX = str(OUT / "veltrix")


def veltrix(*args):
    return packing.veltrix(*args, env=ENV)


def skeleton(folder, dll="fakejvm.dll", version="17.0.2", where="bin/server/jvm.dll"):
    """A runtime's shape around a stand-in jvm.dll: enough for the packer's checks."""
    folder.mkdir(parents=True)
    if dll:
        (folder / where).parent.mkdir(parents=True, exist_ok=True)
        shutil.copy(OUT / "tools" / dll, folder / where)
    if version is not None:
        (folder / "release").write_text(f'IMPLEMENTOR="Test Vendor"\nJAVA_VERSION="{version}"\n'
                                        'MODULES="java.base java.logging"\n')
    (folder / "lib").mkdir()
    (folder / "lib" / "modules").write_bytes(b"modules " * 1000)
    return folder


def config(folder, runtime=None, **keys):
    shutil.copy(PROBE, folder / "app.jar")
    lines = ["[Launcher]", "MainClass = vxtest.Probe"] + [f"{k} = {v}" for k, v in keys.items()]
    lines += ["[Package]", "Archives = app.jar"] + ([f"Runtime = {runtime}"] if runtime else [])
    (folder / "app.ini").write_text("\n".join(lines) + "\n")
    return folder / "app.ini"


def inspect(exe):
    out = veltrix("inspect", exe)
    assert out.returncode == 0, out.stderr
    return dict(line.split(" = ", 1) for line in out.stdout.splitlines() if " = " in line)


def zip_folder(folder, path, top="jre-17/"):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for file in sorted(folder.rglob("*")):
            if file.is_file():
                z.write(file, top + file.relative_to(folder).as_posix())
    return path


def test_a_runtime_folder_is_packed_and_shown(tmp_path):
    runtime = skeleton(tmp_path / "jre")
    exe = tmp_path / "App.exe"
    result = veltrix("pack", "-c", config(tmp_path, "jre"), "-o", exe)
    assert result.returncode == 0, result.stderr
    shown = inspect(exe)
    assert shown["Java version"] == "17.0.2"
    assert shown["Vendor"] == "Test Vendor"
    assert shown["Modules"] == "2: java.base java.logging"
    assert shown["Files"] == "3"
    assert int(shown["Unpacked size"]) == sum(f.stat().st_size for f in runtime.rglob("*") if f.is_file())
    assert int(shown["Packed size"]) < int(shown["Unpacked size"])
    assert shown["Folder"] == "%LOCALAPPDATA%\\Veltrix\\runtimes\\" + shown["Digest"]
    # Only the embedded runtime is searched; the app's identity defaults to its main class.
    assert veltrix("inspect", exe).stdout.count("\n9: the runtime embedded") == 1
    assert shown["AppId"] == "vxtest.Probe"


def test_a_zip_with_one_top_folder_is_the_same_runtime_and_packs_the_same_bytes(tmp_path):
    runtime = skeleton(tmp_path / "jre")
    zipped = zip_folder(runtime, tmp_path / "jre.zip")
    from_folder, from_zip, again = tmp_path / "a.exe", tmp_path / "b.exe", tmp_path / "c.exe"
    ini = config(tmp_path)
    for exe, source in ((from_folder, runtime), (from_zip, zipped), (again, zipped)):
        result = veltrix("pack", "-c", ini, "-o", exe, "--runtime", source)
        assert result.returncode == 0, result.stderr
    assert inspect(from_folder)["Digest"] == inspect(from_zip)["Digest"]
    assert from_zip.read_bytes() == again.read_bytes()


def test_a_link_to_a_file_inside_is_stored_as_the_file_and_one_outside_or_to_a_folder_is_refused(tmp_path):
    runtime = skeleton(tmp_path / "jre")
    (runtime / "conf").mkdir()
    (runtime / "conf" / "linked.txt").symlink_to(runtime / "release")
    exe = tmp_path / "App.exe"
    assert veltrix("pack", "-c", config(tmp_path, "jre"), "-o", exe).returncode == 0
    assert inspect(exe)["Files"] == "4"
    (tmp_path / "secret.txt").write_text("secret\n")
    (runtime / "lib" / "readme.txt").symlink_to(Path("..") / ".." / "secret.txt")
    line = one_line(veltrix("pack", "-c", config(tmp_path, "jre"), "-o", exe))
    assert "lib/readme.txt is a link to a file outside the runtime's folder" in line
    (runtime / "lib" / "readme.txt").unlink()
    (runtime / "legal").symlink_to(tmp_path, target_is_directory=True)
    assert "legal is a link to a folder" in one_line(veltrix("pack", "-c", config(tmp_path, "jre"), "-o", exe))


def damaged_zip(tmp_path):
    path = zip_folder(skeleton(tmp_path / "jre"), tmp_path / "jre.zip")
    data = bytearray(path.read_bytes())
    # Bytes inside the first member's data: its CRC no longer matches.
    start = data.find(b"PK\x03\x04") + 60
    data[start:start + 8] = b"\xff" * 8
    path.write_bytes(bytes(data))
    return path


def not_a_zip(tmp_path):
    path = tmp_path / "jre.zip"
    path.write_bytes(b"PK\x03\x04 not really a zip")
    return path


def evil_zip(tmp_path, name):
    path = tmp_path / "evil.zip"
    runtime = skeleton(tmp_path / "jre")
    zip_folder(runtime, path, top="")
    with zipfile.ZipFile(path, "a") as z:
        z.writestr(name, b"planted")
    return path


@pytest.mark.parametrize("make,arch,says", [
    (lambda p: skeleton(p / "jre", dll=None), "x64", "no bin\\server\\jvm.dll or bin\\client\\jvm.dll"),
    (lambda p: skeleton(p / "jre", dll="fakejvm-x86.dll"), "x64", "bin\\server\\jvm.dll is a 32-bit DLL; this launcher is 64-bit"),
    (lambda p: skeleton(p / "jre"), "x86", "bin\\server\\jvm.dll is a 64-bit DLL; this launcher is 32-bit"),
    (lambda p: skeleton(p / "jre", version=None), "x64", "has no release file to tell its Java version"),
    (lambda p: skeleton(p / "jre", version="11.0.2"), "x64", "is Java 11.0.2, below MinJavaVersion (Java 17)"),
    (not_a_zip, "x64", "not a zip file this packer can read"),
    (damaged_zip, "x64", "cannot be unpacked (the zip file is damaged)"),
    (lambda p: evil_zip(p, "../evil.dll"), "x64", "\"..\\evil.dll\" cannot be unpacked (it holds \"..\")"),
    (lambda p: evil_zip(p, "/abs.dll"), "x64", "\"\\abs.dll\" cannot be unpacked (an absolute path)"),
    (lambda p: evil_zip(p, "C:/win.dll"), "x64", "\"C:\\win.dll\" cannot be unpacked (it holds a drive colon)"),
    (lambda p: evil_zip(p, "bin/CON.dll"), "x64", "CON is a device name"),
    (lambda p: p / "missing", "x64", "runtime not found"),
])
def test_a_runtime_the_launcher_cannot_use_is_refused_in_one_line(tmp_path, make, arch, says):
    runtime = make(tmp_path)
    exe = tmp_path / "App.exe"
    line = one_line(veltrix("pack", "-c", config(tmp_path, runtime, MinJavaVersion="17"), "-o", exe,
                            "--arch", arch))
    assert says in line, line
    assert str(runtime) in line
    assert not exe.exists()


@pytest.mark.parametrize("runtime,keys,says", [
    (True, {"JvmSearchOrder": "0158"}, "JvmSearchOrder 0158 leaves out 9, the embedded runtime"),
    (False, {"JvmSearchOrder": "09"}, "JvmSearchOrder holds 9 (the embedded runtime), but no Runtime is set"),
])
def test_a_search_order_that_contradicts_the_runtime_is_refused(tmp_path, runtime, keys, says):
    skeleton(tmp_path / "jre")
    line = one_line(veltrix("pack", "-c", config(tmp_path, "jre" if runtime else None, **keys),
                            "-o", tmp_path / "App.exe"))
    assert says in line


def test_an_installed_java_may_come_first(tmp_path):
    skeleton(tmp_path / "jre")
    exe = tmp_path / "App.exe"
    assert veltrix("pack", "-c", config(tmp_path, "jre", JvmSearchOrder="5689"), "-o", exe).returncode == 0
    assert inspect(exe)["JvmSearchOrder"] == "5689"


def test_a_plain_stub_cannot_carry_a_runtime(tmp_path):
    skeleton(tmp_path / "jre")
    line = one_line(veltrix("pack", "-c", config(tmp_path, "jre"), "-o", tmp_path / "App.exe",
                            "--stub", OUT / "veltrix-x64.exe"))
    assert "this stub cannot unpack an embedded runtime; use a runtime stub (veltrix-x64-runtime.exe)" in line


def test_the_packers_cache_never_gives_a_stale_or_damaged_runtime(tmp_path):
    runtime = skeleton(tmp_path / "jre")
    env = dict(os.environ, XDG_CACHE_HOME=str(tmp_path / "cache"))
    ini = config(tmp_path, "jre")

    def pack(name):
        exe = tmp_path / name
        subprocess.run([VELTRIX, "pack", "-c", str(ini), "-o", str(exe)], check=True, capture_output=True, env=env)
        return exe

    first = pack("first.exe")
    kept = list((tmp_path / "cache" / "veltrix" / "runtimes").glob("*.vxrt"))
    assert len(kept) == 1
    # A damaged cache entry is not used: the same bytes come out.
    data = bytearray(kept[0].read_bytes())
    data[len(data) // 2] ^= 0xFF
    kept[0].write_bytes(bytes(data))
    assert pack("again.exe").read_bytes() == first.read_bytes()
    # Same size and time, other bytes: another runtime, whatever the cache holds.
    modules = runtime / "lib" / "modules"
    stat = modules.stat()
    modules.write_bytes(b"MODULES " * 1000)
    os.utime(modules, ns=(stat.st_atime_ns, stat.st_mtime_ns))
    assert inspect(pack("changed.exe"))["Digest"] != inspect(first)["Digest"]


# Someone with a hand in the cache (a shared XDG_CACHE_HOME, a restored CI
# cache) puts there the packed form of another jvm.dll of the same size,
# under the names the real one's would have.
@pytest.mark.parametrize("poison", ["frame", "packed runtime", "frame in a cache others may write"])
def test_the_packers_cache_returns_only_what_it_was_given(tmp_path, poison):
    real, other = skeleton(tmp_path / "jre"), skeleton(tmp_path / "other")
    dll = bytearray((other / "bin" / "server" / "jvm.dll").read_bytes())
    dll[-100:] = b"\xcc" * 100  # a trojan of the same size
    (other / "bin" / "server" / "jvm.dll").write_bytes(bytes(dll))
    cache = tmp_path / "cache"

    def pack(runtime, name, home=cache):
        exe = tmp_path / name
        p = subprocess.run([VELTRIX, "pack", "-c", str(config(tmp_path, runtime)), "-o", str(exe)],
                           capture_output=True, text=True,
                           env=dict(os.environ, XDG_CACHE_HOME=str(home), SOURCE_DATE_EPOCH="1000000000"))
        assert p.returncode == 0, p.stderr
        return exe, p.stderr

    clean, _ = pack("jre", "clean.exe", home=tmp_path / "fresh")
    pack("other", "other.exe", home=tmp_path / "other-cache")
    others = {f.name: f.read_bytes() for f in (tmp_path / "other-cache" / "veltrix" / "frames").iterdir()}
    (other_kept,) = (tmp_path / "other-cache" / "veltrix" / "runtimes").iterdir()
    pack("jre", "first.exe")
    frames, runtimes = cache / "veltrix" / "frames", cache / "veltrix" / "runtimes"
    (real_frame,) = set(f.name for f in frames.iterdir()) - set(others)
    (other_frame,) = set(others) - set(f.name for f in frames.iterdir())
    (real_kept,) = runtimes.iterdir()
    if poison == "packed runtime":
        real_kept.write_bytes(other_kept.read_bytes())
    else:
        real_kept.unlink()
        (frames / real_frame).write_bytes(others[other_frame])
    if poison.endswith("others may write"):
        (cache / "veltrix").chmod(0o777)
    exe, said = pack("jre", "again.exe")
    assert exe.read_bytes() == clean.read_bytes()
    if poison.endswith("others may write"):
        assert said.strip() == f"veltrix: warning: {cache / 'veltrix'}: others may write to it; packing without the cache"
        assert (frames / real_frame).read_bytes() == others[other_frame]  # not written through either


def overlapping_bomb(tmp_path):
    """One deflated member of 64 MB of zeros, listed 64 times in the central
    directory under other names: 4 GB from a zip of a few hundred KB."""
    path = zip_folder(skeleton(tmp_path / "jre"), tmp_path / "bomb.zip", top="")
    with zipfile.ZipFile(path, "a", zipfile.ZIP_DEFLATED) as z:
        z.writestr("lib/zeros", bytes(64 << 20))
    data = path.read_bytes()
    end = data.rfind(b"PK\x05\x06")
    directory = int.from_bytes(data[end + 16:end + 20], "little")
    count = int.from_bytes(data[end + 10:end + 12], "little")
    entries, at = [], directory
    for _ in range(count):
        size = 46 + sum(int.from_bytes(data[at + o:at + o + 2], "little") for o in (28, 30, 32))
        entries.append(data[at:at + size])
        at += size
    last = entries[-1]
    for i in range(63):
        name = f"lib/zero{i:02d}".encode()
        copy = bytearray(last[:46]) + name
        copy[28:30] = len(name).to_bytes(2, "little")
        copy[30:34] = b"\0\0\0\0"
        entries.append(bytes(copy))
    table = b"".join(entries)
    tail = bytearray(data[end:end + 22])
    tail[8:10] = tail[10:12] = len(entries).to_bytes(2, "little")
    tail[12:16] = len(table).to_bytes(4, "little")
    path.write_bytes(data[:directory] + table + bytes(tail))
    return path


def declares_4_gib(tmp_path):
    """A member whose central directory entry claims 4 GiB unpacked."""
    path = zip_folder(skeleton(tmp_path / "jre"), tmp_path / "big.zip", top="")
    data = bytearray(path.read_bytes())
    entry = data.find(b"PK\x01\x02")
    data[entry + 24:entry + 28] = b"\xff\xff\xff\xff"
    path.write_bytes(bytes(data))
    return path


@pytest.mark.parametrize("make,says", [
    (overlapping_bomb, "its members share bytes (a zip bomb, not a runtime)"),
    (declares_4_gib, "MB a runtime may hold"),
])
def test_a_hostile_runtime_zip_is_refused_in_one_line_within_little_memory(tmp_path, make, says):
    import resource
    zip_path = make(tmp_path)

    def limit():
        resource.setrlimit(resource.RLIMIT_AS, (1 << 30, 1 << 30))

    p = subprocess.run([VELTRIX, "pack", "-c", str(config(tmp_path, zip_path.name)), "-o", str(tmp_path / "App.exe")],
                       capture_output=True, text=True, env=ENV, preexec_fn=limit, timeout=120)
    assert p.returncode == 1, p.stderr
    assert says in one_line(p)
