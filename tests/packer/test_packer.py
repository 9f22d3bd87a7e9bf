"""veltrix pack and veltrix inspect: what they write, as independent tools
and the launcher itself read it back, and how they refuse bad input."""
import json
import re
import os
import subprocess
from pathlib import Path

import pytest

from conftest import OUT, PROBE, pack

TOOLS = Path(__file__).resolve().parents[1]


def art(tmp_path):
    bmp, ico = tmp_path / "splash.bmp", tmp_path / "app.ico"
    subprocess.run(["python3", str(TOOLS.parent / "tools" / "make_art.py"), str(bmp), str(ico)], check=True)
    return bmp, ico


def sections(shown):
    """veltrix inspect's output by section header: {"[Launcher]": [lines]}."""
    parts = {}
    for block in shown.strip("\n").split("\n\n"):
        lines = block.splitlines()
        parts[lines[0]] = lines[1:]
    return parts


def every_key_config(tmp_path):
    """Sets every configuration key to a value of its own."""
    from_layout = subprocess.run([str(OUT / "veltrix"), "inspect", str(OUT / "veltrix-x64.exe")],
                                 capture_output=True, text=True, check=True).stdout
    keys = [line.split(" = ")[0] for line in sections(from_layout)["[Launcher]"]]
    kinds = {k["Name"]: k["Kind"] for k in json.loads(subprocess.run(
        [str(OUT / "veltrix"), "keys", "--json"], capture_output=True, text=True, check=True).stdout)}
    integers = {"StdoutMode": "2", "StderrMode": "1", "SplashSeconds": "7", "PriorityClass": "4",
                "ServiceRestartSeconds": "15", "ServiceRestartCount": "4", "ServiceResetSeconds": "3600",
                "ServiceStopSeconds": "45", "LogKeep": "12"}
    values = {}
    for i, key in enumerate(keys):
        if kinds[key] == "flag":
            values[key] = "1" if i % 2 else "0"  # the opposite of the shipped value for some, not all
        elif kinds[key] == "integer":
            values[key] = integers[key]
        elif key.startswith("Msg"):
            values[key] = f"Message {i} for %s: ünïcode €"
        elif key == "MainClass":
            values[key] = "com.example.deep.pkg.MainApplicationClass"
        elif key == "ServiceName":
            values[key] = "VeltrixDemo"
        elif key == "MinJavaVersion":
            values[key] = "0x00110000"
        elif key == "JvmSearchOrder":
            values[key] = "85"
        elif key == "ServiceStartType":
            values[key] = "manual"
        elif key == "ServiceAccount":
            values[key] = "NT SERVICE\\VeltrixDemo"
        elif key == "ServiceFailureAction":
            values[key] = "reboot"
        elif kinds[key] == "size":
            values[key] = "65536"
        elif kinds[key] == "switch":
            values[key] = f"-switch{i}-ünï"
        else:
            values[key] = f"value-{i} with spaces; and \"quotes\""
    values["ServiceInteractive"] = "0"  # a virtual account's service cannot be interactive
    return values


def test_round_trip_of_every_value(tmp_path):
    bmp, ico = art(tmp_path)
    a, b = tmp_path / "a.jar", tmp_path / "b.jar"
    a.write_bytes(b"PK\x03\x04 first archive")
    b.write_bytes(os.urandom(5000))
    os.utime(a, ns=(1_700_000_000_123_456_700, 1_700_000_000_123_456_700))
    values = every_key_config(tmp_path)
    exe = pack(tmp_path, values, {"Splash": bmp, "Icon": ico, "ProductName": "Demo Äpp", "Version": "2.5.0.7",
                                  "CompanyName": "Veltrix", "FileDescription": "Round trip",
                                  "Copyright": "(c) 2026"}, archives=["a.jar", "b.jar"])
    shown = subprocess.run([str(OUT / "veltrix"), "inspect", str(exe)], capture_output=True, text=True,
                           check=True).stdout
    parts = sections(shown)
    assert parts["[Executable]"] == ["Architecture = x64", "Subsystem = GUI"]
    got = dict(line.split(" = ", 1) for line in parts["[Launcher]"])
    assert got == values
    assert parts["[Runtime search]"] == ["8: the JAVA_HOME environment variable",
                                         "5: registry: JavaSoft JDK and JRE keys of Java 9 and later (Oracle, Amazon Corretto)",
                                         "Lowest Java release accepted from the registry and JAVA_HOME = 17"]
    lines = ["[Archives]"] + parts["[Archives]"]
    resources = "\n".join(parts["[Resources]"])
    assert lines[1].startswith("Extraction folder = %TEMP%\\") and len(lines[1]) > len("Extraction folder = %TEMP%\\")
    assert lines[2].startswith("Content digest = ") and len(lines[2]) == len("Content digest = ") + 32
    assert lines[3] == "a.jar  18 bytes  2023-11-14 22:13:20 UTC"
    assert lines[4].startswith("b.jar  5000 bytes  ")
    assert "Splash = present, 300 x 225, 24-bit" in resources
    assert "Icon = present, 3 images" in resources
    assert "ProductName = Demo Äpp" in resources and "FileVersion = 2.5.0.7" in resources

    # An independent reader finds the same resources and contents.
    listing = subprocess.run(["wrestool", "-l", str(exe)], capture_output=True, text=True).stdout
    assert "--type=10 --name=16000 " in listing and "--type=16 --name=1 " in listing
    container = subprocess.run(["wrestool", "-x", "--raw", "--type=10", "--name=16000", str(exe)],
                               capture_output=True).stdout
    assert container[:4] == (2).to_bytes(4, "little")
    assert container[4:10] == b"a.jar\0"
    stamp = int.from_bytes(container[10:18], "little")
    assert stamp == 116444736000000000 + 1_700_000_000_123_456_700 // 100
    assert container[22:40] == a.read_bytes() and container.endswith(b.read_bytes())
    digest = subprocess.run(["wrestool", "-x", "--raw", "--type=10", "--name=16001", str(exe)],
                            capture_output=True).stdout
    assert lines[2] == "Content digest = " + digest.hex()
    # The folder is named by the digest's first eight bytes.
    assert lines[1].endswith("." + digest[:8][::-1].hex())
    bitmap = subprocess.run(["wrestool", "-x", "--raw", "--type=2", "--name=8000", str(exe)],
                            capture_output=True).stdout
    assert bitmap == bmp.read_bytes()[14:]
    icons = subprocess.run(["wrestool", "-x", "--type=14", "--name=MAINICON", str(exe)], capture_output=True).stdout
    # wrestool rebuilds the .ico with 16 spare bytes per image at its end (it
    # does the same for the stub that windres made); the icon itself matches.
    assert icons[:len(ico.read_bytes())] == ico.read_bytes()


def test_same_inputs_give_identical_output(tmp_path):
    (tmp_path / "a.jar").write_bytes(b"data")
    first = pack(tmp_path, {"MainClass": "x.Y"}, archives=["a.jar"], name="one.exe")
    second = pack(tmp_path, {"MainClass": "x.Y"}, archives=["a.jar"], name="two.exe")
    assert first.read_bytes() == second.read_bytes()


def test_packed_launcher_can_be_signed_and_verified(tmp_path):
    (tmp_path / "a.jar").write_bytes(b"data")
    exe = pack(tmp_path, {"MainClass": "x.Y"}, archives=["a.jar"])
    key, cert = tmp_path / "key.pem", tmp_path / "cert.pem"
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", str(key), "-out",
                    str(cert), "-days", "2", "-subj", "/CN=Veltrix Test"], check=True, capture_output=True)
    signed = tmp_path / "signed.exe"
    subprocess.run(["osslsigncode", "sign", "-certs", str(cert), "-key", str(key), "-in", str(exe), "-out",
                    str(signed)], check=True, capture_output=True)
    verify = subprocess.run(["osslsigncode", "verify", "-CAfile", str(cert), "-in", str(signed)],
                            capture_output=True, text=True)
    assert "Signature verification: ok" in verify.stdout, verify.stdout + verify.stderr
    # Packing a signed launcher again drops its now invalid signature.
    ini = tmp_path / "re.ini"
    ini.write_text("[Launcher]\nMainClass = x.Z\n")
    out = tmp_path / "re.exe"
    subprocess.run([str(OUT / "veltrix"), "pack", "--config", str(ini), "--out", str(out), "--stub", str(signed)],
                   check=True)
    unsigned = subprocess.run(["osslsigncode", "verify", "-in", str(out)], capture_output=True, text=True)
    assert unsigned.returncode != 0
    assert "No signature found" in unsigned.stdout + unsigned.stderr


@pytest.mark.parametrize("launcher,package,files,message", [
    ({"JvmPathh": "x"}, {}, {}, "unknown key JvmPathh"),
    ({"stdoutmode": "1"}, {}, {}, "unknown key stdoutmode (did you mean StdoutMode?)"),
    ({"JvmPathh": "x"}, {}, {}, "unknown key JvmPathh (did you mean JvmPath?)"),
    ({}, {"Archive": "a.jar"}, {}, "unknown key Archive in [Package]"),
    ({}, {"Archive": "a.jar"}, {}, "unknown key Archive in [Package] (did you mean Archives?)"),
    ({}, {"Archives": "missing.jar"}, {}, "missing.jar: archive not found"),
    ({}, {"Splash": "missing.bmp"}, {}, "missing.bmp: splash file not found"),
    ({}, {"Icon": "missing.ico"}, {}, "missing.ico: icon file not found"),
    ({}, {"Splash": "fake.bmp"}, {"fake.bmp": b"BM" + b"\0" * 12 + (40).to_bytes(4, "little") + b"\0" * 12
                                   + (1).to_bytes(4, "little") + b"\0" * 40}, "fake.bmp: not an uncompressed BMP"),
    ({}, {"Splash": "pic.tif"}, {"pic.tif": b"II*\0" + b"\0" * 64}, "pic.tif: not a BMP, PNG, GIF or JPEG file"),
    ({}, {"Icon": "icon.png"}, {"icon.png": b"\x89PNG\r\n\x1a\n" + b"\0" * 64}, "icon.png: not an .ico file"),
    ({"MainClass": "a" * 256}, {}, {}, "MainClass is longer than 255 bytes"),
    ({"MsgNoJni": "No JNI in %d"}, {}, {}, "MsgNoJni has a '%' directive other than %s"),
    ({"MsgNoJni": "%s and %s"}, {}, {}, "MsgNoJni has more than one %s"),
    ({}, {"Archives": "bad..name.jar"}, {"bad..name.jar": b"x"}, "the launcher would refuse this archive name"),
    ({}, {"Archives": "tab\tname.jar"}, {"tab\tname.jar": b"x"}, "the launcher would refuse this archive name"),
    ({}, {"Archives": "semi;colon.jar"}, {"semi;colon.jar": b"x"}, "which the class path cannot carry"),
    ({}, {"Archives": "100%.jar"}, {"100%.jar": b"x"}, "which the class path cannot carry"),
    ({"ServiceName": "..\\Tcpip"}, {}, {}, "ServiceName holds a path separator"),
    ({"ServiceName": "Vx", "ServiceAccount": "CORP\\alice"}, {}, {}, "CORP\\alice would need a password"),
    ({"ServiceName": "Vx", "ServiceAccount": "alice@corp"}, {}, {}, "which a launcher never stores"),
    ({"ServiceName": "Vx", "ServiceAccount": "NT SERVICE\\Other"}, {}, {}, "named after its own service"),
    ({"ServiceName": "Vx", "ServiceAccount": "LocalService", "ServiceInteractive": "1"}, {}, {},
     "ServiceInteractive = 1 needs the LocalSystem account"),
    ({"ServiceName": "Vx", "ServiceRestartCount": "3"}, {}, {}, "ServiceRestartCount 3 needs ServiceRestartSeconds"),
    ({"ServiceStopSeconds": "0"}, {}, {}, "ServiceStopSeconds is \"0\": it must be a number of seconds from 1 to 3600"),
    ({"ServiceStopSeconds": "3601"}, {}, {}, "ServiceStopSeconds is \"3601\""),
    ({"ServiceStartType": "delayed", "ServiceManualStart": "1"}, {}, {}, "contradicts ServiceManualStart = 1"),
    ({"ServiceStartType": "boot"}, {}, {}, "ServiceStartType is \"boot\": it must be manual, auto or delayed"),
    ({"ServiceFailureAction": "restart"}, {}, {}, "ServiceFailureAction is \"restart\": it must be none or reboot"),
    ({"LogMaxSize": "10G"}, {}, {}, "LogMaxSize is \"10G\": it must be a number of bytes, or of KiB or MiB"),
    ({"LogMaxSize": "1.5M"}, {}, {}, "LogMaxSize is \"1.5M\""),
    ({"LogKeep": "-1"}, {}, {}, "LogKeep is \"-1\": it must be a number from 0 to 10000"),
])
def test_bad_input_gives_one_line_and_no_output(tmp_path, launcher, package, files, message):
    for name, data in files.items():
        (tmp_path / name).write_bytes(data)
    result = pack(tmp_path, launcher, package, check=False)
    assert result.returncode != 0
    lines = result.stderr.strip().splitlines()
    assert len(lines) == 1, result.stderr
    assert message in lines[0]
    assert lines[0].startswith("veltrix: ")
    assert not list(tmp_path.glob("App.exe*"))


def test_bad_stub_and_unwritable_output(tmp_path):
    ini = tmp_path / "a.ini"
    ini.write_text("[Launcher]\nMainClass = x.Y\n")
    (tmp_path / "notpe.exe").write_bytes(b"hello")
    bad = subprocess.run([str(OUT / "veltrix"), "pack", "--config", str(ini), "--out", str(tmp_path / "o.exe"),
                          "--stub", str(tmp_path / "notpe.exe")], capture_output=True, text=True)
    assert bad.returncode != 0 and "notpe.exe: not a PE file" in bad.stderr
    blocked = subprocess.run([str(OUT / "veltrix"), "pack", "--config", str(ini), "--out",
                              str(tmp_path / "no" / "such" / "dir" / "o.exe")], capture_output=True, text=True)
    assert blocked.returncode != 0 and "cannot be written" in blocked.stderr
    assert not (tmp_path / "o.exe").exists()
    inspected = subprocess.run([str(OUT / "veltrix"), "inspect", str(tmp_path / "notpe.exe")],
                               capture_output=True, text=True)
    assert inspected.returncode != 0 and "not a PE file" in inspected.stderr
    other = subprocess.run([str(OUT / "veltrix"), "inspect", str(OUT / "tools" / "uidriver.exe")],
                           capture_output=True, text=True)
    assert other.returncode != 0 and "not a Veltrix launcher" in other.stderr


@pytest.mark.parametrize("key,written,stored", [
    ("MinJavaVersion", "1.8", "0x00010008"), ("MinJavaVersion", "8", "0x00010008"),
    ("MinJavaVersion", "17", "0x00110000"), ("MinJavaVersion", "0x00010004", "0x00010004"),
    ("LogMaxSize", "64K", "65536"), ("LogMaxSize", "10m", "10485760"), ("LogMaxSize", "4096", "4096"),
])
def test_values_are_stored_as_the_launcher_reads_them(tmp_path, key, written, stored):
    exe = pack(tmp_path, {"MainClass": "x.Y", key: written})
    shown = subprocess.run([str(OUT / "veltrix"), "inspect", str(exe)], capture_output=True, text=True,
                           check=True).stdout
    assert f"{key} = {stored}\n" in shown


@pytest.mark.parametrize("key,value,said", [
    ("MinJavaVersion", "seventeen", "MinJavaVersion \"seventeen\" is not a Java release"),
    ("JvmSearchOrder", "01x", "JvmSearchOrder holds 'x'"),
    ("ServiceModeSwitch", "-run service", "ServiceModeSwitch holds a blank or a quote"),
    ("InstallSwitch", '-"install"', "InstallSwitch holds a blank or a quote"),
])
def test_runtime_search_values_are_checked(tmp_path, key, value, said):
    p = pack(tmp_path, {"MainClass": "x.Y", key: value}, check=False)
    assert p.returncode != 0 and said in p.stderr and len(p.stderr.strip().splitlines()) == 1
    assert not (tmp_path / "App.exe").exists()


def test_keys_lists_what_the_stub_ships_and_the_packer_checks(tmp_path):
    listed = json.loads(subprocess.run([str(OUT / "veltrix"), "keys", "--json"], capture_output=True, text=True,
                                       check=True).stdout)
    shown = subprocess.run([str(OUT / "veltrix"), "inspect", str(OUT / "veltrix-x64.exe")], capture_output=True,
                           text=True, check=True).stdout
    stub = dict(line.split(" = ", 1) for line in sections(shown)["[Launcher]"])
    launcher = [k for k in listed if k["Section"] == "Launcher"]
    assert [k["Name"] for k in launcher] == list(stub)
    for key in listed:
        assert key["Meaning"] and key["Accepted"], key
        if key["Name"] in stub and key["Name"] != "MainClass":  # the build fills in the sample's class
            assert key["Shipped"] == stub[key["Name"]], key
    kinds = {k["Name"]: k["Kind"] for k in listed}
    assert (kinds["RemoveTempFiles"], kinds["MinJavaVersion"], kinds["MsgNoJre"]) == ("flag", "Java release", "message")
    # The [Package] keys are listed too, and accepted values come with limits.
    package = [k["Name"] for k in listed if k["Section"] == "Package"]
    assert package == ["Archives", "Splash", "Icon", "ProductName", "Version", "ProductVersion", "CompanyName", "FileDescription",
                       "Copyright", "Runtime", "Utf8", "DpiAware"]
    accepted = {k["Name"]: k["Accepted"] for k in listed}
    assert "-1 (as started)" in accepted["PriorityClass"]
    assert "86400" in accepted["SplashSeconds"]
    assert "256" in accepted["ServiceName"] and "4095" in accepted["MsgNoJre"] and "780" in accepted["JvmPath"]
    text = subprocess.run([str(OUT / "veltrix"), "keys"], capture_output=True, text=True, check=True).stdout
    assert "[Package]\nArchives (archives)" in text and "accepts: 1, true, yes or on" in text


@pytest.mark.parametrize("word,stored", [("yes", "UTF-8"), ("On", "UTF-8"), ("no", "the system's ANSI code page"),
                                         ("FALSE", "the system's ANSI code page")])
def test_every_flag_takes_the_same_words_in_either_section(tmp_path, word, stored):
    exe = pack(tmp_path, {"MainClass": "x.Y", "AllowMultipleInstances": word}, {"Utf8": word})
    shown = subprocess.run([str(OUT / "veltrix"), "inspect", str(exe)], capture_output=True, text=True,
                           check=True).stdout
    assert f"Code page = {stored}" in shown
    flag = "1" if stored == "UTF-8" else "0"
    assert f"AllowMultipleInstances = {flag}" in shown


def test_readme_keys_section_is_what_veltrix_keys_prints():
    readme = (TOOLS.parent / "README.md").read_text(encoding="utf-8")
    block = readme.split("## Keys", 1)[1].split("```text\n", 1)[1].split("```", 1)[0]
    printed = subprocess.run([str(OUT / "veltrix"), "keys"], capture_output=True, text=True, check=True).stdout
    assert block == printed


def test_one_changed_byte_changes_the_content_digest_and_the_folder(tmp_path, monkeypatch):
    """Names, sizes and times alike (a reproducible build): only the content
    tells two releases apart, and it must."""
    monkeypatch.setenv("SOURCE_DATE_EPOCH", "1600000000")
    shown = []
    for body in (b"PK\x03\x04 version 1", b"PK\x03\x04 version 2"):
        (tmp_path / "app.jar").write_bytes(body)
        os.utime(tmp_path / "app.jar", (1_600_000_000, 1_600_000_000))
        exe = pack(tmp_path, {"MainClass": "x.Y"}, archives=["app.jar"])
        out = subprocess.run([str(OUT / "veltrix"), "inspect", str(exe)], capture_output=True, text=True,
                             check=True).stdout
        shown.append([l for l in out.splitlines() if l.startswith(("Extraction folder", "Content digest"))])
    assert len(shown[0]) == 2 and shown[0][0] != shown[1][0] and shown[0][1] != shown[1][1]


def test_the_linux_packer_needs_no_library_and_no_glibc_symbol_above_2_17():
    program = subprocess.run(["readelf", "--program-headers", "--dynamic", str(OUT / "veltrix")], capture_output=True,
                             text=True, check=True).stdout
    assert "INTERP" not in program and "NEEDED" not in program, program
    symbols = subprocess.run(["objdump", "-T", str(OUT / "veltrix")], capture_output=True, text=True).stdout
    versions = {tuple(map(int, v.split("."))) for v in re.findall(r"GLIBC_([0-9.]+)", symbols)}
    assert all(v <= (2, 17) for v in versions), sorted(versions)


def test_product_version_is_shown_as_written_and_version_stays_numeric(tmp_path):
    exe = pack(tmp_path, {"MainClass": "vxtest.Probe"}, {"Version": "1.0.0.0", "ProductVersion": "1.0-beta-2"},
               archives=[PROBE])
    shown = subprocess.run([str(OUT / "veltrix"), "inspect", str(exe)], capture_output=True, text=True,
                           check=True).stdout
    assert "  ProductVersion = 1.0-beta-2\n" in shown and "  FileVersion = 1.0.0.0\n" in shown
    assert "  Fixed file version = 1.0.0.0\n" in shown


def test_defaults_fill_only_what_the_config_leaves_unset_and_options_win(tmp_path):
    bmp, ico = art(tmp_path)
    other = tmp_path / "other.jar"
    other.write_bytes(PROBE.read_bytes())
    (tmp_path / "app.ini").write_text(f"[Launcher]\nJvmOptions = -Dfrom=config\n[Package]\nArchives = {PROBE}\n"
                                      f"Splash = missing.bmp\nVersion = 2.0\n", encoding="utf-8")
    (tmp_path / "defaults.ini").write_text(
        f"[Launcher]\nMainClass = vxtest.Probe\nJvmOptions = -Dfrom=defaults\n[Package]\nArchives = {other}\n"
        f"Version = 1.0\nCompanyName = Defaults Inc\nIcon = missing.ico\n", encoding="utf-8")
    out = tmp_path / "App.exe"
    p = subprocess.run([str(OUT / "veltrix"), "pack", "-c", str(tmp_path / "app.ini"), "-o", str(out),
                        "--defaults", str(tmp_path / "defaults.ini"), "--splash", str(bmp), "--icon", str(ico)],
                       capture_output=True, text=True)
    assert p.returncode == 0, p.stderr
    shown = json.loads(subprocess.run([str(OUT / "veltrix"), "inspect", "--json", str(out)],
                                      capture_output=True, text=True, check=True).stdout)
    assert shown["Launcher"]["MainClass"] == "vxtest.Probe"  # from the defaults
    assert shown["Launcher"]["JvmOptions"] == "-Dfrom=config"  # the config's, not the defaults'
    assert [a["Name"] for a in shown["Archives"]["Entries"]] == ["probe.jar"]  # the config's list, whole
    assert shown["Resources"]["Fixed file version"] == "2.0.0.0"
    assert shown["Resources"]["CompanyName"] == "Defaults Inc"
    assert shown["Resources"]["Splash"].startswith("present") and shown["Resources"]["Icon"].startswith("present")
    # Without --splash, the config's missing splash is refused, not replaced by the defaults.
    p = subprocess.run([str(OUT / "veltrix"), "pack", "-c", str(tmp_path / "app.ini"), "-o", str(out),
                        "--defaults", str(tmp_path / "defaults.ini"), "--icon", str(ico)],
                       capture_output=True, text=True)
    assert p.returncode == 1 and "missing.bmp: splash file not found" in p.stderr


@pytest.mark.parametrize("keys, shown", [
    ({}, {"Service": "none"}),
    ({"ServiceName": "Vx", "ServiceAccount": "virtual", "ServiceStartType": "delayed", "ServiceRestartSeconds": "5",
      "ServiceRestartCount": "2", "ServiceStopSeconds": "90"},
     {"Name": "Vx", "Start": "automatic, delayed", "Account": "the virtual account NT SERVICE\\Vx",
      "Recovery": "restart after 5 s, up to 2 times, then nothing; the count starts again after 86400 s without a "
                  "failure",
      "Stop": "may take 90 s, then the service ends the JVM; Windows waits 100 s at shutdown",
      "Switches": "-install -uninstall -start -stop -status"}),
    ({"ServiceName": "Vx", "ServiceManualStart": "1", "ServiceAccount": "CORP\\app$", "ServiceFailureAction": "reboot",
      "StatusSwitch": "/state"},
     {"Start": "manual", "Account": "the managed service account CORP\\app$",
      "Recovery": "reboot after 0 s; the count starts again after 86400 s without a failure",
      "Switches": "-install -uninstall -start -stop /state"}),
])
def test_inspect_shows_the_service_in_words(tmp_path, keys, shown):
    exe = pack(tmp_path, dict({"MainClass": "vxtest.Probe"}, **keys), archives=[PROBE])
    service = json.loads(subprocess.run([str(OUT / "veltrix"), "inspect", "--json", str(exe)], capture_output=True,
                                        text=True, check=True).stdout)["Service"]
    assert {k: service[k] for k in shown} == shown


def manifest_of(path):
    """The manifest a PE file carries, parsed (it is stored as plain text)."""
    import xml.etree.ElementTree as ET
    data = Path(path).read_bytes()
    start = data.find(b"<assembly")
    return ET.fromstring(data[start:data.find(b"</assembly>", start) + len(b"</assembly>")])


def declared(root):
    """What a manifest declares about the look and the DPI, by local names."""
    found = {}
    for element in root.iter():
        name = element.tag.split("}")[-1]
        if name == "assemblyIdentity" and element.get("name") == "Microsoft.Windows.Common-Controls":
            found["controls"] = (element.get("version"), element.get("publicKeyToken"),
                                 element.get("processorArchitecture"))
        elif name in ("dpiAware", "dpiAwareness", "activeCodePage"):
            found[name] = element.text
        elif name == "supportedOS":
            found.setdefault("supportedOS", []).append(element.get("Id"))
    return found


JAVA_EXE = TOOLS.parent / "build" / "runtime" / "jdk" / "bin" / "java.exe"


@pytest.mark.parametrize("stub", ["veltrix-x64.exe", "veltrix-x86.exe", "veltrix-x64-console.exe",
                                  "veltrix-x86-console.exe", "veltrix-x64-runtime.exe", "veltrix-x86-runtime.exe",
                                  "veltrix-x64-runtime-console.exe", "veltrix-x86-runtime-console.exe"])
def test_every_stub_declares_what_java_exe_declares(stub):
    ours, java = declared(manifest_of(OUT / stub)), declared(manifest_of(JAVA_EXE))
    for name in ("controls", "dpiAware", "dpiAwareness", "supportedOS"):
        assert ours[name] == java[name], name
    assert ours["dpiAware"] == "true/PM" and ours["dpiAwareness"] == "PerMonitorV2, PerMonitor, system"
    assert ours["activeCodePage"] == "UTF-8"


@pytest.mark.parametrize("package,kept,shown", [
    ({}, {"controls", "dpiAware", "dpiAwareness", "activeCodePage"}, "per monitor"),
    ({"DpiAware": "0"}, {"controls", "activeCodePage"}, "none (Windows scales the windows as pictures)"),
    ({"DpiAware": "no", "Utf8": "0"}, {"controls"}, "none (Windows scales the windows as pictures)"),
])
def test_dpi_awareness_can_be_left_out(tmp_path, package, kept, shown):
    exe = pack(tmp_path, {"MainClass": "x.Y"}, package)
    found = declared(manifest_of(exe))
    assert set(found) - {"supportedOS"} == kept and len(found["supportedOS"]) == 5
    text = subprocess.run([str(OUT / "veltrix"), "inspect", str(exe)], capture_output=True, text=True,
                          check=True).stdout
    assert f"DPI awareness = {shown}\n" in text
