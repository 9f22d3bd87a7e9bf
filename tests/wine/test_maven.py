"""The Maven plugin, used as a Java team uses it: real Maven (offline, with
what set-up fetched), the sample project with its real dependency from Maven
Central, the .exe it writes run under Wine on the real runtime."""
import re
import shutil
import textwrap
import zipfile
from pathlib import Path

import pytest

from harness import ROOT, RUNTIME, shell
from packing import inspect, mvn

SAMPLE = ROOT / "sample" / "maven"
PLUGIN_VERSION = (ROOT / "VERSION").read_text().strip()
EXE = "greeter-1.2.0-beta-1.exe"
LOCAL_REPO = Path.home() / ".m2" / "repository"


def copy_sample(where, name="greeter", edit=None):
    """A copy of the sample project in `where`; `edit` rewrites its POM's text."""
    project = Path(where) / name
    shutil.rmtree(project, ignore_errors=True)
    shutil.copytree(SAMPLE, project, ignore=shutil.ignore_patterns("target"))
    if edit:
        pom = project / "pom.xml"
        pom.write_text(edit(pom.read_text(encoding="utf-8")), encoding="utf-8")
    return project


def configure(xml):
    """An edit that replaces the sample's plugin <configuration> with `xml`."""
    return lambda pom: re.sub(r"<configuration>\s*<console>true</console>\s*</configuration>",
                              f"<configuration><console>true</console>{xml}</configuration>", pom)


def run_exe(wine, exe, *args):
    """The console .exe under Wine, finding the runtime through JAVA_HOME as on a user's machine."""
    code, output, _ = shell(wine, exe, list(args), merge=True, timeout=180, env={"JAVA_HOME": "C:\\runtime"})
    return code, output


@pytest.fixture(scope="module")
def sample(wine):
    """The sample project built and installed once: mvn install."""
    project = copy_sample(wine.drive_c / "maven")
    mvn(project, "install")
    return project


def test_the_sample_project_gives_an_attached_exe_with_the_poms_defaults_that_runs(wine, sample):
    exe = sample / "target" / EXE
    facts = inspect(exe)
    assert facts["Launcher"]["MainClass"] == "com.example.greeter.Main"  # from the jar's manifest
    assert [a["Name"] for a in facts["Archives"]["Entries"]] == ["greeter-1.2.0-beta-1.jar", "commons-lang3-3.22.0.jar"]
    assert facts["Executable"]["Subsystem"] == "console"
    version = facts["Resources"]
    assert version["Fixed file version"] == "1.2.0.0"
    assert version["ProductVersion"] == "1.2.0-beta-1"
    assert version["ProductName"] == "Veltrix Greeter"
    assert version["CompanyName"] == "Example Corp"
    assert version["LegalCopyright"] == "Copyright \u00a9 2024 Example Corp"
    # project.build.outputTimestamp stands for every archive's time.
    assert {a["Time"] for a in facts["Archives"]["Entries"]} == {"2024-06-01 12:00:00 UTC"}
    installed = LOCAL_REPO / "dev/veltrix/sample/greeter/1.2.0-beta-1/greeter-1.2.0-beta-1-windows-x64-console.exe"
    assert installed.read_bytes() == exe.read_bytes()
    code, output = run_exe(wine, exe, "maven", "user")
    assert code == 0, output
    assert "Hello, Maven user, from Veltrix and commons-lang3" in output


def test_two_builds_in_two_checkouts_give_the_same_bytes(wine, sample, tmp_path):
    other = copy_sample(tmp_path / "elsewhere")
    mvn(other, "package")
    assert (other / "target" / EXE).read_bytes() == (sample / "target" / EXE).read_bytes()


def test_the_webassembly_packer_writes_the_native_packers_bytes(tmp_path):
    """-Dveltrix.packer=wasm: the packer compiled to WebAssembly and run in
    Maven's own JVM writes, for the sample with a runtime inside, the bytes
    the native packer writes; -X says which packer ran."""
    runtime = f"-Dveltrix.runtime={RUNTIME}"
    native = copy_sample(tmp_path / "native")
    said = mvn(native, "package", runtime, "-X").output
    assert "veltrix: packing with the native packer for Linux" in said
    wasm = copy_sample(tmp_path / "wasm")
    said = mvn(wasm, "package", runtime, "-Dveltrix.packer=wasm", "-X").output
    assert "veltrix: packing with the WebAssembly packer in this JVM (-Dveltrix.packer=wasm)" in said
    assert (wasm / "target" / EXE).read_bytes() == (native / "target" / EXE).read_bytes()
    assert inspect(wasm / "target" / EXE)["Embedded runtime"]


@pytest.mark.parametrize("xml, said", [
    ("<keys><NoSuchKey>1</NoSuchKey></keys>", "<keys> names NoSuchKey, which is not a [Launcher] key"),
    ("<keys><jvmoptions>-Xmx1g</jvmoptions></keys>", "(did you mean JvmOptions?)"),
    ("<keys><Version>1.0</Version></keys>", "<keys> names Version, which is not a [Launcher] key"),
    ("<keys><StdoutMode>7</StdoutMode></keys>", "veltrix: --set StdoutMode"),
    ("<mainClass>com.example.Missing</mainClass>", "MainClass com.example.Missing is in none of the archives"),
    ("<arch>arm64</arch>", "veltrix: <arch> arm64: use x64 or x86"),
    ("<config>missing.ini</config>", "missing.ini does not exist"),
    ("<icon>pom.xml</icon>", "pom.xml: "),
    ("<runtime>src</runtime>", "src"),
])
def test_a_bad_configuration_fails_the_build_with_one_line(wine, tmp_path, xml, said):
    project = copy_sample(tmp_path, edit=configure(xml))
    p = mvn(project, "package", check=False)
    assert p.returncode != 0
    failed = [line for line in p.output.splitlines() if line.startswith("[ERROR] Failed to execute goal")]
    assert len(failed) == 1 and said in failed[0], p.output[-3000:]
    assert "veltrix-maven-plugin" in failed[0]
    assert not re.search(r"^\s+at [\w.$]+\(", p.output, re.M), "a stack trace for a user's mistake"
    assert not (project / "target" / EXE).exists()


def test_parameters_win_over_the_config_file_and_the_file_over_the_project(wine, tmp_path):
    config = ("[Launcher]\nMainClass = com.example.greeter.Nowhere\nJvmOptions = -Dfrom=file\n"
              "RemoveTempFiles = 0\n[Package]\nVersion = 7.1\nProductName = From the file\n")
    xml = (f"<config>app.ini</config><mainClass>com.example.greeter.Main</mainClass>"
           f"<keys><RemoveTempFiles>yes</RemoveTempFiles><AppId>Greeter</AppId></keys>"
           f"<runtime>{RUNTIME}</runtime>")
    project = copy_sample(tmp_path, edit=configure(xml))
    (project / "app.ini").write_text(config, encoding="utf-8")
    mvn(project, "package")
    facts = inspect(project / "target" / EXE)
    launcher, version = facts["Launcher"], facts["Resources"]
    assert launcher["MainClass"] == "com.example.greeter.Main"  # parameter over file
    assert launcher["RemoveTempFiles"] == "1"  # <keys> over file
    assert launcher["AppId"] == "Greeter"
    assert launcher["JvmOptions"] == "-Dfrom=file"  # file over project (which sets none)
    assert version["Fixed file version"] == "7.1.0.0" and version["ProductName"] == "From the file"
    assert version["CompanyName"] == "Example Corp"  # project, where the file is silent
    assert [a["Name"] for a in facts["Archives"]["Entries"]] == ["greeter-1.2.0-beta-1.jar", "commons-lang3-3.22.0.jar"]
    assert facts["Embedded runtime"]["Java version"].startswith("21")


@pytest.mark.parametrize("flags, exe, installed", [
    (["-Dveltrix.skip"], None, None),
    (["-Dveltrix.attach=false"], EXE, None),
    (["-Dveltrix.arch=x86"], EXE, "windows-x86-console"),
    (["-Dveltrix.classifier=win"], EXE, "win"),
])
def test_skip_attach_and_classifier(wine, tmp_path, flags, exe, installed):
    name = "greeter-switch"
    project = copy_sample(tmp_path, edit=lambda pom: pom.replace("<artifactId>greeter</artifactId>",
                                                                 f"<artifactId>{name}</artifactId>"))
    repo = LOCAL_REPO / "dev/veltrix/sample" / name
    shutil.rmtree(repo, ignore_errors=True)
    mvn(project, "install", *flags)
    written = project / "target" / EXE.replace("greeter", name)
    assert written.exists() == (exe is not None)
    exes = sorted(p.name for p in repo.glob("*/*.exe"))
    assert exes == ([f"{name}-1.2.0-beta-1-{installed}.exe"] if installed else [])
    if installed == "windows-x86-console":
        assert inspect(written)["Executable"]["Architecture"] == "x86"


REACTOR = """<project xmlns="http://maven.apache.org/POM/4.0.0">
  <modelVersion>4.0.0</modelVersion>
  <groupId>{group}</groupId>
  <artifactId>{artifact}</artifactId>
  <version>1.0</version>
  <packaging>{packaging}</packaging>
  {parent}
  <properties>
    <maven.compiler.release>11</maven.compiler.release>
    <project.build.outputTimestamp>2024-06-01T12:00:00Z</project.build.outputTimestamp>
  </properties>
  {body}
</project>
"""


def test_jars_of_one_name_from_two_groups_are_packed_under_distinct_names(wine, appdir):
    """A reactor: two modules named util in two groups, and an app that uses both."""
    sample_pom = (SAMPLE / "pom.xml").read_text(encoding="utf-8")
    management = re.search(r"<pluginManagement>.*</pluginManagement>", sample_pom, re.S).group(0)
    parent = "<parent><groupId>com.example</groupId><artifactId>parent</artifactId><version>1.0</version></parent>"
    (appdir / "pom.xml").write_text(REACTOR.format(
        group="com.example", artifact="parent", packaging="pom", parent="",
        body=f"<modules><module>one</module><module>two</module><module>app</module></modules>"
             f"<build>{management}</build>"))
    for module, group in (("one", "com.example.one"), ("two", "com.example.two")):
        source = appdir / module / "src/main/java" / group.replace(".", "/")
        source.mkdir(parents=True)
        (source / "Util.java").write_text(f"package {group};\npublic class Util {{\n"
                                          f"    public static String name() {{ return \"{module}\"; }}\n}}\n")
        (appdir / module / "pom.xml").write_text(REACTOR.format(
            group=group, artifact="util", packaging="jar", parent=parent, body=""))
    source = appdir / "app/src/main/java/com/example/app"
    source.mkdir(parents=True)
    (source / "Main.java").write_text(
        "package com.example.app;\npublic class Main {\n    public static void main(String[] a) {\n"
        "        System.out.println(\"from \" + com.example.one.Util.name() + \" and \" + "
        "com.example.two.Util.name());\n    }\n}\n")
    dependencies = "".join(f"<dependency><groupId>com.example.{m}</groupId><artifactId>util</artifactId>"
                           f"<version>1.0</version></dependency>" for m in ("one", "two"))
    plugin = (f"<plugin><groupId>dev.veltrix</groupId><artifactId>veltrix-maven-plugin</artifactId>"
              f"<version>{PLUGIN_VERSION}</version><executions><execution><goals><goal>pack</goal></goals>"
              f"</execution></executions><configuration><console>true</console>"
              f"<mainClass>com.example.app.Main</mainClass></configuration></plugin>")
    (appdir / "app/pom.xml").write_text(REACTOR.format(
        group="com.example", artifact="app", packaging="jar", parent=parent,
        body=f"<dependencies>{dependencies}</dependencies><build><plugins>{plugin}</plugins></build>"))
    mvn(appdir, "package")
    exe = appdir / "app/target/app-1.0.exe"
    assert [a["Name"] for a in inspect(exe)["Archives"]["Entries"]] == [
        "app-1.0.jar", "com.example.one-util-1.0.jar", "com.example.two-util-1.0.jar"]
    code, output = run_exe(wine, exe)
    assert code == 0 and "from one and two" in output, output
    # The parent has no jar: pack passes over it instead of failing the build.
    p = mvn(appdir, "-N", f"dev.veltrix:veltrix-maven-plugin:{PLUGIN_VERSION}:pack")
    assert "veltrix: skipped: a pom project has no jar to pack" in p.output


def test_the_readme_pom_snippet_works_as_written(wine, tmp_path):
    readme = (ROOT / "README.md").read_text(encoding="utf-8")
    snippet = re.search(r"<!-- pom snippet -->\n```xml\n(.*?)```", readme, re.S).group(1)
    assert f"<version>{PLUGIN_VERSION}</version>" in snippet
    project = copy_sample(tmp_path, edit=lambda pom: re.sub(
        r"<plugin>\s*<groupId>dev.veltrix</groupId>.*?</plugin>", lambda _: snippet, pom, flags=re.S))
    mvn(project, "package")
    facts = inspect(project / "target" / EXE)
    assert facts["Executable"]["Subsystem"] == "GUI"
    assert facts["Launcher"]["MainClass"] == "com.example.greeter.Main"


def test_inspect_goal_shows_the_exe(wine, sample):
    p = mvn(sample, "veltrix:inspect")
    assert "[INFO] MainClass = com.example.greeter.Main" in p.output
    assert "[INFO] greeter-1.2.0-beta-1.jar" in p.output


def test_the_plugins_version_is_the_release_version():
    pom = (ROOT / "maven" / "pom.xml").read_text(encoding="utf-8")
    assert re.search(r"<artifactId>veltrix-maven-plugin</artifactId>.*?<version>([^<]+)</version>", pom, re.S).group(1) \
        == PLUGIN_VERSION


def boot_snippet(text):
    """The plugins between the sample POM's (or the README's) Spring Boot markers, without their indentation."""
    found = re.search(r"<!-- spring boot snippet -->\n(?:```xml\n)?(.*?)(?:```\n|<!-- end of spring boot snippet -->)",
                      text, re.S)
    return textwrap.dedent(found.group(1))


def test_a_spring_boot_jar_is_packed_once_as_plain_jars_with_its_start_class(boot_app):
    """The README's snippet is the sample's (which boot_app built): the exe
    holds the plain jar and exactly the libraries Boot's repackage chose,
    never the fat jar, and starts Start-Class."""
    readme = (ROOT / "README.md").read_text(encoding="utf-8")
    assert boot_snippet(readme) == boot_snippet((ROOT / "sample" / "spring-boot" / "pom.xml").read_text(encoding="utf-8"))
    fat = boot_app / "target" / "hello-1.0.0.jar"
    with zipfile.ZipFile(fat) as jar:
        libraries = {Path(n).name for n in jar.namelist() if n.startswith("BOOT-INF/lib/") and n.endswith(".jar")}
    facts = inspect(boot_app / "target" / "hello-1.0.0.exe")
    assert facts["Launcher"]["MainClass"] == "com.example.hello.HelloApplication"
    assert facts["Launcher"]["StopByExit"] == "1"
    names = [a["Name"] for a in facts["Archives"]["Entries"]]
    assert names[0] == "hello-1.0.0.jar" and len(names) == len(set(names))
    assert set(names[1:]) == {n for n in libraries if not n.startswith("spring-boot-jarmode-")}
    plain = facts["Archives"]["Entries"][0]["Size"]
    assert plain == (boot_app / "target" / "hello-1.0.0.jar.original").stat().st_size < fat.stat().st_size // 100
    assert (boot_app / "target" / "hello-1.0.0.exe").stat().st_size < fat.stat().st_size * 1.2


@pytest.mark.parametrize("start_class, said", [
    (None, "veltrix: hello-1.0.0.jar is a Spring Boot project's jar that spring-boot-maven-plugin has not repackaged "
           "yet, so its Start-Class is unknown; declare veltrix-maven-plugin after spring-boot-maven-plugin in "
           "<plugins> (or set <mainClass>)"),
    ("com.example.hello.HelloApplication", None),
])
def test_declared_before_spring_boot_the_plugin_works_or_says_to_move_it(tmp_path, start_class, said):
    project = tmp_path / "hello"
    shutil.copytree(ROOT / "sample" / "spring-boot", project, ignore=shutil.ignore_patterns("target"))
    pom = project / "pom.xml"
    text = pom.read_text(encoding="utf-8")
    boot = re.search(r"\s*<plugin>\s*<groupId>org.springframework.boot</groupId>.*?</plugin>", text, re.S).group(0)
    text = text.replace(boot, "").replace("<!-- end of spring boot snippet -->", boot + "\n")
    if start_class:
        text = text.replace("<java.version>", f"<start-class>{start_class}</start-class><java.version>")
    pom.write_text(text, encoding="utf-8")
    p = mvn(project, "package", check=said is None)
    if said:
        assert p.returncode != 0
        errors = [line for line in p.output.splitlines() if "veltrix:" in line and "[ERROR]" in line]
        assert errors and said in errors[0], p.output[-3000:]
        return
    facts = inspect(project / "target" / "hello-1.0.0.exe")
    assert facts["Launcher"]["MainClass"] == start_class
    assert facts["Archives"]["Entries"][0]["Size"] < 100000  # the plain jar, repackaged only afterwards
    assert not [a for a in facts["Archives"]["Entries"] if a["Name"].startswith("spring-boot-jarmode")]
