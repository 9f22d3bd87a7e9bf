"""Embedded archives: extraction into the per-application directory, the
up-to-date test, the class path, refusal of malformed containers, and the
cleanup child."""
import os
import shutil
import time

import pytest

from harness import JVM, OUT, PROBE, extraction_dir, message_text, pack, read_report, wait_until


def probe_with(wine, appdir, archives, main_class="vxtest.Probe", **keys):
    launcher = {"MainClass": main_class, "JvmPath": JVM, "SplashUntilAppWindow": "0",
                "JvmOptions": f"-Dprobe.report={wine.winpath(appdir)}\\report.txt"}
    launcher.update(keys)
    return pack(appdir, launcher, archives=archives)


def test_first_launch_writes_with_stored_times_and_second_writes_nothing(wine, appdir):
    (appdir / "small.jar").write_bytes(b"abc")
    os.utime(appdir / "small.jar", (1_600_000_000, 1_600_000_000))
    exe = probe_with(wine, appdir, [PROBE, "small.jar"], ClassPath="")
    target = extraction_dir(wine, exe)
    shutil.rmtree(target, ignore_errors=True)
    assert wine.run(wine.winpath(exe)).code == 0
    jar, small = target / "probe.jar", target / "small.jar"
    assert jar.read_bytes() == PROBE.read_bytes()
    assert int(jar.stat().st_mtime) == int(PROBE.stat().st_mtime)
    assert small.read_bytes() == b"abc" and int(small.stat().st_mtime) == 1_600_000_000
    report = read_report(appdir / "report.txt")
    windows_dir = wine.winpath(target)
    assert report["java.class.path"] == f"{windows_dir}\\probe.jar;{windows_dir}\\small.jar"

    identity = (jar.stat().st_ino, small.stat().st_ino)
    assert wine.run(wine.winpath(exe)).code == 0
    assert (jar.stat().st_ino, small.stat().st_ino) == identity  # nothing was written again

    # A different time stamp, or a different size, makes it write the file again.
    os.utime(jar, (jar.stat().st_atime, jar.stat().st_mtime + 1))
    with open(small, "wb") as f:
        f.write(b"junk")
    os.utime(small, (1_600_000_000, 1_600_000_000))
    assert wine.run(wine.winpath(exe)).code == 0
    assert jar.stat().st_ino != identity[0] and small.stat().st_ino != identity[1]
    assert int(jar.stat().st_mtime) == int(PROBE.stat().st_mtime) and small.read_bytes() == b"abc"


@pytest.mark.parametrize("configured", ["lib\\x.jar", "lib\\x.jar;"])
def test_configured_class_path_comes_first(wine, appdir, configured):
    (appdir / "lib").mkdir()
    exe = probe_with(wine, appdir, [PROBE], ClassPath=configured)
    assert wine.run(wine.winpath(exe)).code == 0
    target = wine.winpath(extraction_dir(wine, exe))
    assert read_report(appdir / "report.txt")["java.class.path"] == f"lib\\x.jar;{target}\\probe.jar"


def test_without_a_container_class_path_is_as_configured(wine, appdir):
    shutil.copy(PROBE, appdir / "probe.jar")
    exe = pack(appdir, {"MainClass": "vxtest.Probe", "JvmPath": JVM, "SplashUntilAppWindow": "0",
                        "ClassPath": f"{wine.winpath(appdir)}\\probe.jar;",
                        "JvmOptions": f"-Dprobe.report={wine.winpath(appdir)}\\report.txt"})
    target = extraction_dir(wine, exe)
    shutil.rmtree(target, ignore_errors=True)
    assert wine.run(wine.winpath(exe)).code == 0
    assert read_report(appdir / "report.txt")["java.class.path"] == f"{wine.winpath(appdir)}\\probe.jar"
    assert not target.exists()


def test_failure_on_the_second_of_three_entries(wine, appdir):
    for name in ("a.jar", "b.jar", "c.jar"):
        (appdir / name).write_bytes(name.encode())
    exe = probe_with(wine, appdir, ["a.jar", "b.jar", "c.jar"], ClassPath="", main_class="vxtest.Missing")
    target = extraction_dir(wine, exe)
    shutil.rmtree(target, ignore_errors=True)
    (target / "b.jar").mkdir(parents=True)  # a directory where b.jar must go
    process = wine.start(wine.winpath(exe))
    box = wine.dismiss(exe.name)
    message, _, reason = message_text(box).partition("\n\nReason: ")
    assert message == f"Error writing to file/directory: {wine.winpath(target)}\\b.jar"
    assert reason.strip()
    # The launch goes on without the archives: the class is then not found.
    wine.dismiss(exe.name)
    assert wine.finish(process).code == -1
    assert (target / "a.jar").read_bytes() == b"a.jar"
    assert not (target / "c.jar").exists()
    assert not list(target.glob("*.vxpart"))


@pytest.mark.parametrize("patch,problem", [
    ((b"\x01\x00\x00\x00evil.jar\x00", b"\x01\x00\x00\x00..\\x.jar\x00"), "entry 1: name holds a path separator"),
    ((b"\x01\x00\x00\x00evil.jar\x00", b"\x01\x00\x00\x00C:x1.jar\x00"), "entry 1: name holds a drive colon"),
    ((b"\x01\x00\x00\x00evil.jar\x00", b"\x00\x00\x00\x00evil.jar\x00"), "the container's entry count is 0"),
    ((b"\x01\x00\x00\x00evil.jar\x00", b"\x02\x00\x00\x00evil.jar\x00"), "entry 2 runs past the end of the container"),
])
def test_malformed_containers_are_refused_and_nothing_is_written(wine, appdir, patch, problem):
    (appdir / "evil.jar").write_bytes(b"E" * 64)
    exe = probe_with(wine, appdir, ["evil.jar"], main_class="vxtest.Missing")
    data = exe.read_bytes()
    assert data.count(patch[0]) == 1
    exe.write_bytes(data.replace(patch[0], patch[1]))
    target = extraction_dir(wine, exe)
    shutil.rmtree(target, ignore_errors=True)
    temp_before = set(os.listdir(wine.temp_dir())) if wine.temp_dir().exists() else set()
    process = wine.start(wine.winpath(exe))
    box = wine.dismiss(exe.name)
    assert message_text(box) == f"Error accessing file/directory: embedded archives: {problem}"
    wine.dismiss(exe.name)  # then the class cannot be found
    assert wine.finish(process).code == -1
    assert not target.exists()
    assert set(os.listdir(wine.temp_dir())) == temp_before
    assert not (wine.temp_dir().parent / "x.jar").exists()


def test_a_malformed_container_is_reported_once_even_after_system_exit(wine, appdir):
    """No cleanup child starts for a container that was refused, so no second
    report follows the application's end."""
    (appdir / "evil.jar").write_bytes(b"E" * 64)
    shutil.copy(PROBE, appdir / "probe.jar")
    exe = probe_with(wine, appdir, ["evil.jar"], ClassPath="probe.jar", AppOptions="exit=3", JvmOptions="")
    data = exe.read_bytes()
    exe.write_bytes(data.replace(b"\x01\x00\x00\x00evil.jar\x00", b"\x01\x00\x00\x00..\\x.jar\x00"))
    process = wine.start(wine.winpath(exe))
    box = wine.dismiss(exe.name)
    assert message_text(box) == "Error accessing file/directory: embedded archives: entry 1: name holds a path separator"
    assert wine.finish(process).code == 3
    assert wine.windows(exe.name, wait=8000, cls="#32770") == []


def test_two_versions_of_one_application_run_side_by_side(wine, appdir):
    """Same main class, different archives: neither the extraction folder nor
    the single-instance mutex is shared, so the newer version starts while
    the older one runs (it used to stop with "Error writing to file")."""
    old, new = appdir / "old", appdir / "new"
    for folder, stamp in ((old, 1_600_000_000), (new, 1_700_000_000)):
        folder.mkdir()
        shutil.copy(PROBE, folder / "app.jar")
        os.utime(folder / "app.jar", (stamp, stamp))
    exe_old = probe_with(wine, old, ["app.jar"], JvmOptions="", AppOptions="")
    exe_new = probe_with(wine, new, ["app.jar"], JvmOptions="", AppOptions="")
    assert extraction_dir(wine, exe_old) != extraction_dir(wine, exe_new)
    running = wine.start(f"{wine.winpath(exe_old)} touch={wine.winpath(old)}\\started sleep=15000")
    wine.wait_for_file(old / "started")
    assert wine.run(f"{wine.winpath(exe_new)} report={wine.winpath(new)}\\report.txt").code == 0
    assert read_report(new / "report.txt")["java.class.path"].endswith(extraction_dir(wine, exe_new).name + "\\app.jar")
    assert wine.finish(running).code == 0


def test_concurrent_launches_all_see_complete_archives(wine, appdir):
    big = appdir / "big.jar"
    big.write_bytes(os.urandom(8 << 20))
    exe = probe_with(wine, appdir, [PROBE, "big.jar"], AllowMultipleInstances="1",
                     JvmOptions="", AppOptions="")
    target = extraction_dir(wine, exe)
    shutil.rmtree(target, ignore_errors=True)
    target.mkdir(parents=True)
    (target / "big.jar.4242.vxpart").write_bytes(b"left by a killed launcher")
    runs = [wine.start(f"{wine.winpath(exe)} report={wine.winpath(appdir)}\\r{i}.txt") for i in range(6)]
    codes = [wine.finish(r).code for r in runs]
    assert codes == [0] * 6
    assert (target / "big.jar").read_bytes() == big.read_bytes()
    assert (target / "probe.jar").read_bytes() == PROBE.read_bytes()
    assert not list(target.glob("*.vxpart"))
    for i in range(6):
        assert read_report(appdir / f"r{i}.txt")["argc"] == "1"


def test_an_archive_another_process_holds_for_a_moment_is_waited_for(wine, appdir):
    # Every Wine process is elevated, so each start compares the extracted
    # bytes and holds the file against change. Another launcher of the app
    # moving its own copy over the name holds the file writable for a moment:
    # that is waited out, never reported as a file that cannot be written.
    exe = probe_with(wine, appdir, [PROBE], AllowMultipleInstances="1")
    target = extraction_dir(wine, exe)
    assert wine.run(wine.winpath(exe)).code == 0
    ready = appdir / "held"
    holder = wine.spawn([str(OUT / "tools" / "uidriver.exe"), "open", wine.winpath(target / "probe.jar"), "1500",
                          wine.winpath(ready)])
    wine.wait_for_file(ready)
    result = wine.run(wine.winpath(exe))
    assert holder.wait(timeout=30) == 0
    assert result.code == 0, result.stderr
    assert (target / "probe.jar").read_bytes() == PROBE.read_bytes()


def test_exit_code_and_cleanup_after_system_exit(wine, appdir):
    exe = probe_with(wine, appdir, [PROBE], AppOptions="exit=3", RemoveTempFiles="1")
    target = extraction_dir(wine, exe)
    shutil.rmtree(target, ignore_errors=True)  # the probe's folder is shared by the tests
    assert wine.run(wine.winpath(exe)).code == 3
    wait_until(lambda: not target.exists(), 30, "the cleanup child, which runs after us, removes the target")

    kept = appdir / "kept"
    kept.mkdir()
    exe = probe_with(wine, kept, [PROBE], AppOptions="exit=4", RemoveTempFiles="0")
    assert wine.run(wine.winpath(exe)).code == 4
    time.sleep(2)
    assert (extraction_dir(wine, exe) / "probe.jar").exists()


def test_cleanup_child_waits_for_a_live_parent_and_keeps_foreign_files(wine, appdir):
    exe = probe_with(wine, appdir, [PROBE], AllowMultipleInstances="1",
                     AppOptions=f"touch={wine.winpath(appdir)}\\started sleep=5000")
    target = extraction_dir(wine, exe)
    shutil.rmtree(target, ignore_errors=True)
    parent = wine.start(wine.winpath(exe))
    wine.wait_for_file(appdir / "started")
    pid = wine.call([str(OUT / "tools" / "uidriver.exe"), "priority", exe.name]).stdout.decode()
    pid = int(pid.split('"pid":')[1].split(",")[0])
    began = time.time()
    assert wine.run(f"{wine.winpath(exe)} -vxremovetemporaryjarfiles {pid}").code == 0
    waited = time.time() - began
    assert wine.finish(parent).code == 0
    assert not target.exists()
    assert waited > 1.5  # it waited for the parent (at most 5 s)

    # A dead process id, or a word that is no number: deletion at once.
    for word in ("999999", "abc"):
        assert wine.run(wine.winpath(exe)).code == 0  # extracts again
        (target / "foreign.txt").write_text("not ours")
        began = time.time()
        assert wine.run(f"{wine.winpath(exe)} -vxremovetemporaryjarfiles {word}").code == 0
        assert time.time() - began < 4.5
        assert not (target / "probe.jar").exists()
        assert (target / "foreign.txt").exists()  # someone else's file stays, and so does the folder
        shutil.rmtree(target)


@pytest.mark.parametrize("plant,reason", [
    ("writable", "other users may change what is in it."),
    ("file", "it is not a plain folder (a file, a link or a junction has its name)."),
])
def test_an_extraction_folder_someone_else_prepared_is_never_used(wine, appdir, plant, reason):
    """A folder that others may write to (here: open to everyone), or a file
    in its place, is refused before anything in it is trusted: a planted
    archive with the right size and time never reaches the class path."""
    exe = probe_with(wine, appdir, [PROBE])
    target = extraction_dir(wine, exe)
    shutil.rmtree(target, ignore_errors=True)
    if target.is_file():
        target.unlink()
    if plant == "writable":
        target.mkdir(parents=True)
        planted = target / "probe.jar"
        shutil.copy(PROBE, planted)
        planted.write_bytes(b"P" * PROBE.stat().st_size)  # same size and time: the old test took it
        os.utime(planted, (PROBE.stat().st_mtime, PROBE.stat().st_mtime))
        target.chmod(0o777)
    else:
        target.parent.mkdir(parents=True, exist_ok=True)
        target.write_bytes(b"planted")
    process = wine.start(wine.winpath(exe))
    box = wine.dismiss(exe.name)
    assert message_text(box) == f"Error accessing file/directory: {wine.winpath(target)}\n\nReason: {reason}"
    wine.dismiss(exe.name)  # the launch goes on without the archives: no class
    assert wine.finish(process).code == -1
    assert not (appdir / "report.txt").exists()
    if plant == "writable":
        assert (target / "probe.jar").read_bytes() == b"P" * PROBE.stat().st_size
        shutil.rmtree(target)
    else:
        assert target.read_bytes() == b"planted"
        target.unlink()


def test_a_new_extraction_folder_is_the_users_alone_and_a_link_is_replaced(wine, appdir):
    """What the launcher creates lets nobody else in, and an archive name
    that is a second name of another file is written as a file of its own,
    leaving the other file as it was."""
    exe = probe_with(wine, appdir, [PROBE])
    target = extraction_dir(wine, exe)
    shutil.rmtree(target, ignore_errors=True)
    assert wine.run(wine.winpath(exe)).code == 0
    assert target.stat().st_mode & 0o007 == 0  # Wine keeps the DACL as the mode: nothing for others

    other = appdir / "other.jar"
    shutil.copy(PROBE, other)
    os.utime(other, (PROBE.stat().st_mtime, PROBE.stat().st_mtime))
    (target / "probe.jar").unlink()
    os.link(other, target / "probe.jar")
    assert wine.run(wine.winpath(exe)).code == 0
    assert (target / "probe.jar").stat().st_nlink == 1
    assert other.stat().st_nlink == 1 and other.read_bytes() == PROBE.read_bytes()


def test_new_content_of_the_same_size_and_time_is_run(wine, appdir, monkeypatch):
    """A reproducible build fixes every time: two releases whose jar differs
    by one byte inside, with the same names, sizes and times, must still run
    their own code."""
    import zipfile
    monkeypatch.setenv("SOURCE_DATE_EPOCH", "1600000000")
    answer = appdir / "answer.txt"
    seen = []
    for version in (b"1", b"2"):
        jar = appdir / "data.jar"
        with zipfile.ZipFile(jar, "w", zipfile.ZIP_STORED) as z:
            z.writestr(zipfile.ZipInfo("value.txt", (2020, 1, 1, 0, 0, 0)), b"version " + version)
        os.utime(jar, (1_600_000_000, 1_600_000_000))
        exe = probe_with(wine, appdir, [PROBE, "data.jar"], JvmOptions="",
                         AppOptions=f"resource=value.txt,{wine.winpath(answer)}", RemoveTempFiles="0")
        assert wine.run(wine.winpath(exe)).code == 0
        seen.append(answer.read_bytes())
    assert seen == [b"version 1", b"version 2"]


def test_the_cleanup_child_leaves_a_folder_another_launch_still_uses(wine, appdir):
    """A launch that starts while an earlier one ends finds the archives up
    to date; the earlier one's cleanup child must not delete the jar its JVM
    opens only later, on first use."""
    import zipfile
    with zipfile.ZipFile(appdir / "data.jar", "w") as z:
        z.writestr("value.txt", b"still here")
    exe = probe_with(wine, appdir, [PROBE, "data.jar"], JvmOptions="", AllowMultipleInstances="1",
                     RemoveTempFiles="1")
    target = extraction_dir(wine, exe)
    shutil.rmtree(target, ignore_errors=True)
    started, answer = appdir / "started", appdir / "answer.txt"
    later = wine.start(f"{wine.winpath(exe)} touch={wine.winpath(started)} sleep=8000 "
                       f"resource=value.txt,{wine.winpath(answer)} exit=0")
    wine.wait_for_file(started)
    # Held: nobody can move it away (and put a junction in its place).
    wine.run(f"cmd /c move {wine.winpath(target)} {wine.winpath(target)}.moved")
    assert target.is_dir() and not target.with_name(target.name + ".moved").exists()
    assert wine.run(f"{wine.winpath(exe)} exit=0").code == 0  # ends first; its cleanup child starts
    assert wine.finish(later).code == 0
    assert answer.read_bytes() == b"still here"
    # Once nobody uses the folder, the last launch's child removes it.
    wait_until(lambda: not target.exists(), 30, "the last launch's child removes the folder")


def test_a_percent_sign_in_the_temporary_folder_stays_in_the_class_path(wine, appdir):
    """Variables are expanded in the configured options and class path, not
    in the paths the launcher found: a profile folder named with '%' keeps
    it."""
    temp = appdir / "te%VXNOSUCH%mp"  # unset: cmd leaves it, the old expansion dropped it
    temp.mkdir()
    exe = probe_with(wine, appdir, [PROBE], ClassPath="%OS%.jar",
                     JvmOptions=f"-Dprobe.report={wine.winpath(appdir)}\\report.txt -Dprobe.value=%OS%")
    windows_temp = wine.winpath(temp)
    # Wine sets TEMP and TMP from its registry: they are set in Windows.
    assert wine.run(f'cmd /c "set TEMP={windows_temp}&& set TMP={windows_temp}&& {wine.winpath(exe)}"').code == 0
    report = read_report(appdir / "report.txt")
    assert report["probe.value"] == "Windows_NT"
    entries = report["java.class.path"].split(";")
    assert entries[0] == "Windows_NT.jar"
    assert entries[1].startswith(windows_temp + "\\") and entries[1].endswith("\\probe.jar")
