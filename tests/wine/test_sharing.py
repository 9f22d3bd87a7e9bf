"""Class-data sharing: the launcher has an archive of the application's
classes made after its first run, and later starts map it; on Java 24 and
later the archive is an AOT cache (made from the class list with the classes
linked ahead of time, then used with -XX:AOTCache). The JVM's
own report of sharing (java.vm.info holds "sharing" when it mapped an
archive or cache) shows it, not timing."""
import shutil
import time

import pytest

from harness import JVM, JVM25, OUT, PROBE, RUNTIME, extraction_dir, pack, read_report, wait_until

# The class-data-sharing archive (21) and the AOT cache (25).
RUNTIMES = {"21": JVM, "25": JVM25}


@pytest.fixture(autouse=True)
def leave_no_sharing_files(wine):
    """The probe's folder is shared by the tests: the sharing files made
    here must not stay for the others."""
    yield
    for folder in wine.temp_dir().glob("*.*"):
        if folder.is_dir() and list(folder.glob("cds-*")):
            shutil.rmtree(folder, ignore_errors=True)


def sharing_app(wine, appdir, archives=None, console=False, fresh=True, **keys):
    values = {"MainClass": "vxtest.Probe", "JvmPath": JVM, "SplashUntilAppWindow": "0", "ClassDataSharing": "1",
              "JvmOptions": f"-Dprobe.report={wine.winpath(appdir)}\\report.txt", "StdoutMode": "1",
              "StdoutFile": "out.txt", "AppOptions": "out=hello"}
    values.update(keys)
    exe = pack(appdir, values, archives=archives or [PROBE], console=console)
    if fresh:
        shutil.rmtree(extraction_dir(wine, exe), ignore_errors=True)  # the probe's folder is shared by the tests
    return exe


def start(wine, appdir, exe):
    """One start: whether the JVM mapped an archive, and what the
    application wrote on standard output."""
    (appdir / "report.txt").unlink(missing_ok=True)
    assert wine.run(wine.winpath(exe)).code == 0
    return "sharing" in read_report(appdir / "report.txt")["java.vm.info"], (appdir / "out.txt").read_text()


def archives(folder):
    return sorted(folder.glob("cds-*.jsa"))


def wait_for_archive(folder, timeout=90):
    """The helper the first run left makes the archive after that run."""
    return wait_until(lambda: archives(folder), timeout, f"an archive in {folder}", every=0.5)[0]


@pytest.mark.parametrize("version", ["21", "25"])
@pytest.mark.parametrize("console", [False, True])
def test_the_second_start_maps_the_archive_the_first_left_and_output_holds_nothing_of_it(wine, appdir, console,
                                                                                          version):
    exe = sharing_app(wine, appdir, console=console, JvmPath=RUNTIMES[version])
    folder = extraction_dir(wine, exe)
    assert start(wine, appdir, exe) == (False, "hello\n")
    archive = wait_for_archive(folder)
    assert not list(folder.glob("*.tmp")) and not list(folder.glob("*.failed"))
    assert start(wine, appdir, exe) == (True, "hello\n")
    assert start(wine, appdir, exe) == (True, "hello\n")
    assert archives(folder) == [archive]  # made once


def test_on_25_the_cache_holds_the_classes_linked_ahead_of_time(wine, appdir):
    """What makes it an AOT cache rather than a class-data archive, in the
    JVM's own words: the application's own log of the aot tag (which the
    launcher then leaves on) says the start used classes linked ahead of
    time."""
    log = appdir / "aot.log"
    report = f"-Dprobe.report={wine.winpath(appdir)}\\report.txt"
    exe = sharing_app(wine, appdir, JvmPath=JVM25, JvmOptions=f"-Xlog:aot=info:file={wine.winpath(log)} {report}")
    start(wine, appdir, exe)
    wait_for_archive(extraction_dir(wine, exe))
    assert start(wine, appdir, exe) == (True, "hello\n")
    assert "Using AOT-linked classes: true" in log.read_text(errors="replace")


def test_a_damaged_archive_gives_a_normal_start_and_a_fresh_archive(wine, appdir):
    exe = sharing_app(wine, appdir)
    folder = extraction_dir(wine, exe)
    start(wine, appdir, exe)
    archive = wait_for_archive(folder)
    # A list a run ended from outside left (no helper ran after it).
    stale = folder / archive.name.replace(".jsa", ".999.classlist.tmp")
    stale.write_text("java/lang/Object id: 0\n")
    archive.chmod(0o644)
    data = bytearray(archive.read_bytes())
    data[len(data) // 2:len(data) // 2 + 4096] = b"\xa5" * 4096
    data[:16] = b"\0" * 16  # its header too
    archive.write_bytes(bytes(data))
    assert start(wine, appdir, exe) == (False, "hello\n")  # refused, silently
    fresh = wait_for_archive(folder)
    assert start(wine, appdir, exe) == (True, "hello\n")
    assert fresh.read_bytes()[:16] != b"\0" * 16
    assert not stale.exists()  # the helper that made it a second time removed it


def test_a_new_build_never_maps_the_archive_of_the_old_one(wine, appdir):
    exe = sharing_app(wine, appdir)
    old = extraction_dir(wine, exe)
    start(wine, appdir, exe)
    wait_for_archive(old)
    assert start(wine, appdir, exe)[0]
    (appdir / "extra.jar").write_bytes(b"changed")  # any change makes a new build
    exe = sharing_app(wine, appdir, archives=[PROBE, "extra.jar"])
    new = extraction_dir(wine, exe)
    assert new != old
    assert start(wine, appdir, exe) == (False, "hello\n")
    wait_for_archive(new)
    assert start(wine, appdir, exe)[0]
    # The helper that made the new build's archive removed the old one's.
    wait_until(lambda: not archives(old), 30, "the old build's archive is removed")
    assert not list(old.glob("cds-*"))


@pytest.mark.parametrize("version", ["21", "25"])
def test_an_archive_refused_for_changed_options_is_made_again_with_them(wine, appdir, version):
    """Options the archive depends on changed (an INI override, a repack):
    the archive is made again with the options of the run that refused it."""
    exe = sharing_app(wine, appdir, JvmPath=RUNTIMES[version])
    folder = extraction_dir(wine, exe)
    start(wine, appdir, exe)
    first = wait_for_archive(folder).read_bytes()
    report = f"-Dprobe.report={wine.winpath(appdir)}\\report.txt"
    exe = sharing_app(wine, appdir, fresh=False, JvmPath=RUNTIMES[version],
                      JvmOptions=f"-XX:-UseCompressedOops {report}")
    assert extraction_dir(wine, exe) == folder  # the same build
    assert start(wine, appdir, exe) == (False, "hello\n")  # made with compressed pointers: refused
    wait_until(lambda: archives(folder) and archives(folder)[0].read_bytes()[:4096] != first[:4096], 90,
               f"a new archive in {folder}", every=0.5)
    assert start(wine, appdir, exe) == (True, "hello\n")
    assert not list(folder.glob("*.failed"))


@pytest.mark.parametrize("keys,version", [
    ({"ClassDataSharing": "0"}, "21"),
    ({"JvmOptions": "-Xshare:off"}, "21"),
    ({"ClassDataSharing": "0"}, "25"),
    ({"JvmOptions": "-XX:AOTMode=off"}, "25"),
])
def test_off_removes_the_sharing_files_and_the_applications_own_choice_wins(wine, appdir, keys, version):
    exe = sharing_app(wine, appdir, JvmPath=RUNTIMES[version])
    folder = extraction_dir(wine, exe)
    start(wine, appdir, exe)
    wait_for_archive(folder)
    report = f"-Dprobe.report={wine.winpath(appdir)}\\report.txt"
    exe = pack(appdir, {"MainClass": "vxtest.Probe", "JvmPath": RUNTIMES[version], "SplashUntilAppWindow": "0",
                        "JvmOptions": f"{keys.get('JvmOptions', '')} {report}", "StdoutMode": "1",
                        "StdoutFile": "out.txt", "AppOptions": "out=hello",
                        "ClassDataSharing": keys.get("ClassDataSharing", "1")}, archives=[PROBE])
    assert extraction_dir(wine, exe) == folder  # the same build: only its settings differ
    assert start(wine, appdir, exe) == (False, "hello\n")
    time.sleep(5)  # time for a helper, were one started
    if keys.get("ClassDataSharing") == "0":
        assert not list(folder.glob("cds-*"))
    else:
        # -Xshare:off (-XX:AOTMode=off) is the application's: its archive is
        # left as it was.
        assert len(archives(folder)) == 1 and not list(folder.glob("*.tmp"))


def plant_runtime(folder):
    """A jvm.dll someone else put in `folder`'s jre: loading it leaves
    jvm.dll.loaded beside it."""
    server = folder / "jre" / "bin" / "server"
    server.mkdir(parents=True)
    shutil.copy(OUT / "tools" / "planted.dll", server / "jvm.dll")
    return server / "jvm.dll.loaded"


def wait_for_helper(folder, timeout=90):
    """The archive, or the mark of a failed attempt."""
    wait_until(lambda: archives(folder) or list(folder.glob("*.failed")), timeout,
               f"the helper's archive, or its mark of a failure, in {folder}", every=0.5)


# The runtime beside the executable is named relative to it; each row starts
# the application so that another folder is current when its run ends, one
# where someone planted a jre of their own.
@pytest.mark.parametrize("keys,started_in", [
    ({"RestoreStartDirectory": "1"}, "from"),
    ({"WorkingDirectory": "work", "RestoreStartDirectory": "0"}, None),
    ({"RestoreStartDirectory": "1", "ClassPath": "lib\\extra.jar"}, "from"),
])
def test_the_helpers_load_only_the_runtime_the_start_trusted_by_absolute_paths(wine, appdir, keys, started_in):
    (appdir / "jre").symlink_to(RUNTIME.resolve(), target_is_directory=True)
    (appdir / "lib").mkdir()
    shutil.copy(PROBE, appdir / "lib" / "extra.jar")
    marks = [plant_runtime(appdir / "from"), plant_runtime(appdir / "work"), plant_runtime(appdir / "from" / "lib")]
    if "WorkingDirectory" in keys:
        keys = dict(keys, WorkingDirectory=wine.winpath(appdir / "work"))
    exe = sharing_app(wine, appdir, JvmPath="jre\\bin\\server\\jvm.dll", JvmSearchOrder="0",
                      JvmOptions="-Dprobe.report=report.txt", StdoutFile=f"{wine.winpath(appdir)}\\out.txt", **keys)
    folder = extraction_dir(wine, exe)
    cwd = wine.winpath(appdir / started_in) if started_in else None
    assert wine.run(wine.winpath(exe), cwd=cwd).code == 0
    wait_for_helper(folder)
    assert [mark for mark in marks if mark.exists()] == []
    assert archives(folder) and not list(folder.glob("*.failed"))
    runtime, *options = next(folder.glob("cds-*.options")).read_text().splitlines()
    assert runtime == f"{wine.winpath(appdir)}\\jre\\bin\\server\\jvm.dll"
    class_path = [o for o in options if o.startswith("-Djava.class.path=")][0].split("=", 1)[1]
    entries = [entry for entry in class_path.split(";") if entry]
    assert entries and all(entry[1:3] == ":\\" for entry in entries), entries
    if "ClassPath" in keys:
        assert entries[0] == f"{wine.winpath(appdir)}\\lib\\extra.jar"


def test_the_hidden_switches_work_only_in_the_applications_own_folder_on_its_own_runtime(wine, appdir):
    """Anyone may start the executable with the helpers' switches: a folder
    named on the command line, or options in the application's own folder
    that name another library, load nothing."""
    exe = sharing_app(wine, appdir)
    folder = extraction_dir(wine, exe)
    assert wine.run(wine.winpath(exe)).code == 0
    wait_for_helper(folder)
    stem = next(folder.glob("cds-*.jsa")).stem
    elsewhere = wine.drive_c / "x"
    shutil.rmtree(elsewhere, ignore_errors=True)
    mark = plant_runtime(elsewhere)
    planted = wine.winpath(elsewhere / "jre" / "bin" / "server" / "jvm.dll")
    for where in (elsewhere, folder):
        (where / f"{stem}.options").write_text(planted + "\n")
        (where / f"{stem}.classlist").write_text("java/lang/Object id: 0\n")
    x = wine.winpath(elsewhere)
    for switch in (f"-vxdumpclassdataarchive {x} {stem} 1", f"-vxdumpclassdataarchive user {stem} 1",
                   f"-vxdumpclassdataarchive {x}\\ {stem} 1", f"-vxmakeclassdataarchive 1 {x} {stem} keep"):
        assert wine.run(f"{wine.winpath(exe)} {switch}").code == 1, switch
    assert not mark.exists()


def test_a_start_that_must_replace_a_jar_the_helper_holds_waits_for_it(wine, appdir):
    """The helper's JVM holds the jars while it makes the archive (a window
    loads Swing, so the archive takes a while). A start that finds a jar
    stale then waits for the helper and runs; no error, no dialog."""
    exe = sharing_app(wine, appdir, AppOptions="out=hello window=300")
    folder = extraction_dir(wine, exe)
    assert start(wine, appdir, exe) == (False, "hello\n")
    jar = folder / "probe.jar"
    held = wine.call([str(OUT / "tools" / "uidriver.exe"), "held", wine.winpath(jar), "90000"], timeout=150)
    assert b'"held":true' in held.stdout, held.stdout
    with open(jar, "ab") as stale:  # not what the executable carries: the start must write it again
        stale.write(b"\0")
    assert start(wine, appdir, exe)[1] == "hello\n"
    assert jar.read_bytes() == PROBE.read_bytes()


def test_a_folder_on_the_class_path_starts_without_an_aot_cache_and_ends_well(wine, appdir):
    """Java 25 makes no AOT cache for a class path that names a folder that
    is not empty (the dump refuses it, and -XX:AOTMode=record would end the
    start itself with exit code 1): such a start goes on without one, as
    java.exe -cp does without the AOT options, and leaves no sharing files."""
    (appdir / "classes").mkdir()
    (appdir / "classes" / "note.txt").write_text("a folder of the application's, not empty")
    exe = sharing_app(wine, appdir, JvmPath=JVM25, ClassPath="classes")
    folder = extraction_dir(wine, exe)
    for _ in range(2):
        assert start(wine, appdir, exe) == (False, "hello\n")
    time.sleep(5)  # time for a helper, were one started
    assert not list(folder.glob("cds-*"))
