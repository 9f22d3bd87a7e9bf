"""Java runtime discovery against Wine's real registry and file system: the
configured paths, the vendors' keys and their value types. Where the chosen
file is no loadable DLL, the MsgLoadJvm box names the path discovery chose."""
import shutil
from functools import partial

import pytest

import harness
from harness import OUT, PROBE, details_text, message_text, pack, read_report

# The runtime is found by the search under test, not named.
launcher = partial(harness.launcher, JvmPath=None)

JRE_KEY = "HKLM\\Software\\JavaSoft\\Java Runtime Environment"
JDK_KEY = "HKLM\\Software\\JavaSoft\\Java Development Kit"


@pytest.fixture
def registry(wine):
    def clean():
        for vendor in ("JavaSoft", "IBM", "JRockit", "Eclipse Adoptium", "Eclipse Foundation", "AdoptOpenJDK",
                       "Microsoft\\JDK", "Azul Systems", "BellSoft"):
            for view in ("/reg:64", "/reg:32"):
                wine.reg("delete", f"HKLM\\Software\\{vendor}", "/f", view)
    clean()
    yield wine
    clean()


def expect_box(wine, exe, env=None):
    return expect_dialog(wine, exe, env)[0]


def expect_dialog(wine, exe, env=None):
    """The message and the details (None for a plain box) of the failure."""
    process = wine.start(wine.winpath(exe), env=env)
    box = wine.dismiss(exe.name)
    assert wine.finish(process).code == -1
    has_details = any(child["id"] == 1002 for child in box["children"])
    return message_text(box), (details_text(box) if has_details else None)


NO_JRE = "Unable to locate suitable Java Runtime Environment on this machine."
REAL = "C:\\runtime"


def test_registry_runtime_entry_runs_the_application(registry, appdir):
    registry.reg("add", JRE_KEY, "/v", "CurrentVersion", "/d", "1.3", "/f")
    registry.reg("add", JRE_KEY + "\\1.3", "/v", "RuntimeLib", "/d", "C:\\runtime\\bin\\server\\jvm.dll", "/f")
    registry.reg("add", JRE_KEY + "\\1.8", "/v", "RuntimeLib", "/d", "C:\\runtime\\bin\\server\\jvm.dll", "/f")
    registry.reg("add", JRE_KEY + "\\1.8", "/v", "JavaHome", "/d", "C:\\runtime", "/f")
    exe = launcher(registry, appdir, JvmSearchOrder="1", JvmPath="",
                   JvmOptions=f"-Dprobe.report={registry.winpath(appdir)}\\report.txt -Dprobe.value=%JAVA_HOME%")
    assert registry.run(registry.winpath(exe)).code == 0
    assert read_report(appdir / "report.txt")["probe.value"] == "C:\\runtime"


def test_development_kit_found_through_java_home(registry, appdir):
    registry.reg("add", JDK_KEY + "\\1.8.0_99", "/v", "JavaHome", "/d", "C:\\runtime", "/f")
    exe = launcher(registry, appdir, JvmSearchOrder="3", JvmPath="bin\\server\\jvm.dll")
    assert registry.run(registry.winpath(exe)).code == 0
    assert read_report(appdir / "report.txt")["argc"] == "0"


@pytest.mark.parametrize("kind,value,found", [
    ("REG_SZ", "C:\\runtime\\bin\\server\\jvm.dll", True),
    ("REG_EXPAND_SZ", "C:\\runtime\\bin\\server\\jvm.dll", True),
    ("REG_EXPAND_SZ", "%SystemDrive%\\runtime\\bin\\server\\jvm.dll", False),  # taken unexpanded
    ("REG_DWORD", "1", False),
    (None, None, False),  # no RuntimeLib at all
])
def test_registry_value_types(registry, appdir, kind, value, found):
    registry.reg("add", JRE_KEY, "/v", "CurrentVersion", "/d", "1.6", "/f")
    if kind:
        registry.reg("add", JRE_KEY + "\\1.6", "/v", "RuntimeLib", "/t", kind, "/d", value, "/f")
    else:
        registry.reg("add", JRE_KEY + "\\1.6", "/v", "Other", "/d", "x", "/f")
    exe = launcher(registry, appdir, JvmSearchOrder="1", JvmPath="")
    if found:
        assert registry.run(registry.winpath(exe)).code == 0
    else:
        assert expect_box(registry, exe) == "Unable to locate suitable Java Runtime Environment on this machine."


def test_path_list_skips_directories_and_empty_entries(wine, appdir):
    (appdir / "dir" / "jvm.dll").mkdir(parents=True)
    (appdir / "file").mkdir()
    (appdir / "file" / "jvm.dll").write_text("not a library")
    base = wine.winpath(appdir)
    exe = launcher(wine, appdir, JvmSearchOrder="0",
                   JvmPath=f";;{base}\\missing\\jvm.dll;{base}\\dir\\jvm.dll;;{base}\\file\\jvm.dll;")
    assert expect_box(wine, exe) == f"Unable to load JVM: {base}\\file\\jvm.dll"


@pytest.mark.parametrize("chdir,expected", [
    ("1", "Unable to load JVM: rel\\jvm.dll"),
    ("0", "Unable to locate suitable Java Runtime Environment on this machine."),
])
def test_relative_jvm_path_resolves_in_the_directory_of_that_moment(wine, appdir, chdir, expected):
    (appdir / "work" / "rel").mkdir(parents=True)
    (appdir / "work" / "rel" / "jvm.dll").write_text("not a library")
    exe = launcher(wine, appdir, JvmSearchOrder="0", JvmPath="rel\\jvm.dll", WorkingDirectory="work",
                   ChdirBeforeJvm=chdir)
    assert expect_box(wine, exe) == expected


def test_an_empty_order_finds_nothing(wine, appdir):
    exe = launcher(wine, appdir, JvmSearchOrder="", JvmPath="C:\\runtime\\bin\\server\\jvm.dll")
    assert expect_box(wine, exe) == "Unable to locate suitable Java Runtime Environment on this machine."


# One row per installer layout: the keys it writes (value name, data) and the
# search digit that reads them. Each must lead the launcher to the runtime.
LAYOUTS = [
    ("oracle-jdk-9+", "5", {"HKLM\\Software\\JavaSoft\\JDK": [("CurrentVersion", "21")],
                            "HKLM\\Software\\JavaSoft\\JDK\\21": [("JavaHome", REAL)]}),
    ("oracle-jre-9+", "5", {"HKLM\\Software\\JavaSoft\\JRE\\21.0.8": [
        ("JavaHome", REAL), ("RuntimeLib", REAL + "\\bin\\server\\jvm.dll")]}),
    ("corretto-8", "1", {JRE_KEY + "\\1.8.0_412": [("JavaHome", REAL),
                                                   ("RuntimeLib", REAL + "\\bin\\server\\jvm.dll")]}),
    ("adoptium", "6", {"HKLM\\Software\\Eclipse Adoptium\\JDK\\21.0.8.9\\hotspot\\MSI": [("Path", REAL + "\\")]}),
    ("eclipse-foundation", "6", {"HKLM\\Software\\Eclipse Foundation\\JRE\\21.0.8.9\\hotspot\\MSI": [("Path", REAL)]}),
    ("adoptopenjdk", "6", {"HKLM\\Software\\AdoptOpenJDK\\JDK\\21.0.8.9\\openj9\\MSI": [("Path", REAL)]}),
    ("microsoft", "6", {"HKLM\\Software\\Microsoft\\JDK\\21.0.8.9\\hotspot\\MSI": [("Path", REAL)]}),
    ("zulu", "7", {"HKLM\\Software\\Azul Systems\\Zulu\\zulu-21": [("InstallationPath", REAL + "\\")]}),
    ("liberica", "7", {"HKLM\\Software\\BellSoft\\Liberica\\Liberica JDK 21": [("InstallationPath", REAL)]}),
]


@pytest.mark.parametrize("name,order,keys", LAYOUTS, ids=[row[0] for row in LAYOUTS])
def test_current_installer_layouts_lead_to_the_runtime(registry, appdir, name, order, keys):
    for key, values in keys.items():
        for value, data in values:
            registry.reg("add", key, "/v", value, "/d", data, "/f", "/reg:64")
    minimum = "8" if name == "corretto-8" else "17"
    exe = launcher(registry, appdir, JvmSearchOrder=order, JvmPath="", MinJavaVersion=minimum,
                   JvmOptions=f"-Dprobe.report={registry.winpath(appdir)}\\report.txt -Dprobe.value=%JAVA_HOME%")
    assert registry.run(registry.winpath(exe)).code == 0
    assert read_report(appdir / "report.txt")["probe.value"].rstrip("\\") == REAL


def test_highest_release_wins_and_a_low_one_is_refused_with_its_reason(registry, appdir):
    # "11" is enumerated first and holds a file that is no library: if it won,
    # the launcher would fail to load it.
    (registry.drive_c / "old11" / "bin" / "server").mkdir(parents=True, exist_ok=True)
    (registry.drive_c / "old11" / "bin" / "server" / "jvm.dll").write_text("not a library")
    jdk = "HKLM\\Software\\JavaSoft\\JDK"
    registry.reg("add", jdk + "\\11", "/v", "JavaHome", "/d", "C:\\old11", "/f")
    registry.reg("add", jdk + "\\21", "/v", "JavaHome", "/d", REAL, "/f")
    exe = launcher(registry, appdir, JvmSearchOrder="5", JvmPath="")
    assert registry.run(registry.winpath(exe)).code == 0

    exe = launcher(registry, appdir, name="Newer.exe", JvmSearchOrder="5", JvmPath="", MinJavaVersion="22")
    message, details = expect_dialog(registry, exe)
    assert message == NO_JRE
    assert "HKLM\\Software\\JavaSoft\\JDK\\21: Java 21 is below the required Java 22" in details
    assert "HKLM\\Software\\JavaSoft\\JDK\\11: Java 11 is below the required Java 22" in details


def test_only_the_registry_view_of_the_launchers_word_size_is_read(registry, appdir):
    registry.reg("add", "HKLM\\Software\\JavaSoft\\JDK\\21", "/v", "JavaHome", "/d", REAL, "/f", "/reg:32")
    exe = launcher(registry, appdir, JvmSearchOrder="5", JvmPath="")
    assert expect_box(registry, exe) == NO_JRE
    registry.reg("add", "HKLM\\Software\\JavaSoft\\JDK\\21", "/v", "JavaHome", "/d", REAL, "/f", "/reg:64")
    assert registry.run(registry.winpath(exe)).code == 0


def test_java_home_variable(wine, appdir):
    exe = launcher(wine, appdir, JvmSearchOrder="8", JvmPath="")
    assert wine.run(wine.winpath(exe), env={"JAVA_HOME": REAL}).code == 0
    message, details = expect_dialog(wine, exe, env={"JAVA_HOME": "C:\\nowhere"})
    assert message == NO_JRE
    assert "JAVA_HOME=C:\\nowhere: no release file names its version" in details


def test_bundled_runtime_of_either_layout_runs_with_the_shipped_settings(wine, appdir):
    # No JvmPath and no search order configured: the stub's own values.
    (appdir / "jre").symlink_to((wine.drive_c / "runtime").resolve())
    exe = pack(appdir, {"MainClass": "vxtest.Probe", "SplashUntilAppWindow": "0",
                        "JvmOptions": f"-Dprobe.report={wine.winpath(appdir)}\\report.txt"}, archives=[PROBE])
    assert wine.run(wine.winpath(exe)).code == 0
    assert read_report(appdir / "report.txt")["argc"] == "0"


def test_a_runtime_of_the_other_word_size_is_named_in_words(wine, appdir):
    shutil.copy(OUT / "tools" / "fakejvm-x86.dll", appdir / "jvm.dll")
    exe = launcher(wine, appdir, JvmSearchOrder="05", JvmPath="jvm.dll")
    message, details = expect_dialog(wine, exe)
    assert message == NO_JRE
    assert details.startswith("Found a 32-bit Java runtime at jvm.dll; this launcher needs a 64-bit one.")
    assert "jvm.dll: a 32-bit runtime; this launcher needs a 64-bit one" in details
    assert "HKLM\\Software\\JavaSoft\\JDK: not present" in details


@pytest.mark.parametrize("opened,named", [
    (None, None),
    ("jre/bin", "jre\\bin"),
    ("jre/bin/server/jvm.dll", "jre\\bin\\server\\jvm.dll"),
    (".", ""),
])
def test_a_runtime_beside_the_executable_that_others_could_plant_is_skipped_and_named(wine, appdir, opened, named):
    """Wine keeps a file's DACL as its mode: a folder open to everyone has an
    entry that lets everyone write, exactly what the launcher's test reads."""
    server = appdir / "jre" / "bin" / "server"
    server.mkdir(parents=True)
    (server / "jvm.dll").write_text("not a library")
    exe = launcher(wine, appdir, JvmSearchOrder="0", JvmPath="jre\\bin\\server\\jvm.dll")
    if opened is not None:
        (appdir / opened).chmod(0o777 if (appdir / opened).is_dir() else 0o666)
    try:
        message, details = expect_dialog(wine, exe)
    finally:
        (appdir / opened if opened else appdir).chmod(0o755)
    if opened is None:
        assert message == "Unable to load JVM: jre\\bin\\server\\jvm.dll"
        return
    assert message == NO_JRE
    part = wine.winpath(appdir) + ("\\" + named if named else "")
    assert (f"jre\\bin\\server\\jvm.dll: skipped, {part}: not trusted, other users may change what is in it."
            in details.splitlines())
