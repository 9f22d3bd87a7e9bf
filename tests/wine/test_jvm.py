"""The first complete launch on the real Windows runtime: arguments and
properties reaching main, class-path widening, stream routing, exit codes,
and the fatal reports with their details."""
import re
import shutil
import time

import pytest

from harness import JVM, JVM25, PROBE, details_text, launcher, message_text, read_report, shell

# What a release can change (creation and options, the hooks, capture and
# the report) runs on Java 21 and on Java 25.
RUNTIMES = {"21": JVM, "25": JVM25}
both_releases = pytest.mark.parametrize("version", ["21", "25"])


@both_releases
def test_arguments_and_properties_reach_main(wine, appdir, version):
    exe = launcher(wine, appdir, AppOptions='one "two words"', JvmPath=RUNTIMES[version])
    assert wine.run(f'{wine.winpath(exe)} first "second arg" third').code == 0
    report = read_report(appdir / "report.txt")
    assert [report["arg0"], report["arg1"], report["arg2"]] == ["first", "second arg", "third"]
    assert report["user.dir"] == wine.winpath(appdir)
    assert report["veltrix.exe.path"] == wine.winpath(exe)
    assert report["veltrix.csidl.appdata"].endswith("\\AppData\\Roaming")
    assert report["veltrix.csidl.local.appdata"].endswith("\\AppData\\Local")

    assert wine.run(wine.winpath(exe)).code == 0
    report = read_report(appdir / "report.txt")
    assert (report["argc"], report["arg0"], report["arg1"]) == ("2", "one", "two words")

    empty = appdir / "empty"
    empty.mkdir()
    exe = launcher(wine, empty, AppOptions="", JvmPath=RUNTIMES[version])
    assert wine.run(wine.winpath(exe)).code == 0
    assert read_report(empty / "report.txt")["argc"] == "0"  # an empty array, not null


def test_text_outside_ascii_reaches_java_intact(wine, appdir):
    folder = appdir / "Übung Straße"
    folder.mkdir()
    exe = launcher(wine, folder, WorkingDirectory=".")
    assert wine.run(f'"{wine.winpath(exe)}" Grüße café').code == 0
    report = read_report(folder / "report.txt")
    assert (report["arg0"], report["arg1"]) == ("Grüße", "café")
    assert report["user.dir"].endswith("\\Übung Straße")
    assert report["veltrix.exe.path"].endswith("\\Übung Straße\\App.exe")


def test_directories_on_the_class_path_are_widened(wine, appdir):
    lib = appdir / "lib"
    (lib / "sub").mkdir(parents=True)
    (lib / "z.jar").mkdir()  # a directory named like an archive is searched, not taken
    for path in ("a.jar", "sub/b.zip", "z.jar/c.JAR", "notes.txt"):
        (lib / path).write_bytes(b"PK\x05\x06" + b"\0" * 18)
    exe = launcher(wine, appdir, ClassPath="lib/;%APPDATA%\\none")
    assert wine.run(wine.winpath(exe)).code == 0
    entries = read_report(appdir / "report.txt")["java.class.path"].split(";")
    assert entries[0] == "lib/"
    assert sorted(entries[1:4]) == ["lib\\a.jar", "lib\\sub\\b.zip", "lib\\z.jar\\c.JAR"]
    assert entries[4].endswith("\\AppData\\Roaming\\none")  # expanded, never widened
    assert entries[5].endswith("\\probe.jar")


def application_lines(path):
    """A stream file's lines without the runtime's own warnings (Wine gives
    every start some), which reach the error file as java.exe prints them."""
    return [line for line in path.read_text().splitlines() if " VM warning: " not in line]


def test_streams_in_mode_one_share_one_file(wine, appdir):
    exe = launcher(wine, appdir, StdoutMode="1", StderrMode="1", StdoutFile="both.log", StderrFile="both.log",
                   AppOptions="out=first err=second out=third")
    (appdir / "both.log").write_text("old contents\n")
    assert wine.run(wine.winpath(exe)).code == 0
    assert application_lines(appdir / "both.log") == ["first", "second", "third"]

    exe = launcher(wine, appdir, name="Two.exe", StdoutMode="1", StderrMode="1", StdoutFile="out.log",
                   StderrFile="err.log", AppOptions="out=to-out err=to-err")
    assert wine.run(wine.winpath(exe)).code == 0
    assert (appdir / "out.log").read_text().strip() == "to-out"
    assert application_lines(appdir / "err.log") == ["to-err"]


@both_releases
def test_exception_in_main_shows_the_dialog_with_captured_output(wine, appdir, version):
    exe = launcher(wine, appdir, StdoutMode="2", StderrMode="2", AppOptions="out=before-the-failure throw",
                   JvmPath=RUNTIMES[version])
    process = wine.start(wine.winpath(exe))
    dialog = wine.windows(exe.name, wait=30000, cls="#32770", settle=500)[0]
    assert dialog["title"] == "Error"
    details = details_text(dialog)
    assert message_text(dialog) == "Error invoking method: main(java/lang/String[])"
    assert "before-the-failure\r\n" in details
    assert "java.lang.IllegalStateException: probe failure on request" in details
    assert "\tat vxtest.Probe.main" in details
    assert "\n" not in details.replace("\r\n", "")  # every line ends in CR LF
    message = [c for c in dialog["children"] if c["id"] == 1001][0]
    assert not message["visible"]  # its place is painted, the control itself is hidden
    buttons = [c for c in dialog["children"] if c["class"] == "Button"]
    assert [b["text"] for b in buttons] == ["OK"]
    wine.windows(exe.name, wait=1000, cls="#32770", press=1)
    assert wine.finish(process).code == -1


def test_the_report_appears_while_a_thread_keeps_printing(wine, appdir):
    """A Java thread that never stops writing cannot hold the report back:
    the capture stops reading after a bounded drain and the dialog comes."""
    exe = launcher(wine, appdir, StdoutMode="2", StderrMode="2", AppOptions="chatter throw")
    process = wine.start(wine.winpath(exe))
    dialog = wine.windows(exe.name, wait=40000, cls="#32770", settle=300)[0]
    assert message_text(dialog) == "Error invoking method: main(java/lang/String[])"
    assert "chatter chatter" in details_text(dialog)
    wine.windows(exe.name, wait=1000, cls="#32770", press=1)
    assert wine.finish(process, timeout=30).code == -1


@pytest.mark.parametrize("how", ["escape", "close"])
def test_error_dialog_ends_with_escape_and_the_close_box(wine, appdir, how):
    exe = launcher(wine, appdir, StderrMode="2", AppOptions="throw")
    process = wine.start(wine.winpath(exe))
    assert wine.windows(exe.name, wait=30000, cls="#32770", settle=300)
    wine.windows(exe.name, wait=1000, cls="#32770", escape=(how == "escape"), close=(how == "close"))
    assert wine.finish(process, timeout=30).code == -1


def test_runtime_diagnostics_alone_fill_the_details(wine, appdir):
    """With both streams left alone, what the runtime prints through its
    diagnostics hook (here the start of its exception report) is captured."""
    exe = launcher(wine, appdir, AppOptions="throw")
    process = wine.start(wine.winpath(exe))
    dialog = wine.dismiss(exe.name)
    assert message_text(dialog) == "Error invoking method: main(java/lang/String[])"
    assert 'Exception in thread "main"' in details_text(dialog)
    assert wine.finish(process).code == -1


def test_missing_main_class_is_named_in_its_internal_form(wine, appdir):
    # With a ClassPath the packer only warns that no archive holds the class.
    exe = launcher(wine, appdir, MainClass="vxtest.pkg.Nope", ClassPath="lib")
    process = wine.start(wine.winpath(exe))
    box = wine.dismiss(exe.name)
    assert message_text(box) == "Error locating class: vxtest/pkg/Nope"
    assert wine.finish(process).code == -1


@both_releases
def test_unrecognised_option_names_the_runtime_and_its_complaint(wine, appdir, version):
    """The hooks come before the configured options, so the runtime's own
    complaint about a bad option reaches the report's details."""
    exe = launcher(wine, appdir, JvmOptions="-Xbogus-option", JvmPath=RUNTIMES[version])
    process = wine.start(wine.winpath(exe))
    dialog = wine.windows(exe.name, wait=30000, cls="#32770", settle=500)[0]
    assert message_text(dialog) == f"Unable to create JVM instance using {RUNTIMES[version]}"
    assert "Unrecognized option: -Xbogus-option" in details_text(dialog)
    wine.windows(exe.name, wait=1000, cls="#32770", press=1)
    assert wine.finish(process).code == -1


@both_releases
def test_a_crash_of_the_running_jvm_is_not_called_a_failed_creation(wine, appdir, version):
    """The runtime's abort after creation succeeded (a fatal error in a
    running application) says it ended; during creation the old text stays
    (test_unrecognised_option_names_the_runtime_and_its_complaint)."""
    exe = launcher(wine, appdir, AppOptions="out=running crash", StdoutMode="2", JvmOptions="-XX:-CreateCoredumpOnCrash",
                   JvmPath=RUNTIMES[version])
    process = wine.start(wine.winpath(exe))
    dialog = wine.windows(exe.name, wait=60000, cls="#32770", settle=500)[0]
    assert message_text(dialog) == f"The Java runtime ({RUNTIMES[version]}) ended abnormally."
    assert "running" in details_text(dialog)
    wine.windows(exe.name, wait=1000, cls="#32770", press=1)
    assert wine.finish(process).code != 0


def test_a_log_file_the_runtime_opens_gets_its_lines(wine, appdir):
    """The runtime gives the diagnostics hook the lines for its own log files
    too; they belong in the file, not in the report buffer."""
    exe = launcher(wine, appdir, JvmOptions=f'"-Dprobe.report={wine.winpath(appdir)}\\report.txt" -Xlog:gc*:file=gc.log')
    assert wine.run(wine.winpath(exe)).code == 0
    lines = (appdir / "gc.log").read_text(errors="replace").splitlines()
    assert len(lines) >= 5 and any("Using " in line for line in lines), lines


def test_missing_output_folder_is_reported(wine, appdir):
    exe = launcher(wine, appdir, StdoutMode="1", StdoutFile="no\\such\\dir\\out.log", AppOptions="out=x")
    process = wine.start(wine.winpath(exe))
    box = wine.dismiss(exe.name)
    assert message_text(box) == "Error instantiating object: java/io/FileOutputStream"
    assert wine.finish(process).code == -1


def test_gui_application_keeps_the_process_alive(wine, appdir):
    exe = launcher(wine, appdir, AppOptions="window=4000")
    began = time.time()
    process = wine.start(wine.winpath(exe))
    window = wine.windows(exe.name, wait=30000, cls="SunAwtFrame")
    assert window and window[0]["title"] == "Probe Window"
    assert wine.finish(process, timeout=60).code == 0
    assert time.time() - began >= 4


def test_a_runtime_warning_is_one_whole_line_before_the_exception(wine, appdir):
    """The runtime writes a warning's first words through its diagnostics
    hook and the rest through its C library's standard error: both reach the
    details in order, each warning one whole line, as java.exe prints it."""
    shutil.copy(PROBE, appdir / "probe.jar")
    java = JVM.replace("server\\jvm.dll", "java.exe")
    baseline = wine.run(f"{java} -Xverify:none -cp {wine.winpath(appdir)}\\probe.jar vxtest.Probe throw")
    expected = [line for line in baseline.stderr.splitlines() if "-Xverify:none" in line]
    assert len(expected) == 1 and expected[0].startswith("OpenJDK 64-Bit Server VM warning: ")

    exe = launcher(wine, appdir, StdoutMode="2", StderrMode="2", AppOptions="throw",
                   JvmOptions=f'"-Dprobe.report={wine.winpath(appdir)}\\report.txt" -Xverify:none')
    process = wine.start(wine.winpath(exe))
    dialog = wine.windows(exe.name, wait=30000, cls="#32770", settle=500)[0]
    lines = details_text(dialog).split("\r\n")
    wine.windows(exe.name, wait=1000, cls="#32770", press=1)
    assert wine.finish(process).code == -1
    assert expected[0] in lines
    thrown = 'Exception in thread "main" java.lang.IllegalStateException: probe failure on request'
    assert thrown in lines and lines.index(expected[0]) < lines.index(thrown)
    # Every runtime warning (Wine adds some of its own) is a line of its own.
    assert all(line.count("VM warning: ") <= 1 and not line.endswith("VM warning: ") for line in lines)


def test_a_runtime_warning_reaches_the_stderr_file_whole(wine, appdir):
    exe = launcher(wine, appdir, StderrMode="1", StderrFile="err.log", AppOptions="err=after-the-warning",
                   JvmOptions=f'"-Dprobe.report={wine.winpath(appdir)}\\report.txt" -Xverify:none')
    assert wine.run(wine.winpath(exe)).code == 0
    lines = (appdir / "err.log").read_text().splitlines()
    warning = [line for line in lines if "-Xverify:none" in line]
    assert warning == ["OpenJDK 64-Bit Server VM warning: Options -Xverify:none and -noverify were deprecated in "
                       "JDK 13 and will likely be removed in a future release."]
    assert lines.index(warning[0]) < lines.index("after-the-warning")


def stream_lines(files, stream):
    """The numbered lines of one stream ("out" or "err") in the files read
    in order, as (number, line)."""
    found = []
    for path in files:
        for line in path.read_text().splitlines():
            if line.startswith(stream + " "):
                found.append((int(line.split()[1]), line))
    return found


def rolled_files(folder, name):
    """The rolled files of `name`, oldest first, by <file>.<yyyyMMdd>.<n>."""
    pattern = re.compile(re.escape(name) + r"\.(\d{8})\.(\d+)$")
    rolled = [(m.group(1), int(m.group(2)), path) for path in folder.iterdir() if (m := pattern.match(path.name))]
    return [path for _, _, path in sorted(rolled)]


@pytest.mark.parametrize("console,files,keep,ending", [
    # Both streams in one file, one rotator; every file kept.
    (False, ("app.log", "app.log"), 20, ""),
    # Each stream its own file through the console stub; only the newest
    # rolled file kept, and System.exit must not lose the last lines.
    (True, ("out.log", "err.log"), 1, " exit=3"),
])
def test_mode_one_files_roll_at_the_limit_with_every_line_whole_once(wine, appdir, console, files, keep, ending):
    limit = 4096
    count = 400  # about 13 KiB a stream: three times the limit
    exe = launcher(wine, appdir, console=console, StdoutMode="1", StderrMode="1", StdoutFile=files[0],
                   StderrFile=files[1], LogMaxSize="4K", LogKeep=str(keep), AppOptions=f"lines={count}{ending}")
    (appdir / files[0]).write_text("out -1 from an earlier run\n")
    code = shell(wine, exe, [])[0] if console else wine.run(wine.winpath(exe)).code
    assert code == (3 if ending else 0)
    today = time.strftime("%Y%m%d")
    for name in sorted(set(files)):
        rolled = rolled_files(appdir, name)
        stream_files = rolled + [appdir / name]
        for path in stream_files:
            size = path.stat().st_size
            assert 0 < size <= limit, (path.name, size)
            assert path.read_bytes().endswith(b"\n"), path.name  # no line split at a roll
        assert all(today in path.name for path in rolled)
        for stream in ("out", "err"):
            if files[0] != files[1] and name != files[0 if stream == "out" else 1]:
                continue
            numbers = [number for number, _ in stream_lines(stream_files, stream)]
            if keep >= 20:
                # Appended to the earlier run's file; then every line once, in order.
                assert numbers == ([-1] if stream == "out" else []) + list(range(count)), stream
            else:
                assert len(rolled) == keep
                # The newest lines survive, ending with the last one written.
                assert numbers == list(range(count - len(numbers), count)) and len(numbers) > 20, stream
