"""Java runtime discovery against Wine's real registry and file system: the
configured paths, the vendors' keys and their value types. Where the chosen
file is no loadable DLL, the MsgLoadJvm box names the path discovery chose."""
import pytest

from conftest import PROBE, message_text, pack, read_report

JRE_KEY = "HKLM\\Software\\JavaSoft\\Java Runtime Environment"
JDK_KEY = "HKLM\\Software\\JavaSoft\\Java Development Kit"


@pytest.fixture
def registry(wine):
    def clean():
        for vendor in ("JavaSoft", "IBM", "JRockit"):
            wine.reg("delete", f"HKLM\\Software\\{vendor}", "/f")
    clean()
    yield wine
    clean()


def launcher(wine, appdir, **keys):
    values = {"MainClass": "vxtest.Probe", "SplashUntilAppWindow": "0",
              "JvmOptions": f"-Dprobe.report={wine.winpath(appdir)}\\report.txt"}
    values.update(keys)
    return pack(appdir, values, archives=[PROBE])


def expect_box(wine, exe):
    process = wine.start(wine.winpath(exe))
    box = wine.dismiss(exe.name)
    assert wine.finish(process).code == -1
    return message_text(box)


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


def test_orders_without_methods_find_nothing(wine, appdir):
    exe = launcher(wine, appdir, JvmSearchOrder="x9", JvmPath="C:\\runtime\\bin\\server\\jvm.dll")
    assert expect_box(wine, exe) == "Unable to locate suitable Java Runtime Environment on this machine."
