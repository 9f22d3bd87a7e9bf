"""The main jar's manifest counts as `java -jar` counts it: its Add-Opens,
Enable-Native-Access and Launcher-Agent-Class reach the application in the
executable just as under java.exe -jar, on Java 21 and on Java 25. Each row
runs the same jar both ways and compares what the application printed and
whether the runtime warned of a restricted method."""
import shutil

import pytest

from harness import JVM, JVM25, OUT, RUNTIME, RUNTIME25, launcher, shell
from packing import inspect

RUNTIMES = {"21": (RUNTIME, JVM), "25": (RUNTIME25, JVM25)}
WARNING = "WARNING: A restricted method"


def run_both(wine, appdir, version, jar, word):
    """(stdout lines, warned) under java.exe -jar, then under the executable."""
    home, jvm = RUNTIMES[version]
    shutil.copy(OUT / "sample" / f"{jar}.jar", appdir / f"{jar}.jar")
    for library in ("vx_native.dll", "vx_helper.dll"):  # the JNI library and the DLL it needs
        shutil.copy(OUT / "tools" / library, appdir / library)
    word = word.replace("LIB", f"{wine.winpath(appdir)}\\vx_helper.dll,{wine.winpath(appdir)}\\vx_native.dll")
    code, out, err = shell(wine, home / "bin" / "java.exe", ["-jar", f"{wine.winpath(appdir)}\\{jar}.jar", word])
    assert code == 0, err
    reference = (out.split(), WARNING in err)
    # MainClass unset: the packer takes it, and the rest, from the manifest.
    exe = launcher(wine, appdir, name=f"{jar}.exe", archives=[f"{jar}.jar"], console=True, MainClass=None,
                   JvmPath=jvm, JvmOptions="", AppOptions="")
    code, out, err = shell(wine, exe, [word])
    assert code == 0, err
    return reference, (out.split(), WARNING in err), err


@pytest.mark.parametrize("version", ["21", "25"])
@pytest.mark.parametrize("jar,word,shown", [
    ("opens", "reflect", "reflect=opened"),
    ("plain", "reflect", "reflect=InaccessibleObjectException"),
    ("native", "native=LIB", "native=42"),
    ("plain", "native=LIB", "native=42"),
    ("agent", "agent", "agent=ran"),
    ("plain", "agent", "agent=none"),
])
def test_the_main_jars_manifest_counts_as_under_java_jar(wine, appdir, version, jar, word, shown):
    reference, ours, said = run_both(wine, appdir, version, jar, word)
    assert ours == reference, said
    assert ours[0] == [shown]
    # Java 24 and later warn of a JNI library loaded without native access;
    # the manifest's Enable-Native-Access silences it.
    assert ours[1] == (version == "25" and jar == "plain" and word.startswith("native"))


def test_inspect_shows_what_the_manifest_gave(wine, appdir):
    for jar in ("opens", "native", "agent"):
        shutil.copy(OUT / "sample" / f"{jar}.jar", appdir / f"{jar}.jar")
    keys = {}
    for jar in ("opens", "native", "agent"):
        exe = launcher(wine, appdir, name=f"{jar}.exe", archives=[f"{jar}.jar"], MainClass=None)
        keys[jar] = inspect(exe)["Launcher"]
    assert keys["opens"]["AddOpens"] == "java.base/java.lang"
    assert keys["native"]["EnableNativeAccess"] == "1"
    assert keys["agent"]["LauncherAgentJar"] == "agent.jar"
    assert keys["opens"]["MainClass"] == "vxtest.Access"
