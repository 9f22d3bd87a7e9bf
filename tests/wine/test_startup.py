"""Start-up as a user meets it: single instance, the cleanup switch, the
executable's own directory, the working directory with its error report,
process priority and the INI override."""
import shutil

import pytest

from harness import JVM, OUT, PROBE, RUNTIME, launcher, message_text, read_report

RUNTIME_BIN_JAVA = JVM.replace("server\\jvm.dll", "java.exe")



def test_second_instance_is_refused_and_multiple_instances_run(wine, appdir):
    started = f"{wine.winpath(appdir)}\\started"
    exe = launcher(wine, appdir, AppOptions=f"touch={started} sleep=6000")
    first = wine.start(wine.winpath(exe))
    wine.wait_for_file(appdir / "started")
    (appdir / "report.txt").unlink()
    second = wine.start(wine.winpath(exe) + " extra")
    box = wine.dismiss(exe.name)
    assert box["title"] == "Error"
    assert message_text(box) == "An instance of this program is already running."
    assert wine.finish(second).code == 0
    assert not (appdir / "report.txt").exists()  # the second instance never ran the application
    assert wine.finish(first).code == 0

    multi = appdir / "multi"
    multi.mkdir()
    exe = launcher(wine, multi, AllowMultipleInstances="1", AppOptions=f"touch={wine.winpath(multi)}\\started sleep=4000")
    first = wine.start(wine.winpath(exe))
    wine.wait_for_file(multi / "started")
    (multi / "report.txt").unlink()
    second = wine.start(wine.winpath(exe) + " second")
    assert wine.finish(second).code == 0
    assert read_report(multi / "report.txt")["arg0"] == "second"
    assert wine.finish(first).code == 0


@pytest.mark.parametrize("words,cleanup", [
    ("-vxremovetemporaryjarfiles 1234", True),
    ("-vxremovetemporaryjarfiles", False),
    ("-VXREMOVETEMPORARYJARFILES 1234", False),
    ("-vxremovetemporaryjarfiles 1234 more", False),
])
def test_cleanup_switch_is_recognised_only_exactly(wine, appdir, words, cleanup):
    exe = launcher(wine, appdir)
    result = wine.run(f"{wine.winpath(exe)} {words}")
    assert result.code == 0
    if cleanup:
        assert not (appdir / "report.txt").exists()
    else:
        report = read_report(appdir / "report.txt")
        assert [report[f"arg{i}"] for i in range(int(report["argc"]))] == words.split()


def test_executable_in_the_root_of_drive_c_starts(wine, appdir):
    exe = launcher(wine, appdir, JvmOptions=f"-Dprobe.report={wine.winpath(appdir)}\\report.txt")
    root_exe = wine.drive_c / f"{appdir.name[:20]}.exe"
    shutil.copy(exe, root_exe)
    try:
        result = wine.run(f"C:\\{root_exe.name} hello")
        assert result.code == 0
        report = read_report(appdir / "report.txt")
        assert report["veltrix.exe.path"] == f"C:\\{root_exe.name}"
        assert report["arg0"] == "hello"
    finally:
        root_exe.unlink()


def test_executable_in_a_drive_root_reads_nothing_from_the_start_folder(wine, appdir):
    """Started from another folder, a launcher in C:\\ looks for its runtime
    and INI file in C:\\, not in the folder it was started from."""
    planted = appdir / "jre" / "bin" / "server"
    planted.mkdir(parents=True)
    shutil.copy(OUT / "tools" / "fakejvm.dll", planted / "jvm.dll")
    (appdir / "app.ini").write_text("[Application Configuration]\nJvmOptions=-Dprobe.value=planted\n")
    exe = launcher(wine, appdir, JvmPath="jre\\bin\\server\\jvm.dll", JvmSearchOrder="0", IniFile="app.ini")
    root_exe = wine.drive_c / f"{appdir.name[:20]}.exe"
    shutil.copy(exe, root_exe)
    try:
        process = wine.start(f"C:\\{root_exe.name}", cwd=wine.winpath(appdir))
        box = wine.dismiss(root_exe.name)
        assert message_text(box) == "Unable to locate suitable Java Runtime Environment on this machine."
        assert wine.finish(process).code == -1
    finally:
        root_exe.unlink()


def test_working_directory_failure_shows_the_reason(wine, appdir):
    missing = "C:\\no%such%dir\\%s%d"
    exe = launcher(wine, appdir, WorkingDirectory=missing)
    process = wine.start(wine.winpath(exe))
    box = wine.dismiss(exe.name)
    text = message_text(box)
    assert box["title"] == "Error"
    message, _, reason = text.partition("\n\nReason: ")
    assert message == f"Error accessing file/directory: {missing}"  # shown unchanged, % and all
    assert reason.strip(), text  # the system's own text for the failure
    assert wine.finish(process).code == -1


# Started from "from"; the runtime is found relative to the executable's
# folder in every row (JvmPath is relative), main runs where the row says.
@pytest.mark.parametrize("chdir_before,restore,working,main_in", [
    ("0", "1", "", "from"),         # back to the start folder before main
    ("0", "0", "", "exe"),          # stays in the executable's folder
    ("1", "1", "", "exe"),          # no effect once the JVM came after the switch
    ("0", "1", "work", "from"),     # the start folder wins over WorkingDirectory
    ("0", "0", "work", "work"),
])
def test_restore_start_directory(wine, appdir, chdir_before, restore, working, main_in):
    (appdir / "from").mkdir()
    (appdir / "work").mkdir()
    runtime = appdir / "jre"
    runtime.symlink_to(RUNTIME, target_is_directory=True)
    keys = {"JvmPath": "jre\\bin\\server\\jvm.dll", "JvmSearchOrder": "0", "ChdirBeforeJvm": chdir_before,
            "RestoreStartDirectory": restore}
    if working:
        keys["WorkingDirectory"] = wine.winpath(appdir / working)
    exe = launcher(wine, appdir, **keys)
    assert wine.run(wine.winpath(exe), cwd=wine.winpath(appdir / "from")).code == 0
    expected = {"from": appdir / "from", "exe": appdir, "work": appdir / "work"}[main_in]
    assert read_report(appdir / "report.txt")["user.dir"] == wine.winpath(expected)


# The row that leaves the priority alone (-1, the one value the packer takes
# for it) starts below normal (16384), so that it fails if the launcher sets
# any class at all.
@pytest.mark.parametrize("index,start,expected", [("1", None, 128), ("5", None, 64), ("2", None, 32768),
                                                  ("3", 16384, 32), ("4", None, 16384), ("-1", 16384, 16384)])
def test_priority_class_is_applied(wine, appdir, index, start, expected):
    started = f"{wine.winpath(appdir)}\\started"
    exe = launcher(wine, appdir, PriorityClass=index, AppOptions=f"touch={started} sleep=3000")
    process = wine.start(wine.winpath(exe), priority=start)
    wine.wait_for_file(appdir / "started")
    assert wine.priority(exe.name) == [expected]
    assert wine.finish(process).code == 0


def test_ini_file_overrides_only_non_empty_values(wine, appdir):
    table_options = f"-Dprobe.report={wine.winpath(appdir)}\\report.txt -Dprobe.value=table"
    exe = launcher(wine, appdir, IniFile="app settings.ini", JvmOptions=table_options, AppOptions="from-table")
    ini = appdir / "app settings.ini"
    ini.write_text("[Application Configuration]\r\n"
                   f"JvmOptions=-Dprobe.report={wine.winpath(appdir)}\\report.txt -Dprobe.value=ini\r\n")
    assert wine.run(wine.winpath(exe), cwd="C:\\").code == 0
    report = read_report(appdir / "report.txt")
    assert report["probe.value"] == "ini"
    assert report["arg0"] == "from-table"  # no AppOptions key: the table's value stays

    ini.write_text("[Application Configuration]\r\nJvmOptions=\r\nAppOptions=from-ini two\r\n")
    assert wine.run(wine.winpath(exe)).code == 0
    report = read_report(appdir / "report.txt")
    assert report["probe.value"] == "table"
    assert (report["arg0"], report["arg1"]) == ("from-ini", "two")

    ini.unlink()
    assert wine.run(wine.winpath(exe)).code == 0
    assert read_report(appdir / "report.txt")["probe.value"] == "table"

    # A value longer than 1,023 characters is read whole, not cut.
    long_value = "v" * 3000 + "-end"
    ini.write_text("[Application Configuration]\r\n"
                   f"JvmOptions=-Dprobe.report={wine.winpath(appdir)}\\report.txt -Dprobe.value={long_value}\r\n")
    assert wine.run(wine.winpath(exe)).code == 0
    assert read_report(appdir / "report.txt")["probe.value"] == long_value


def test_an_ini_file_or_class_path_folder_others_could_change_is_not_used(wine, appdir):
    """Wine keeps a file's DACL as its mode: one open to everyone lets
    everyone write, which is what the launcher reads. The same INI file and
    folder, left to their owner, are used."""
    (appdir / "lib").mkdir()
    shutil.copy(PROBE, appdir / "lib" / "probe.jar")
    report = f"{wine.winpath(appdir)}\\report.txt"
    exe = launcher(wine, appdir, archives=[], ClassPath="lib", IniFile="app.ini",
                   JvmOptions=f"-Dprobe.report={report} -Dprobe.value=table")
    ini = appdir / "app.ini"
    ini.write_text(f"[Application Configuration]\r\nJvmOptions=-Dprobe.report={report} -Dprobe.value=ini\r\n")
    assert wine.run(wine.winpath(exe)).code == 0
    assert read_report(appdir / "report.txt")["probe.value"] == "ini"

    ini.chmod(0o666)
    assert wine.run(wine.winpath(exe)).code == 0
    assert read_report(appdir / "report.txt")["probe.value"] == "table"

    (appdir / "report.txt").unlink()
    (appdir / "lib").chmod(0o777)
    process = wine.start(wine.winpath(exe))
    wine.dismiss(exe.name)  # no class path: the main class is not found
    assert wine.finish(process).code == -1
    assert not (appdir / "report.txt").exists()


def test_the_runtimes_own_libraries_come_from_the_runtime(wine, appdir):
    """The runtime's C runtime libraries are loaded from its own bin folder:
    files of the same names beside the launcher are never loaded in their
    place (they were, and the runtime failed to load)."""
    for name in ("vcruntime140.dll", "msvcp140.dll"):
        (appdir / name).write_bytes(b"MZ planted, not a library")
    exe = launcher(wine, appdir)
    assert wine.run(wine.winpath(exe)).code == 0
    assert read_report(appdir / "report.txt")["argc"] == "0"


# What a user types after the program's name; java.exe is the reference.
@pytest.mark.parametrize("tail", [
    r'"a \"quoted\" word"',
    r'"c:\dir\\"',
    r'c:\dir\ \\server\share',
    r'"" x ""',
    r'"a""b" "c"""',
    r'a"b c"d',
    r'\"x\" \\"y z\\"',
    r'"{\"k\": [1, 2]}"',
    r'-e "throw new RuntimeException(\"boom\")"',
])
def test_arguments_are_split_as_java_exe_splits_them(wine, appdir, tail):
    shutil.copy(PROBE, appdir / "probe.jar")
    java = str(RUNTIME_BIN_JAVA)
    expected_report = appdir / "java.txt"
    assert wine.run(f"{java} -Dprobe.report={wine.winpath(expected_report)} -cp {wine.winpath(appdir)}\\probe.jar "
                    f"vxtest.Probe {tail}").code == 0
    exe = launcher(wine, appdir)
    assert wine.run(f"{wine.winpath(exe)} {tail}").code == 0
    expected, got = read_report(expected_report), read_report(appdir / "report.txt")
    words = lambda report: [report[f"arg{i}"] for i in range(int(report["argc"]))]
    assert words(got) == words(expected)
