"""A PNG, GIF or JPEG splash: what the packer stores for the runtime's
splash library, with the image's variants for scaled displays."""
import struct

import pytest

from conftest import PROBE, pack
from packing import inspect, png_bytes, probe_jar_with_splash
from test_packer_runtime import skeleton

PNG = png_bytes(4, 3)
GIF = b"GIF89a" + struct.pack("<HH", 4, 3) + b"\0" * 32


def rcdata(exe):
    """{id: bytes} of the RT_RCDATA resources of a PE file, read from its
    resource directory as Windows reads it."""
    data = exe.read_bytes()
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    sections, optional = struct.unpack_from("<H", data, pe + 6)[0], struct.unpack_from("<H", data, pe + 20)[0]
    magic = struct.unpack_from("<H", data, pe + 24)[0]
    rva = struct.unpack_from("<I", data, pe + 24 + (112 if magic == 0x20B else 96) + 2 * 8)[0]
    table = pe + 24 + optional
    for i in range(sections):
        _, size, start, _, raw = struct.unpack_from("<8sIIII", data, table + 40 * i)
        if start <= rva < start + size:
            base = raw + rva - start
            break

    def entries(offset):
        named, ids = struct.unpack_from("<HH", data, base + offset + 12)
        for i in range(named + ids):
            name, target = struct.unpack_from("<II", data, base + offset + 16 + 8 * i)
            yield name, target & 0x7FFFFFFF

    found = {}
    for kind, names in entries(0):
        if kind == 10:  # RT_RCDATA
            for name, languages in entries(names):
                leaf = next(entries(languages))[1]
                where, size = struct.unpack_from("<II", data, base + leaf)
                found[name] = data[base + where - rva:base + where - rva + size]
    return found


@pytest.mark.parametrize("files,shown,warned", [
    ({"art.png": PNG}, "art.png, shown by the runtime's splash library", []),
    # Windows finds a file whatever the case of its letters, and so does the packer.
    ({"art.png": PNG, "art@2x.png": PNG, "art@150pct.png": PNG, "ART@3X.PNG": PNG, "art@2x.gif": GIF,
      "art@2x.png.bak": PNG, "other@2x.png": PNG, "art@x.png": PNG, "art@125pct.png": b"not an image"},
     "art.png, shown by the runtime's splash library; scaled: ART@3X.PNG, art@150pct.png, art@2x.png",
     ["art@125pct.png: no PNG, GIF or JPEG"]),
    ({"art.png": PNG, **{f"art@{n}pct.png": PNG for n in range(110, 210, 10)}},
     "art.png, shown by the runtime's splash library; scaled: "
     + ", ".join(f"art@{n}pct.png" for n in range(110, 190, 10)),
     ["art@190pct.png: more than 8 scaled splash images", "art@200pct.png: more than 8 scaled splash images"]),
])
def test_a_splash_files_scaled_variants_beside_it_are_stored(tmp_path, files, shown, warned):
    for name, data in files.items():
        (tmp_path / name).write_bytes(data)
    p = pack(tmp_path, {"MainClass": "x.Y"}, {"Splash": "art.png"}, check=False)
    assert p.returncode == 0, p.stderr
    assert inspect(tmp_path / "App.exe")["Resources"]["Splash"] == shown
    warnings = [line for line in p.stderr.splitlines() if "warning" in line]
    assert len(warnings) == len(warned) and all(w in line for w, line in zip(warned, warnings)), p.stderr


def test_the_main_jars_splash_brings_its_variants_named_exactly(tmp_path):
    """In a jar a name matches only as written, as java.exe finds it there."""
    names = ("images/s.png", "images/s@2x.png", "images/s@250pct.png", "images/S@3x.png", "images/s@3X.png",
             "other/s@4x.png")
    jar = probe_jar_with_splash(tmp_path / "app.jar", "images/s.png", {name: PNG for name in names})
    pack(tmp_path, {}, archives=[jar])
    assert (inspect(tmp_path / "App.exe")["Resources"]["Splash"] ==
            "s.png, shown by the runtime's splash library; scaled: s@2x.png, s@250pct.png")


def test_a_runtime_stub_keeps_its_runtime_beside_a_png_splash(tmp_path):
    """The stored image and the runtime stub's own marker are two resources."""
    (tmp_path / "art.png").write_bytes(PNG)
    (tmp_path / "art@2x.png").write_bytes(PNG)
    skeleton(tmp_path / "jre")
    p = pack(tmp_path, {"MainClass": "vxtest.Probe"}, {"Splash": "art.png", "Runtime": "jre"}, archives=[PROBE],
             check=False)
    assert p.returncode == 0, p.stderr
    shown = inspect(tmp_path / "App.exe")
    assert shown["Resources"]["Splash"] == "art.png, shown by the runtime's splash library; scaled: art@2x.png"
    assert shown["Embedded runtime"]["Java version"] == "17.0.2"
    stored = rcdata(tmp_path / "App.exe")
    assert stored[16003] == b"zstd"  # the stub's marker that it unpacks a runtime
    assert stored[16004] == b"art.png\0" + PNG and stored[16005] == b"art@2x.png\0" + PNG


def jpeg(width, height):
    """The start of a JPEG: its marker, an APP0 segment and a frame header."""
    app0 = b"\xff\xe0" + struct.pack(">H", 16) + b"JFIF\0\x01\x01\0\0\x01\0\x01\0\0"
    frame = b"\xff\xc0" + struct.pack(">HBHHB", 17, 8, height, width, 3) + b"\x01\x11\0\x02\x11\x01\x03\x11\x01"
    return b"\xff\xd8" + app0 + frame + b"\xff\xda" + b"\0" * 16


@pytest.mark.parametrize("image,refused", [
    (b"\x89PNG\r\n\x1a\n" + b"\0" * 32, "not a PNG image (its header chunk is missing or damaged)"),
    (png_bytes(9000, 1, alpha=False), "the picture is 9000 x 1 pixels; a splash may be at most 8192 x 8192"),
    (b"GIF89a" + struct.pack("<HH", 0, 0) + b"\0" * 32, "the picture is 0 x 0 pixels"),
    (b"\xff\xd8\xff\xda" + b"\0" * 32, "not a JPEG image (no frame header)"),
    (jpeg(100, 9999), "the picture is 100 x 9999 pixels"),
    (jpeg(100, 50), None),
])
def test_a_java_splash_is_checked_as_an_image(tmp_path, image, refused):
    (tmp_path / "art.png").write_bytes(image)
    p = pack(tmp_path, {"MainClass": "x.Y"}, {"Splash": "art.png"}, check=False)
    if refused is None:
        assert p.returncode == 0, p.stderr
    else:
        assert p.returncode == 1 and len(p.stderr.strip().splitlines()) == 1, p.stderr
        assert f"art.png: {refused}" in p.stderr
