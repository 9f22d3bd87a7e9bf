"""veltrix pack as a new user meets it: it never harms a file it was given,
refuses bad input with one line naming the problem, speaks the usual
command-line conventions, and packs every config the READMEs show."""
import os
import re
import shutil
import signal
import struct
import subprocess
import time
import zipfile
from pathlib import Path

import pytest

from conftest import OUT, PROBE
from packing import one_line, veltrix

ROOT = Path(__file__).resolve().parents[2]
VELTRIX = str(OUT / "veltrix")




def snapshot(folder):
    return {p.relative_to(folder): p.read_bytes() for p in sorted(folder.rglob("*")) if p.is_file()}


@pytest.fixture
def project(tmp_path):
    """A config with one archive, beside it."""
    shutil.copy(PROBE, tmp_path / "app.jar")
    (tmp_path / "app.ini").write_text("[Launcher]\nMainClass = vxtest.Probe\n[Package]\nArchives = app.jar\n")
    return tmp_path


@pytest.mark.parametrize("out,role", [
    ("app.ini", "config"),
    ("sub/../app.ini", "config"),
    ("app.jar", "archive"),
    ("hard-link.exe", "archive"),
])
def test_out_naming_an_input_is_refused_and_nothing_changes(project, out, role):
    (project / "sub").mkdir()
    os.link(project / "app.jar", project / "hard-link.exe")
    before = snapshot(project)
    result = veltrix("pack", "-c", project / "app.ini", "-o", project / out)
    assert result.returncode != 0
    assert f"is the {role} (" in one_line(result)
    assert snapshot(project) == before


def test_the_stub_beside_the_packer_is_never_overwritten(project):
    before = (OUT / "veltrix-x64.exe").read_bytes()
    result = veltrix("pack", "-c", project / "app.ini", "-o", OUT / "veltrix-x64.exe")
    assert result.returncode != 0 and "is the stub (" in one_line(result)
    assert (OUT / "veltrix-x64.exe").read_bytes() == before


def test_a_read_only_output_or_a_folder_is_refused(project):
    target = project / "App.exe"
    target.write_bytes(b"an older build")
    target.chmod(0o444)
    result = veltrix("pack", "-c", project / "app.ini", "-o", target)
    assert result.returncode != 0 and "is read-only" in one_line(result)
    assert target.read_bytes() == b"an older build"
    (project / "folder.exe").mkdir()
    result = veltrix("pack", "-c", project / "app.ini", "-o", project / "folder.exe")
    assert result.returncode != 0 and "is a folder" in one_line(result)
    assert not list(project.glob("*.tmp-*"))


def test_a_written_launcher_has_the_usual_mode_and_a_success_line(project):
    out = project / "App.exe"
    result = subprocess.run(["sh", "-c", f"umask 027 && {VELTRIX} pack -c {project / 'app.ini'} -o {out}"],
                            capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    assert out.stat().st_mode & 0o777 == 0o750
    assert result.stdout == f"veltrix: wrote {out} (x64, GUI, {out.stat().st_size} bytes)\n"


def test_an_interrupted_pack_leaves_no_temporary_file(project):
    big = project / "big.jar"
    with open(big, "wb") as f:
        f.truncate(400 << 20)  # sparse: quick to make, slow to pack
    (project / "app.ini").write_text("[Launcher]\nMainClass = vxtest.Probe\n[Package]\nArchives = big.jar\n")
    for sig in (signal.SIGINT, signal.SIGTERM):
        process = subprocess.Popen([VELTRIX, "pack", "-c", project / "app.ini", "-o", project / "App.exe"])
        deadline = time.time() + 20
        while not list(project.glob("App.exe.tmp-*")) and process.poll() is None and time.time() < deadline:
            time.sleep(0.01)
        assert list(project.glob("App.exe.tmp-*")), "the pack ended before it could be interrupted"
        process.send_signal(sig)
        process.wait(timeout=30)
        assert process.returncode != 0
        assert not list(project.glob("App.exe*"))


@pytest.mark.parametrize("args,said", [
    (["pack", "-c", "{p}/folder", "-o", "{p}/App.exe"], "folder: cannot be read (is a folder, not a file)"),
    (["pack", "-c", "{p}/missing.ini", "-o", "{p}/App.exe"], "missing.ini: cannot be read (no such file)"),
    (["pack", "-c", "{p}/app.ini", "-o", "{p}/App.exe", "--stub", "{p}/folder"], "is a folder"),
    (["pack", "-c", "{p}/app.ini", "-o", "{p}/no/such/App.exe"], "cannot be written (no such file)"),
    (["inspect", "{p}/folder"], "folder: cannot be read (is a folder, not a file)"),
])
def test_a_folder_or_a_missing_file_is_one_line_with_its_cause(project, args, said):
    (project / "folder").mkdir()
    result = veltrix(*[a.format(p=project) for a in args])
    assert result.returncode == 1
    assert said in one_line(result)


@pytest.mark.parametrize("args,said", [
    ([], "A subcommand is required"),
    (["bundle"], "unknown command bundle"),
    (["pack", "-o", "x.exe"], "--config is required"),
    (["pack", "-c", "a.ini", "-o", "x.exe", "--frobnicate"], "--frobnicate"),
    (["pack", "-c", "a.ini", "-o", "x.exe", "--arch", "arm64"], "--arch arm64: use x64"),
    (["pack", "--confgi", "a.ini", "-o", "x.exe"], "unknown option --confgi"),
    (["pack", "-c", "a.ini", "-o", ""], "--out is empty"),
    (["pack", "-c", "", "-o", "x.exe"], "--config is empty"),
])
def test_usage_errors_exit_2_with_one_line(tmp_path, args, said):
    result = veltrix(*args, cwd=tmp_path)
    assert result.returncode == 2
    assert said in one_line(result)


@pytest.mark.parametrize("arch,machine", [("amd64", "x64"), ("x86_64", "x64"), ("i386", "x86"), ("i686", "x86")])
def test_arch_aliases(project, arch, machine):
    assert veltrix("pack", "-c", project / "app.ini", "-o", project / "App.exe", "--arch", arch).returncode == 0
    assert f"Architecture = {machine}\n" in veltrix("inspect", project / "App.exe").stdout


def test_a_stub_of_the_other_machine_is_refused(project):
    result = veltrix("pack", "-c", project / "app.ini", "-o", project / "App.exe", "--arch", "x64",
                     "--stub", OUT / "veltrix-x86.exe")
    assert result.returncode == 2 and "is an x86 stub, but --arch says x64" in one_line(result)
    assert not (project / "App.exe").exists()


def test_set_overrides_the_config_and_is_checked(project):
    out = project / "App.exe"
    result = veltrix("pack", "-c", project / "app.ini", "-o", out, "--set", "Version=2.5.0.7",
                     "--set", "AllowMultipleInstances=yes", "--set", "JvmOptions=-Da=b;c")
    assert result.returncode == 0, result.stderr
    shown = veltrix("inspect", out).stdout
    assert "Fixed file version = 2.5.0.7" in shown
    assert "AllowMultipleInstances = 1\n" in shown and "JvmOptions = -Da=b;c\n" in shown
    for setting, said in (("Version=70000.1", "65535"), ("Bogus=1", "unknown key Bogus"), ("NoEquals", "Key=Value")):
        result = veltrix("pack", "-c", project / "app.ini", "-o", project / "Other.exe", "--set", setting)
        assert result.returncode == 2 and said in one_line(result)


@pytest.mark.parametrize("text,said", [
    (b"", "is empty"),
    ("[Launcher]\nMainClass = a.B\n".encode("utf-16"), "UTF-16 or binary"),
    (b"\x7fELF\x00\x01binary", "UTF-16 or binary"),
    (b"[Package]\nIcon = x.ico\n", "has no [Launcher] section"),
    (b"[Launcher]\nMainClass = a.B\nJvmOptions -Xmx1g\n", "line 3: \"JvmOptions -Xmx1g\" is not Key = Value"),
    (b"[Launcher\nMainClass = a.B\n", "line 1: the section header [Launcher has no closing ']'"),
    (b"MainClass = a.B\n[Launcher]\n", "line 1: \"MainClass = a.B\" comes before any section"),
    (b"[Launcher]\nMainClass = a.B\nRemoveTempFiles = false\nPriorityClass =\n", "PriorityClass is \"\""),
    (b"[Launcher]\nMainClass = Main.class\n", "without .class"),
    (b"[Launcher]\nMainClass = a.B\nJvmOptions = -Dx=\xc0\xaf\n", "not valid UTF-8"),
    (b"[Launcher]\nMainClass = a.B\n[Package]\nVersion = 1.2.abc\n", "Version is \"1.2.abc\""),
    (b"[Launch]\nMainClass = a.B\n", "line 1: unknown section [Launch] (the sections are [Launcher] and [Package])"),
    (b"[Launcher]\nMainClass = a.B\nJvmOptions = -Da\x00b\n", "line 3: holds a NUL byte"),
    (b"[Launcher]\nMainClass = a\x01b\n",
     "line 2: the value of MainClass holds the control character 0x01, which no value may hold"),
    (b"[Launcher]\nMainClass = a.B\n\x1b[31m\n", "line 3: holds the control character 0x1B"),
    (b"[Launcher]\nMainClass = a.B\n[Package]\nArchives =\n", "[Package] Archives is empty: name an archive"),
    (b"[Launcher]\nMainClass = a.B\n[Package]\nIcon =\n", "[Package] Icon is empty: name an .ico file"),
])
def test_bad_config_files_are_refused_with_one_line(tmp_path, text, said):
    (tmp_path / "app.ini").write_bytes(text)
    result = veltrix("pack", "-c", tmp_path / "app.ini", "-o", tmp_path / "App.exe")
    assert result.returncode == 1
    assert said in one_line(result)
    assert not (tmp_path / "App.exe").exists()


def make_jar(path, entries, main_class=None, deflate=True):
    """A zip file with `entries` and, with `main_class`, a manifest naming it."""
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED if deflate else zipfile.ZIP_STORED) as jar:
        manifest = "Manifest-Version: 1.0\r\n"
        if main_class:
            manifest += f"Main-Class: {main_class}\r\n"
        jar.writestr("META-INF/MANIFEST.MF", manifest + "\r\n")
        for name, data in entries.items():
            jar.writestr(name, data)


@pytest.mark.parametrize("deflate", [True, False])
def test_main_class_comes_from_the_manifest_when_unset(tmp_path, deflate):
    make_jar(tmp_path / "tool.jar", {"org/example/cli/Tool.class": b"\xca\xfe"},
             main_class="org.example.cli.Tool", deflate=deflate)
    (tmp_path / "app.ini").write_text("[Launcher]\nJvmOptions = -Xmx64m\n[Package]\nArchives = tool.jar\n")
    result = veltrix("pack", "-c", tmp_path / "app.ini", "-o", tmp_path / "App.exe")
    assert result.returncode == 0, result.stderr
    assert "MainClass = org.example.cli.Tool\n" in veltrix("inspect", tmp_path / "App.exe").stdout


def test_a_main_class_no_archive_holds_is_refused_or_left_to_the_class_path(tmp_path):
    make_jar(tmp_path / "a.jar", {"com/example/Other.class": b"x"})
    make_jar(tmp_path / "b.jar", {"com/example/Main.class.txt": b"x"})
    (tmp_path / "app.ini").write_text("[Launcher]\nMainClass = com.example.Main\n[Package]\n"
                                      "Archives = a.jar\nArchives = b.jar\n")
    result = veltrix("pack", "-c", tmp_path / "app.ini", "-o", tmp_path / "App.exe")
    assert result.returncode == 1
    assert "MainClass com.example.Main is in none of the archives (a.jar, b.jar)" in one_line(result)
    assert not (tmp_path / "App.exe").exists()
    result = veltrix("pack", "-c", tmp_path / "app.ini", "-o", tmp_path / "App.exe", "--set", "ClassPath=lib")
    assert result.returncode == 0
    assert "warning: MainClass com.example.Main is in none of the archives" in result.stderr


def test_without_main_class_or_manifest_the_pack_is_refused(tmp_path):
    make_jar(tmp_path / "lib.jar", {"x/Y.class": b"x"})
    (tmp_path / "app.ini").write_text("[Launcher]\nJvmOptions = -Xmx64m\n[Package]\nArchives = lib.jar\n")
    result = veltrix("pack", "-c", tmp_path / "app.ini", "-o", tmp_path / "App.exe")
    assert result.returncode == 1
    assert "MainClass is not set, and no archive's manifest names a Main-Class" in one_line(result)


def readme_configs():
    """Every config the READMEs show: fenced ini blocks of README.md, and
    the indented [Launcher] example of the user README."""
    blocks = re.findall(r"```ini\n(.*?)```", (ROOT / "README.md").read_text(), re.S)
    user = (ROOT / "dist" / "README.txt").read_text()
    indented = re.search(r"\n((?:    \[Launcher\]\n)(?:    .*\n|\n)+)", user).group(1)
    blocks.append("\n".join(line[4:] for line in indented.splitlines()) + "\n")
    return blocks


@pytest.mark.parametrize("block", readme_configs())
def test_every_readme_config_packs_as_written(tmp_path, block):
    (tmp_path / "app.ini").write_text(block)
    for line in block.splitlines():
        key, _, value = (part.strip() for part in line.partition("="))
        target = tmp_path / value
        if key == "Archives" and not value.endswith(".jar"):  # a folder of jars
            target.mkdir(parents=True, exist_ok=True)
            make_jar(target / "lib-one.jar", {"lib/One.class": b"\xca\xfe"})
        elif key == "Archives":
            target.parent.mkdir(parents=True, exist_ok=True)
            main = next(l.split("=")[1].strip() for l in block.splitlines() if l.startswith("MainClass"))
            make_jar(target, {main.replace(".", "/") + ".class": b"\xca\xfe"})
        elif key == "Runtime":  # the shape of a runtime around the stand-in jvm.dll
            (target / "bin" / "server").mkdir(parents=True)
            shutil.copy(OUT / "tools" / "fakejvm.dll", target / "bin" / "server" / "jvm.dll")
            (target / "release").write_text('JAVA_VERSION="21.0.2"\n')
        elif key in ("Splash", "Icon") and value:
            bmp, ico = tmp_path / "art.bmp", tmp_path / "art.ico"
            if not bmp.exists():
                subprocess.run(["python3", str(ROOT / "tools" / "make_art.py"), str(bmp), str(ico)], check=True)
            shutil.copy(bmp if key == "Splash" else ico, target)
    result = veltrix("pack", "--config", tmp_path / "app.ini", "--out", tmp_path / "App.exe")
    assert result.returncode == 0, result.stderr
    shown = veltrix("inspect", tmp_path / "App.exe").stdout
    section = None
    for line in block.splitlines():
        line = line.strip()
        if line.startswith("["):
            section = line
        elif "=" in line and not line.startswith((";", "#")) and section == "[Launcher]":
            key, _, value = (part.strip() for part in line.partition("="))
            # A size is kept in bytes, the rest exactly as written, comments and all left out.
            if re.fullmatch(r"\d+[KkMm]", value):
                value = str(int(value[:-1]) << (10 if value[-1] in "Kk" else 20))
            assert f"\n{key} = {value}\n" in shown


def pe_fields(data):
    """Offsets of the fields a crafted stub changes."""
    pe = int.from_bytes(data[0x3C:0x40], "little")
    optional = pe + 24
    count = int.from_bytes(data[pe + 6:pe + 8], "little")
    table = optional + int.from_bytes(data[pe + 20:pe + 22], "little")
    sections = {}
    for i in range(count):
        at = table + 40 * i
        sections[data[at:at + 8].rstrip(b"\0").decode()] = at
    return optional, sections


def craft(data, how):
    data = bytearray(data)
    optional, sections = pe_fields(data)
    put = lambda at, value: data.__setitem__(slice(at, at + 4), value.to_bytes(4, "little"))
    rsrc = sections[".rsrc"]
    if how == "zero section alignment":
        put(optional + 32, 0)
    elif how == "zero file alignment":
        put(optional + 36, 0)
    elif how == "headers beyond the file":
        put(optional + 60, 0x7FFFFF00)
    elif how == "two sections at the resource address":
        put(sections[".reloc"] + 12, int.from_bytes(data[rsrc + 12:rsrc + 16], "little"))
    elif how == "a resource directory that loops":
        raw = int.from_bytes(data[rsrc + 20:rsrc + 24], "little")
        put(raw + 16 + 4, 0x80000000)  # the first type's directory is the root itself
    return bytes(data)


@pytest.mark.parametrize("how,said", [
    ("zero section alignment", "impossible section or file alignment"),
    ("zero file alignment", "impossible section or file alignment"),
    ("headers beyond the file", "SizeOfHeaders"),
    ("two sections at the resource address", "two PE sections start at the resource address"),
    ("a resource directory that loops", "not a Veltrix launcher"),
])
def test_crafted_stubs_are_refused_by_pack_and_inspect(project, how, said):
    crafted = project / "crafted.exe"
    crafted.write_bytes(craft((OUT / "veltrix-x64.exe").read_bytes(), how))
    for args in (["inspect", crafted], ["pack", "-c", project / "app.ini", "-o", project / "App.exe",
                                         "--stub", crafted]):
        result = subprocess.run([VELTRIX, *map(str, args)], capture_output=True, text=True, timeout=30)
        assert result.returncode == 1, result.stderr
        assert said in one_line(result)
    assert not (project / "App.exe").exists()


def test_inspect_escapes_control_characters_in_stored_text(tmp_path):
    """A launcher whose stored text holds a terminal escape cannot make
    inspect show something else: control characters are shown escaped."""
    (tmp_path / "app.ini").write_text("[Launcher]\nMainClass = a.B\nJvmOptions = " + "A" * 21 + "\n")
    assert veltrix("pack", "-c", tmp_path / "app.ini", "-o", tmp_path / "App.exe").returncode == 0
    data = (tmp_path / "App.exe").read_bytes()
    hostile = "\x1b[2K\rMainClass = evil"
    assert len(hostile) == 21
    old = ("A" * 21).encode("utf-16-le")
    assert data.count(old) == 1
    (tmp_path / "Crafted.exe").write_bytes(data.replace(old, hostile.encode("utf-16-le")))
    shown = veltrix("inspect", tmp_path / "Crafted.exe").stdout
    assert "\x1b" not in shown and "\r" not in shown
    assert "JvmOptions = \\x1b[2K\\rMainClass = evil\n" in shown


@pytest.mark.parametrize("name,said", [
    ("CON.jar", "CON is a device name"),
    ("lpt1.jar", "LPT1 is a device name"),
    ("what?.jar", "it holds one of"),
    ("pipe|d.jar", "it holds one of"),
    ("trailing.jar.", "it ends with a dot or a space"),
])
def test_archive_names_windows_cannot_create_are_refused(tmp_path, name, said):
    make_jar(tmp_path / name, {"a/B.class": b"x"})
    (tmp_path / "app.ini").write_text(f"[Launcher]\nMainClass = a.B\n[Package]\nArchives = {name}\n")
    result = veltrix("pack", "-c", tmp_path / "app.ini", "-o", tmp_path / "App.exe")
    assert result.returncode == 1 and said in one_line(result)


def test_archive_names_equal_but_for_case_are_refused(tmp_path):
    (tmp_path / "one").mkdir()
    make_jar(tmp_path / "App.jar", {"a/B.class": b"x"})
    make_jar(tmp_path / "one" / "app.jar", {"c/D.class": b"x"})
    (tmp_path / "app.ini").write_text("[Launcher]\nMainClass = a.B\n[Package]\nArchives = App.jar\n"
                                      "Archives = one/app.jar\n")
    result = veltrix("pack", "-c", tmp_path / "app.ini", "-o", tmp_path / "App.exe")
    assert result.returncode == 1 and "does not tell names apart by case" in one_line(result)


def test_archives_from_a_folder_or_a_pattern_in_name_order(tmp_path):
    lib = tmp_path / "target" / "lib"
    lib.mkdir(parents=True)
    for name in ("zeta.jar", "alpha.jar", "mid.jar"):
        make_jar(lib / name, {f"{name[:-4]}/X.class": b"x"})
    (lib / "notes.txt").write_text("not an archive")
    make_jar(tmp_path / "app.jar", {"a/B.class": b"x"})
    for line in ("Archives = target/lib", "Archives = target/lib/*.jar"):
        (tmp_path / "app.ini").write_text(f"[Launcher]\nMainClass = a.B\n[Package]\nArchives = app.jar\n{line}\n")
        result = veltrix("pack", "-c", tmp_path / "app.ini", "-o", tmp_path / "App.exe")
        assert result.returncode == 0, result.stderr
        shown = veltrix("inspect", tmp_path / "App.exe").stdout
        names = [l.split("  ")[0] for l in shown.splitlines() if l.endswith(" UTC") and ".jar  " in l]
        assert names == ["app.jar", "alpha.jar", "mid.jar", "zeta.jar"]
    (tmp_path / "app.ini").write_text("[Launcher]\nMainClass = a.B\n[Package]\nArchives = target/*.war\n")
    result = veltrix("pack", "-c", tmp_path / "app.ini", "-o", tmp_path / "App.exe")
    assert result.returncode == 1 and "matches no file" in one_line(result)


def test_source_date_epoch_clamps_stored_times(tmp_path):
    make_jar(tmp_path / "app.jar", {"a/B.class": b"x"})
    os.utime(tmp_path / "app.jar", (1_800_000_000, 1_800_000_000))
    (tmp_path / "app.ini").write_text("[Launcher]\nMainClass = a.B\n[Package]\nArchives = app.jar\n")
    outputs = []
    for touched in (1_800_000_000, 1_800_000_500):
        os.utime(tmp_path / "app.jar", (touched, touched))  # a rebuild touches the file again
        out = tmp_path / f"App{touched}.exe"
        result = subprocess.run([VELTRIX, "pack", "-c", str(tmp_path / "app.ini"), "-o", str(out)],
                                capture_output=True, text=True, env=dict(os.environ, SOURCE_DATE_EPOCH="1700000000"))
        assert result.returncode == 0, result.stderr
        assert "app.jar  " in veltrix("inspect", out).stdout
        assert "2023-11-14 22:13:20 UTC" in veltrix("inspect", out).stdout
        outputs.append(out.read_bytes())
    assert outputs[0] == outputs[1]


def bmp(width, height, bits=24, pixels=None, header=40):
    """A BMP file whose header says width x height; `pixels` bytes follow
    (by default exactly what the header asks for)."""
    stride = (width * bits + 31) // 32 * 4
    data = bytes(stride * abs(height)) if pixels is None else bytes(pixels)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, len(data), 2835, 2835, 0, 0)
    return b"BM" + struct.pack("<IHHI", 14 + len(info) + len(data), 0, 0, 14 + len(info)) + info + data


def ico(image):
    return struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", 16, 16, 0, 0, 1, 32, len(image), 22) + image


@pytest.mark.parametrize("name,data,said", [
    ("splash.bmp", bmp(4, 4, pixels=20), "the pixel data is cut short (20 bytes where 4 x 4 pixels need 48)"),
    ("splash.bmp", bmp(60000, 60000, pixels=48), "the picture is 60000 x 60000 pixels; a splash may be at most "
                                                  "8192 x 8192"),
    ("splash.bmp", bmp(-4, 4, pixels=48), "a width of -4"),
    ("splash.bmp", bmp(8193, 1, bits=8), "the picture is 8193 x 1 pixels; a splash may be at most 8192 x 8192"),
    ("app.ico", ico(b"\x01garbage that is no image at all" * 4), "image 1: neither a PNG nor a bitmap"),
    ("app.ico", ico(struct.pack("<IiiHHIIiiII", 40, 16, 32, 1, 32, 0, 0, 0, 0, 0, 0) + bytes(100)),
     "image 1: its pixels are cut short"),
])
def test_pictures_that_are_broken_or_too_large_are_refused(project, name, data, said):
    (project / name).write_bytes(data)
    key = "Splash" if name.endswith(".bmp") else "Icon"
    with open(project / "app.ini", "a") as f:
        f.write(f"{key} = {name}\n")
    result = veltrix("pack", "-c", project / "app.ini", "-o", project / "App.exe")
    assert result.returncode == 1 and said in one_line(result)
    assert not (project / "App.exe").exists()


def test_pictures_at_the_limits_are_packed(project):
    (project / "splash.bmp").write_bytes(bmp(8192, -2, bits=8))  # top-down rows, as wide as allowed
    (project / "app.ico").write_bytes(ico(struct.pack("<IiiHHIIiiII", 40, 16, 32, 1, 32, 0, 0, 0, 0, 0, 0)
                                          + bytes(16 * 16 * 4 + 16 * 4)))
    with open(project / "app.ini", "a") as f:
        f.write("Splash = splash.bmp\nIcon = app.ico\n")
    result = veltrix("pack", "-c", project / "app.ini", "-o", project / "App.exe")
    assert result.returncode == 0, result.stderr


def test_an_empty_archive_is_refused(project):
    (project / "empty.jar").write_bytes(b"")
    with open(project / "app.ini", "a") as f:
        f.write("Archives = empty.jar\n")
    result = veltrix("pack", "-c", project / "app.ini", "-o", project / "App.exe")
    assert result.returncode == 1 and "empty.jar: the archive is empty (0 bytes)" in one_line(result)


def test_inspect_of_a_malformed_container_lists_what_it_can_and_names_the_reason_once(project):
    assert veltrix("pack", "-c", project / "app.ini", "-o", project / "App.exe").returncode == 0
    data = bytearray((project / "App.exe").read_bytes())
    at = data.index(b"app.jar\x00")
    data[at - 4:at] = (1000).to_bytes(4, "little")  # the entry count claims far more entries
    (project / "App.exe").write_bytes(bytes(data))
    result = veltrix("inspect", project / "App.exe")
    assert result.returncode == 1
    assert "malformed" in one_line(result)
    assert "[Launcher]" in result.stdout and "malformed" not in result.stdout
