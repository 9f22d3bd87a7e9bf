"""The build's products as a user and Windows see them: both stubs' machine
type, subsystem and imports, the shipped resources read back by independent
tools, and the real Windows Java runtime working under Wine."""
import re
import json
import shutil
import subprocess

import pytest

from harness import OUT, RUNTIME

ALLOWED_IMPORTS = {"KERNEL32.DLL", "USER32.DLL", "GDI32.DLL", "ADVAPI32.DLL", "MSVCRT.DLL"}


@pytest.mark.parametrize("name,file_says,objdump", [
    ("veltrix-x86.exe", "PE32 executable (GUI) Intel 80386", "i686-w64-mingw32-objdump"),
    ("veltrix-x64.exe", "PE32+ executable (GUI) x86-64", "x86_64-w64-mingw32-objdump"),
    ("veltrix-x86-console.exe", "PE32 executable (console) Intel 80386", "i686-w64-mingw32-objdump"),
    ("veltrix-x64-console.exe", "PE32+ executable (console) x86-64", "x86_64-w64-mingw32-objdump"),
])
def test_stub_is_an_executable_of_its_kind_with_system_imports_only(name, file_says, objdump):
    stub = OUT / name
    assert file_says in subprocess.run(["file", str(stub)], capture_output=True, text=True).stdout
    dump = subprocess.run([objdump, "-p", str(stub)], capture_output=True, text=True).stdout
    imports = {m.upper() for m in re.findall(r"DLL Name: (\S+)", dump)}
    assert imports and imports <= ALLOWED_IMPORTS, imports
    assert "SHGetSpecialFolderPathA" not in dump and "AllowSetForegroundWindow" not in dump


def _resources(stub):
    return subprocess.run(["wrestool", "-l", str(stub)], capture_output=True, text=True).stdout


@pytest.mark.parametrize("arch", ["x86", "x64"])
def test_shipped_resources_read_back(arch, tmp_path):
    stub = OUT / f"veltrix-{arch}.exe"
    listing = _resources(stub)
    for expected in ("--type=5 --name=101 ", "--type=2 --name=8000 ", "--type=11 --name=1 --language=1033",
                     "--type=14 --name='MAINICON'", "--type=24 --name=1 "):
        assert expected in listing, expected
    # String 1584 sits first in block 100 (1584 / 16 + 1).
    block = subprocess.run(["wrestool", "-x", "--raw", "--type=6", "--name=100", str(stub)],
                           capture_output=True).stdout
    length = int.from_bytes(block[:2], "little")
    assert block[2:2 + 2 * length].decode("utf-16-le") == \
        "Unable to locate suitable Java Runtime Environment on this machine."
    bitmap = subprocess.run(["wrestool", "-x", "--raw", "--type=2", "--name=8000", str(stub)],
                            capture_output=True).stdout
    assert int.from_bytes(bitmap[4:8], "little") == 300 and int.from_bytes(bitmap[8:12], "little") == 225
    assert int.from_bytes(bitmap[14:16], "little") == 24
    dialog = subprocess.run(["wrestool", "-x", "--raw", "--type=5", "--name=101", str(stub)],
                            capture_output=True).stdout
    assert int.from_bytes(dialog[0:4], "little") == 0x80C800C0
    assert int.from_bytes(dialog[8:10], "little") == 5  # five controls
    assert dialog[10:18] == b"\0\0\0\0" + (304).to_bytes(2, "little") + (166).to_bytes(2, "little")
    manifest = subprocess.run(["wrestool", "-x", "--raw", "--type=24", "--name=1", str(stub)],
                              capture_output=True).stdout.decode()
    assert 'level="asInvoker"' in manifest and "8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a" in manifest
    assert "<activeCodePage" in manifest and ">UTF-8</activeCodePage>" in manifest


def test_dialog_controls_have_their_exact_styles():
    dialog = subprocess.run(["wrestool", "-x", "--raw", "--type=5", "--name=101", str(OUT / "veltrix-x64.exe")],
                            capture_output=True).stdout
    # After the header: menu, class, caption "Error", font size and name, then DWORD-aligned items.
    pos = 18
    def skip_sz(p):
        while dialog[p:p + 2] != b"\0\0":
            p += 2
        return p + 2
    pos = skip_sz(pos) if dialog[pos:pos + 2] != b"\xff\xff" else pos + 4  # menu
    pos = skip_sz(pos) if dialog[pos:pos + 2] != b"\xff\xff" else pos + 4  # class
    caption_end = skip_sz(pos)
    assert dialog[pos:caption_end - 2].decode("utf-16-le") == "Error"
    pos = caption_end + 2
    font_end = skip_sz(pos)
    assert dialog[pos:font_end - 2].decode("utf-16-le") == "MS Sans Serif"
    pos = font_end
    expected = [(1, 0x50010001, (134, 145, 50, 14)), (1000, 0x50000203, (7, 7, 32, 32)),
                (1001, 0x50028280, (45, 7, 250, 32)), (0xFFFF, 0x50020000, (7, 43, 24, 8)),
                (1002, 0x50B10804, (7, 55, 290, 85))]
    for control_id, style, rect in expected:
        pos = (pos + 3) & ~3
        assert int.from_bytes(dialog[pos:pos + 4], "little") == style
        coords = tuple(int.from_bytes(dialog[pos + 8 + 2 * i:pos + 10 + 2 * i], "little") for i in range(4))
        assert coords == rect
        assert int.from_bytes(dialog[pos + 16:pos + 18], "little") == control_id
        pos += 18
        pos = skip_sz(pos) if dialog[pos:pos + 2] != b"\xff\xff" else pos + 4  # class
        pos = skip_sz(pos) if dialog[pos:pos + 2] != b"\xff\xff" else pos + 4  # text
        pos += 2  # no creation data


def test_message_table_reads_back_with_format_message(wine, appdir):
    """The stub's own message table, read back by FormatMessage through Wine's
    event log: each report shows the insertion string and a line break."""
    table = subprocess.run(["wrestool", "-x", "--raw", "--type=11", "--name=1", str(OUT / "veltrix-x64.exe")],
                           capture_output=True).stdout
    assert table[0:4] == (2).to_bytes(4, "little")
    assert table[4:8] == (0x40000001).to_bytes(4, "little") and table[16:20] == (0xC0000002).to_bytes(4, "little")
    assert table[28:40] == b"\x0c\x00\x00\x00%1\r\n\0\0\0\0"
    # What an event viewer shows: FormatMessage on the stub itself.
    stub = appdir / "stub.exe"
    shutil.copy(OUT / "veltrix-x64.exe", stub)
    for event_id in ("0x40000001", "0xC0000002"):
        shown = wine.call([str(OUT / "tools" / "uidriver.exe"), "message", wine.winpath(stub),
                            event_id, "The Vx service has started."])
        assert shown.returncode == 0, shown.stdout
        assert json.loads(shown.stdout.decode().strip())["text"] == "The Vx service has started.\r\n"


def test_real_runtime_runs_under_wine(wine, appdir):
    assert (RUNTIME / "bin" / "server" / "jvm.dll").exists()
    (appdir / "Hello.java").write_text(
        'public class Hello { public static void main(String[] a) {'
        ' System.out.println("hello from " + System.getProperty("java.vendor")); } }\n')
    subprocess.run(["javac", "--release", "8", "-d", str(appdir), str(appdir / "Hello.java")], check=True,
                   capture_output=True)
    result = wine.call(["C:\\runtime\\bin\\java.exe", "-cp", wine.winpath(appdir), "Hello"])
    assert result.returncode == 0
    assert b"hello from " in result.stdout
