"""The launcher as a Windows service under Wine's service control manager:
installation and removal, the service run with its status reports, the ways
a service stops, and every report as an event on Wine's eventlog channel."""
import hashlib
import os
import re
import shutil
import subprocess
import time
import zlib

import pytest

from harness import (BOOT_PORT, JVM, JVM25, OUT, PROBE, RUNTIME, WINE, WINESERVER, extraction_folder_name, http_get,
                      message_text, pack, png, read_report, shell, wait_until)


class Services:
    """A Wine session whose service processes write their event-log reports
    to one file (Wine prints them on its eventlog debug channel)."""

    def __init__(self, wine, log):
        self.wine, self.log = wine, log

    def events(self, since=0):
        """(type, id, text) of each report written after byte `since`."""
        data = self.log.read_bytes()[since:].decode("utf-8", "replace")
        found, pending = [], {}
        for line in data.splitlines():
            m = re.match(r"(\w+):advapi:ReportEventW \(\w+,0x(\w+),0x\w+,0x(\w+),", line.split(":", 1)[1] if ":" in line else "")
            pid = line.split(":", 1)[0]
            if m:
                pending[pid] = (int(m.group(2), 16), int(m.group(3), 16))
                continue
            # Wine cuts a long text short with "...
            m = re.match(r"\w+:(trace|err):eventlog:ReportEventW L\"(.*)\"(?:\.\.\.)?$", line)
            if m and pid in pending:
                kind, event_id = pending.pop(pid)
                found.append((kind, event_id, m.group(2).encode().decode("unicode_escape")))
        return found

    def mark(self):
        return self.log.stat().st_size

    def wait_for_event(self, since, text, timeout=60):
        found = lambda: next((event for event in self.events(since) if text in event[2]), None)
        try:
            return wait_until(found, timeout, f"an event {text!r}", every=0.2)
        except AssertionError as missing:
            raise AssertionError(f"{missing}; saw {self.events(since)}") from None

    def net(self, *args):
        return self.wine.call(["net"] + list(args), timeout=120)

    def query(self, name):
        out = self.wine.call(["sc", "query", name]).stdout.decode("cp1252", "replace")
        fields = dict(re.findall(r"(STATE|WIN32_EXIT_CODE|SERVICE_EXIT_CODE)\s+:\s+(\d+)", out))
        return {k: int(v) for k, v in fields.items()}

    def wait_for_state(self, name, state, timeout=60):
        reached = lambda: (lambda status: status if status.get("STATE") == state else None)(self.query(name))
        try:
            return wait_until(reached, timeout, f"{name} reaches state {state}", every=0.2)
        except AssertionError as missing:
            raise AssertionError(f"{missing}: {self.query(name)}") from None

    def install_and_start(self, exe, name):
        """Installs the launcher's service and starts it; gives the event-log
        mark from before the start."""
        self.command(exe, "-install")
        since = self.mark()
        self.net("start", name)
        return since

    def command(self, exe, word, code=0):
        """Runs the launcher with one switch; gives the box it shows."""
        process = self.wine.start(f"{self.wine.winpath(exe)} {word}")
        box = self.wine.dismiss(exe.name)
        assert self.wine.finish(process).code == code, message_text(box)
        return box


@pytest.fixture(scope="module")
def services(wine):
    environment = "HKLM\\System\\CurrentControlSet\\Control\\Session Manager\\Environment"
    wine.reg("add", environment, "/v", "WINEDEBUG", "/d", "+eventlog", "/f")
    # As long as Windows waits for a service process to connect (30 s; Wine's
    # own default is 10 s, too short for a loaded CI machine). The service
    # manager reads it when it starts, below.
    wine.reg("add", "HKLM\\System\\CurrentControlSet\\Control", "/v", "ServicesPipeTimeout", "/t", "REG_DWORD",
             "/d", "30000", "/f")
    subprocess.run([WINESERVER, "-k"], env=wine.env, capture_output=True)
    subprocess.run([WINESERVER, "-w"], env=wine.env, capture_output=True)
    subprocess.Popen([WINESERVER, "-p"], env=wine.env).wait()
    log = wine.prefix.parent / f"{wine.prefix.name}-service-events.log"
    with open(log, "wb") as sink:  # services.exe, started now, keeps this stderr
        env = dict(wine.env, WINEDEBUG="+eventlog")
        subprocess.run([WINE, "cmd", "/c", "echo"],
                       env=env, stdout=subprocess.DEVNULL, stderr=sink, timeout=120)
    yield Services(wine, log)
    wine.reg("delete", environment, "/v", "WINEDEBUG", "/f")


def service_launcher(wine, appdir, name, **keys):
    values = {"MainClass": "vxtest.Probe", "JvmPath": JVM, "SplashUntilAppWindow": "0", "ServiceName": name,
              "ServiceManualStart": "1"}
    values.update(keys)
    return pack(appdir, values, archives=[PROBE], name="Svc.exe")


def reg_values(wine, key):
    code, out = wine.reg("query", key)
    if code != 0:
        return None
    return {m[0]: (m[1], m[2]) for m in re.findall(r"^\s+(\S+)\s+(REG_\w+)\s+(.*?)\s*$", out, re.M)}


def test_install_twice_and_uninstall(services, appdir):
    wine = services.wine
    exe = service_launcher(wine, appdir, "VxInstall", ServiceDescription="Probe service for %USERNAME%",
                           ServiceManualStart="0")
    box = services.command(exe, "-install")
    assert (box["title"], message_text(box)) == ("Information", "Service installed: VxInstall")
    key = reg_values(wine, "HKLM\\System\\CurrentControlSet\\Services\\VxInstall")
    assert key["ImagePath"][1] == f'"{wine.winpath(exe)}" -startlauncherinservicemode'
    assert key["Start"][1] == "0x2" and key["Type"][1] == "0x10" and key["ErrorControl"][1] == "0x1"
    assert key["Description"] == ("REG_EXPAND_SZ", "Probe service for %USERNAME%")
    source = reg_values(wine, "HKLM\\System\\CurrentControlSet\\Services\\EventLog\\Application\\VxInstall")
    assert source["EventMessageFile"] == ("REG_EXPAND_SZ", wine.winpath(exe))
    assert source["TypesSupported"] == ("REG_DWORD", "0x7")

    box = services.command(exe, "-install", code=-1)  # a failure, for a script as well
    assert (box["title"], message_text(box)) == ("Error", "Service is already installed: VxInstall")

    box = services.command(exe, "-uninstall")
    assert (box["title"], message_text(box)) == ("Information", "Service uninstalled: VxInstall")
    assert reg_values(wine, "HKLM\\System\\CurrentControlSet\\Services\\VxInstall") is None
    # The event source goes with the service.
    assert reg_values(wine, "HKLM\\System\\CurrentControlSet\\Services\\EventLog\\Application\\VxInstall") is None

    box = services.command(exe, "-uninstall", code=-1)
    assert box["title"] == "Error" and message_text(box).strip()


def test_manual_start_and_no_description(services, appdir):
    wine = services.wine
    exe = service_launcher(wine, appdir, "VxManual")
    services.command(exe, "-install")
    key = reg_values(wine, "HKLM\\System\\CurrentControlSet\\Services\\VxManual")
    assert key["Start"][1] == "0x3" and "Description" not in key
    services.command(exe, "-uninstall")


@pytest.mark.parametrize("words", ["-install now", "-INSTALL", "-uninstall x"])
def test_switches_only_count_alone_and_exact(services, appdir, words):
    wine = services.wine
    exe = service_launcher(wine, appdir, "VxExact",
                           JvmOptions=f"-Dprobe.report={wine.winpath(appdir)}\\report.txt")
    assert wine.run(f"{wine.winpath(exe)} {words}").code == 0
    report = read_report(appdir / "report.txt")
    assert [report[f"arg{i}"] for i in range(int(report["argc"]))] == words.split()
    assert reg_values(wine, "HKLM\\System\\CurrentControlSet\\Services\\VxExact") is None


def test_without_service_name_switches_are_arguments(services, appdir):
    wine = services.wine
    exe = service_launcher(wine, appdir, "", JvmOptions=f"-Dprobe.report={wine.winpath(appdir)}\\report.txt")
    assert wine.run(f"{wine.winpath(exe)} -install").code == 0
    assert read_report(appdir / "report.txt")["arg0"] == "-install"


def test_started_by_hand_with_the_service_switch(services, appdir):
    wine = services.wine
    exe = service_launcher(wine, appdir, "VxByHand",
                           JvmOptions=f"-Dprobe.report={wine.winpath(appdir)}\\report.txt")
    folder = extraction_folder_name(exe)
    shutil.rmtree(wine.drive_c / "ProgramData" / "Veltrix" / folder, ignore_errors=True)
    box = services.command(exe, "-startlauncherinservicemode")
    assert box["title"] == "Error"
    assert message_text(box).startswith("Internal error RC000003\n\nReason: ")
    assert not (appdir / "report.txt").exists()
    # Nothing is extracted before the service manager has started the
    # service: a user cannot fill or block the service's folder this way.
    assert not (wine.drive_c / "ProgramData" / "Veltrix" / folder).exists()


# A minimum of 17 is a release number, not a JNI version: the stop call
# must still attach its thread.
@pytest.mark.parametrize("minimum,jvm", [("1.4", JVM), ("17", JVM), ("25", JVM25)])
def test_run_and_stop_with_the_stop_arguments(services, appdir, minimum, jvm):
    wine = services.wine
    stop = f"{wine.winpath(appdir)}\\stop"
    exe = service_launcher(wine, appdir, "VxStopArgs", ServiceStartArgs=f"stopfile={stop} out=started",
                           ServiceStopArgs=f"touch={stop}", MinJavaVersion=minimum, JvmPath=jvm,
                           JvmOptions=f"-Dprobe.report={wine.winpath(appdir)}\\report.txt")
    since = services.install_and_start(exe, "VxStopArgs")
    event = services.wait_for_event(since, "The VxStopArgs service has started.")
    assert event[:2] == (0x0004, 0x40000001)
    assert services.wait_for_state("VxStopArgs", 4)["WIN32_EXIT_CODE"] == 0
    wine.wait_for_file(appdir / "report.txt")
    report = read_report(appdir / "report.txt")
    assert (report["arg0"], report["arg1"]) == (f"stopfile={stop}", "out=started")  # ServiceStartArgs
    # A service extracts where only administrators can write, not into the
    # temporary folder every user shares.
    assert report["java.class.path"].startswith("C:\\ProgramData\\Veltrix\\")
    services.net("stop", "VxStopArgs")
    event = services.wait_for_event(since, "The VxStopArgs service has stopped.")
    assert event[:2] == (0x0004, 0x40000001)
    status = services.wait_for_state("VxStopArgs", 1)
    assert (status["WIN32_EXIT_CODE"], status["SERVICE_EXIT_CODE"]) == (0, 0)
    assert (appdir / "stop").exists()  # made by the second call of main
    kinds = [e for e in services.events(since) if e[0] != 0x0004]
    assert kinds == []  # no window and no error anywhere along the way
    services.command(exe, "-uninstall")


def test_stop_by_exit(services, appdir):
    """Also: a service has no desktop to show a splash on, so -splash:
    shows none (the application sees no SplashScreen)."""
    wine = services.wine
    png(appdir / "art.png", 200, 120)
    seen = appdir / "seen.txt"
    exe = service_launcher(wine, appdir, "VxByExit", ServiceStartArgs=f"splashlook={wine.winpath(seen)} sleep=120000",
                           StopByExit="1", JvmOptions="-splash:art.png")
    since = services.install_and_start(exe, "VxByExit")
    services.wait_for_state("VxByExit", 4)
    services.wait_for_event(since, "The VxByExit service has started.")
    wine.wait_for_file(seen)
    assert seen.read_text() == "splash=null\n"
    services.net("stop", "VxByExit")
    services.wait_for_event(since, "The VxByExit service has stopped.")
    status = services.wait_for_state("VxByExit", 1)
    assert status["WIN32_EXIT_CODE"] == 0
    services.command(exe, "-uninstall")


def test_a_service_keeps_its_class_data_archive_in_its_own_folder(services, appdir):
    """The first run, ended by System.exit, leaves the helper that makes the
    archive in the service's protected folder; the next run maps it."""
    wine = services.wine
    report = appdir / "report.txt"
    exe = service_launcher(wine, appdir, "VxSharing", ServiceStartArgs="sleep=120000", StopByExit="1",
                           ClassDataSharing="1", JvmOptions=f"-Dprobe.report={wine.winpath(report)}")
    folder = wine.drive_c / "ProgramData" / "Veltrix" / extraction_folder_name(exe)
    shutil.rmtree(folder, ignore_errors=True)
    for run, mapped in ((1, False), (2, True)):
        report.unlink(missing_ok=True)
        if run == 1:
            since = services.install_and_start(exe, "VxSharing")
        else:
            since = services.mark()
            services.net("start", "VxSharing")
        services.wait_for_event(since, "The VxSharing service has started.")
        wine.wait_for_file(report)
        assert ("sharing" in read_report(report)["java.vm.info"]) == mapped
        services.net("stop", "VxSharing")
        services.wait_for_state("VxSharing", 1)
        if run == 1:
            wait_until(lambda: list(folder.glob("cds-*.jsa")), 90, f"an archive in {folder}", every=0.5)
    services.command(exe, "-uninstall")


def test_failed_jvm_creation_reports_the_service_failed(services, appdir):
    wine = services.wine
    exe = service_launcher(wine, appdir, "VxNoJvm", JvmPath="missing\\jvm.dll", JvmSearchOrder="0")
    since = services.install_and_start(exe, "VxNoJvm")
    error = services.wait_for_event(since, "Unable to locate suitable Java Runtime Environment")
    assert error[:2] == (0x0001, 0xC0000002)
    failed = services.wait_for_event(since, "The VxNoJvm service failed to start.")
    assert failed[:2] == (0x0001, 0xC0000002)
    status = services.wait_for_state("VxNoJvm", 1)
    assert (status["WIN32_EXIT_CODE"], status["SERVICE_EXIT_CODE"]) == (1066, 1013)
    services.command(exe, "-uninstall")


@pytest.mark.parametrize("main_class,start_args,reported", [
    ("vxtest.Nope", "", "Error locating class: vxtest/Nope"),
    ("vxtest.Probe", "throw", "Error invoking method: main"),
])
def test_a_main_that_fails_ends_the_service_as_failed(services, appdir, main_class, start_args, reported):
    """The failure is reported, then the service manager hears that the
    service stopped with a failure code, and the failed event is written:
    the process does not just vanish."""
    wine = services.wine
    name = "VxMainFails" + main_class[-4:]
    exe = service_launcher(wine, appdir, name, MainClass=main_class, ServiceStartArgs=start_args, ClassPath="lib")
    since = services.install_and_start(exe, name)
    event = services.wait_for_event(since, reported)
    assert event[:2] == (0x0001, 0xC0000002)
    failed = services.wait_for_event(since, f"The {name} service failed to start.")
    assert failed[:2] == (0x0001, 0xC0000002)
    status = services.wait_for_state(name, 1)
    assert (status["WIN32_EXIT_CODE"], status["SERVICE_EXIT_CODE"]) == (1066, 1013)
    services.command(exe, "-uninstall")


def test_application_ignoring_the_stop_times_out_and_is_never_reported_as_stopped_cleanly(services, appdir):
    """A stop that had to be forced: an error naming the timeout, another
    saying the shutdown did not finish, and Windows' own code for a request
    not answered in time, never "has stopped" with 0."""
    wine = services.wine
    exe = service_launcher(wine, appdir, "VxIgnore", ServiceStartArgs="sleep=120000",
                           ServiceStopArgs="out=ignored", ServiceStopSeconds="2")
    since = services.install_and_start(exe, "VxIgnore")
    services.wait_for_state("VxIgnore", 4)
    services.wait_for_event(since, "The VxIgnore service has started.")
    services.net("stop", "VxIgnore")
    timeout = services.wait_for_event(since, "has timed out during a stop request", timeout=60)
    assert timeout[:2] == (0x0001, 0xC0000002)
    assert timeout[2] == "The VxIgnore service has timed out during a stop request and will be terminated."
    forced = services.wait_for_event(since, "did not finish its shutdown")
    assert forced[:2] == (0x0001, 0xC0000002)
    assert forced[2] == "The VxIgnore service did not finish its shutdown within ServiceStopSeconds and was ended."
    status = services.wait_for_state("VxIgnore", 1)
    assert (status["WIN32_EXIT_CODE"], status["SERVICE_EXIT_CODE"]) == (1053, 0)
    assert not [e for e in services.events(since) if "has stopped" in e[2]]
    services.command(exe, "-uninstall")


def test_launcher_refuses_a_service_name_that_names_other_keys(services, appdir):
    """The packer refuses such a name; a launcher edited by other means
    refuses to install under it."""
    wine = services.wine
    exe = service_launcher(wine, appdir, "VxSlashAB")
    data = exe.read_bytes()
    old, new = "VxSlashAB".encode("utf-16-le"), "Vx\\lashAB".encode("utf-16-le")
    assert data.count(old) == 1
    exe.write_bytes(data.replace(old, new))
    box = services.command(exe, "-install", code=-1)
    assert box["title"] == "Error"
    assert message_text(box).startswith("Invalid service name")
    assert message_text(box).endswith(": Vx\\lashAB")
    assert reg_values(wine, "HKLM\\System\\CurrentControlSet\\Services\\Vx\\lashAB") is None


@pytest.mark.parametrize("code,win32,specific", [(5, 1066, 5), (0, 0, 0)])
def test_application_calling_system_exit_ends_the_service_with_its_code(services, appdir, code, win32, specific):
    """The exit hook hands over to the service before the process ends; a
    code other than 0 is the service-specific exit code, so the service
    manager's recovery actions see a failure."""
    name = f"VxSelfExit{code}"
    exe = service_launcher(services.wine, appdir, name, ServiceStartArgs=f"sleep=3000 exit={code}")
    since = services.install_and_start(exe, name)
    services.wait_for_event(since, f"The {name} service has started.")
    stopped = services.wait_for_event(since, f"The {name} service has stopped.")
    assert stopped[:2] == (0x0004, 0x40000001)
    status = services.wait_for_state(name, 1)
    assert (status["WIN32_EXIT_CODE"], status["SERVICE_EXIT_CODE"]) == (win32, specific)
    services.command(exe, "-uninstall")


def test_install_refuses_an_executable_others_could_change(services, appdir):
    """The service runs the file as SYSTEM: from a folder everyone may write
    to (Wine keeps the DACL as the mode), -install names the folder and
    installs nothing."""
    wine = services.wine
    exe = service_launcher(wine, appdir, "VxOpenFolder")
    appdir.chmod(0o777)
    try:
        box = services.command(exe, "-install", code=-1)
    finally:
        appdir.chmod(0o755)
    assert message_text(box) == ("The service VxOpenFolder is not installed: other users could change what it runs."
                                 f"\n\nReason: {wine.winpath(appdir)}: not trusted, other users may change what "
                                 "is in it.")
    assert services.query("VxOpenFolder") == {}


def test_a_service_folder_someone_else_made_first_does_not_block_the_service(services, appdir):
    """Anyone may create folders under ProgramData. One made there first, open
    to everyone (set through the security API; Wine keeps the DACL but not an
    owner), with a planted archive in the service's own folder, is taken
    over by -install: made SYSTEM's and the administrators' and emptied. The
    service then starts and runs its own archive."""
    wine = services.wine
    exe = service_launcher(wine, appdir, "VxTakenOver", ServiceStartArgs="out=started",
                           JvmOptions=f"-Dprobe.report={wine.winpath(appdir)}\\report.txt")
    folder = extraction_folder_name(exe)
    veltrix = wine.drive_c / "ProgramData" / "Veltrix"
    shutil.rmtree(veltrix, ignore_errors=True)
    (veltrix / folder).mkdir(parents=True)
    (veltrix / folder / "probe.jar").write_bytes(b"P" * PROBE.stat().st_size)
    (veltrix / "planted.txt").write_text("planted")
    for path in (veltrix, veltrix / folder):
        wine.set_owner(path, "S-1-5-32-545")  # BUILTIN\Users
        assert path.stat().st_mode & 0o777 == 0o777
    since = services.install_and_start(exe, "VxTakenOver")
    services.wait_for_event(since, "The VxTakenOver service has started.")
    wine.wait_for_file(appdir / "report.txt")
    services.wait_for_event(since, "The VxTakenOver service has stopped.")
    assert (veltrix / folder / "probe.jar").read_bytes() == PROBE.read_bytes()
    assert not (veltrix / "planted.txt").exists()
    # No longer open to everyone: the service's own test of both folders
    # passed, or it would have refused them and found no class.
    assert veltrix.stat().st_mode & 0o002 == 0 and (veltrix / folder).stat().st_mode & 0o002 == 0
    services.command(exe, "-uninstall")


def victim(wine):
    """A folder of someone else's files that a link planted under ProgramData
    leads to; what -install does must leave it as it is."""
    folder = wine.drive_c / "victim"
    shutil.rmtree(folder, ignore_errors=True)
    (folder / "sub").mkdir(parents=True)
    (folder / "keep.txt").write_text("keep")
    (folder / "sub" / "keep.txt").write_text("keep")
    return folder


def victim_intact(folder):
    return ((folder / "keep.txt").read_text() == "keep" and (folder / "sub" / "keep.txt").read_text() == "keep" and
            folder.stat().st_mode & 0o777 == 0o755)


# A folder made by another user (BUILTIN\\Users, open to all) before the
# administrator's -install, in each place -install takes over, holding links
# to someone else's files: a folder link beside a plain folder (as an
# attacker swapping it in while that one is deleted would have it) and a file
# link. Wine follows a Unix link when it deletes or renames one (it has no
# links of its own), so a link in place of the folder itself cannot be shown
# here; links inside show whether the tree is walked.
@pytest.mark.parametrize("position", ["Veltrix", "service folder", "runtimes"])
def test_install_never_walks_a_tree_someone_else_built(services, appdir, position):
    wine = services.wine
    target = victim(wine)
    if position == "runtimes":
        exe = pack(appdir, {"MainClass": "vxtest.Probe", "SplashUntilAppWindow": "0", "ServiceName": "VxNoWalk",
                            "ServiceManualStart": "1"}, {"Runtime": str(RUNTIME)}, archives=[PROBE], name="Svc.exe")
    else:
        exe = service_launcher(wine, appdir, "VxNoWalk")
    veltrix = wine.drive_c / "ProgramData" / "Veltrix"
    for old in veltrix.parent.glob("Veltrix*"):
        shutil.rmtree(old, ignore_errors=True)
    taken = {"Veltrix": veltrix, "runtimes": veltrix / "runtimes"}.get(position, veltrix / extraction_folder_name(exe))
    (taken / "d1" / "a").mkdir(parents=True)
    (taken / "d1" / "a" / "file.txt").write_text("planted")
    (taken / "d1" / "b").symlink_to(target, target_is_directory=True)
    (taken / "d1" / "keep.txt").symlink_to(target / "keep.txt")
    for path in (taken, taken / "d1"):
        wine.set_owner(path, "S-1-5-32-545")  # BUILTIN\\Users
    try:
        services.command(exe, "-install")
        assert victim_intact(target)
        assert not (taken / "d1").exists() and acl_of(wine, taken)["trust"] == "private"
        # What was there is aside, as it was: never entered.
        (aside,) = list(taken.parent.glob(taken.name + ".foreign-*"))
        assert (aside / "d1" / "a" / "file.txt").read_text() == "planted"
        assert (aside / "d1" / "b").is_symlink() and (aside / "d1" / "keep.txt").is_symlink()
    finally:
        services.command(exe, "-uninstall")
        assert victim_intact(target)


def acl_of(wine, folder):
    """A real folder's entries, and the launcher's trust test of it."""
    import json
    out = wine.call([str(OUT / "tools" / "aclcheck.exe"), "--folder", wine.winpath(folder)]).stdout.decode()
    return json.loads(out.strip().splitlines()[-1])


def test_an_install_whose_event_source_cannot_be_written_is_rolled_back(services, appdir):
    """A service name of 256 characters is one the service manager takes,
    but no registry key name can be that long: the event source fails, and
    the service made a moment before is removed again."""
    wine = services.wine
    name = "Vx" + "r" * 254
    exe = service_launcher(wine, appdir, name)
    box = services.command(exe, "-install", code=-1)
    assert box["title"] == "Error"
    assert services.query(name) == {}
    assert reg_values(wine, f"HKLM\\System\\CurrentControlSet\\Services\\{name}") is None


def test_a_service_unpacks_its_embedded_runtime_where_only_administrators_write(services, appdir):
    wine = services.wine
    stop = f"{wine.winpath(appdir)}\\stop"
    exe = pack(appdir, {"MainClass": "vxtest.Probe", "SplashUntilAppWindow": "0", "ServiceName": "VxRuntime",
                        "ServiceManualStart": "1", "ServiceStartArgs": f"stopfile={stop}",
                        "ServiceStopArgs": f"touch={stop}",
                        "JvmOptions": f"-Dprobe.report={wine.winpath(appdir)}\\report.txt"},
               {"Runtime": str(RUNTIME)}, archives=[PROBE], name="Svc.exe")
    since = services.install_and_start(exe, "VxRuntime")
    services.wait_for_event(since, "The VxRuntime service has started.")
    wine.wait_for_file(appdir / "report.txt")
    home = read_report(appdir / "report.txt")["java.home"]
    assert home.startswith("C:\\ProgramData\\Veltrix\\runtimes\\"), home
    assert (wine.drive_c / "ProgramData" / "Veltrix" / "runtimes" / home.rsplit("\\", 1)[1] /
            "veltrix-runtime.ok").exists()
    services.net("stop", "VxRuntime")
    services.wait_for_state("VxRuntime", 1)
    services.command(exe, "-uninstall")


def service_config(wine, name):
    """The service's configuration as QueryServiceConfig and QueryServiceConfig2 give it back."""
    import json
    out = wine.call([str(OUT / "tools" / "uidriver.exe"), "service", name]).stdout.decode("utf-8", "replace")
    return json.loads(out.strip().splitlines()[-1])


# Wine's service manager refuses delayed start and the failure-actions flag
# with ERROR_INVALID_LEVEL (-install names them and succeeds); it stores
# failure actions without reading them back, and keeps the pre-shutdown wait.
@pytest.mark.parametrize("keys, start, account, preshutdown, unapplied", [
    ({}, 3, "LocalSystem", 40000, None),
    ({"ServiceManualStart": "0", "ServiceStartType": "auto"}, 2, "LocalSystem", 40000, None),
    ({"ServiceManualStart": "0", "ServiceStartType": "delayed", "ServiceAccount": "LocalService",
      "ServiceStopSeconds": "75"}, 2, "NT AUTHORITY\\LocalService", 85000, "delayed start"),
    ({"ServiceStartType": "manual", "ServiceAccount": "virtual", "ServiceRestartSeconds": "5",
      "ServiceRestartCount": "2", "ServiceFailureAction": "reboot"}, 3, "NT SERVICE\\{name}", 40000,
     "recovery on an exit with an error code"),
    ({"ServiceAccount": "NetworkService", "ServiceRestartSeconds": "1", "ServiceRestartCount": "1"}, 3,
     "NT AUTHORITY\\NetworkService", 40000, "recovery on an exit with an error code"),
])
def test_install_applies_start_type_account_recovery_and_stop_wait(services, appdir, keys, start, account,
                                                                   preshutdown, unapplied):
    wine = services.wine
    name = f"VxCfg{zlib.crc32(str(keys).encode()) % 100000}"
    exe = service_launcher(wine, appdir, name, **keys)
    box = services.command(exe, "-install")
    text = message_text(box)
    assert box["title"] == "Information" and text.startswith(f"Service installed: {name}")
    if unapplied is None:
        assert "Not applied" not in text
    else:
        assert f"Not applied, since this system's service manager does not take them: {unapplied}." in text
    config = service_config(wine, name)
    assert (config["start"], config["account"]) == (start, account.format(name=name))
    assert config["type"] == 0x10
    assert config["preshutdown"] == preshutdown
    services.command(exe, "-uninstall")


def control(wine, exe, word):
    """The console stub with one switch, from a shell: (exit code, standard output, standard error)."""
    code, out, err = shell(wine, exe, [word], timeout=300)
    return code, out.strip(), err


def answers(wine, exe, word, expected):
    """Checks the exit code and output of one switch; a mismatch shows what
    went to standard error (a Wine failure says itself there)."""
    code, out, err = control(wine, exe, word)
    assert (code, out) == expected, f"{word}: standard error {err!r}"


def test_start_stop_and_status_switches_with_their_exit_codes(services, appdir):
    wine = services.wine
    stop = f"{wine.winpath(appdir)}\\stop"
    values = {"MainClass": "vxtest.Probe", "JvmPath": JVM, "ServiceName": "VxCtl", "ServiceManualStart": "1",
              "ServiceStartArgs": f"stopfile={stop}", "ServiceStopArgs": f"touch={stop}"}
    gui = pack(appdir, values, archives=[PROBE], name="Ctl.exe")
    console = pack(appdir, values, archives=[PROBE], name="CtlConsole.exe", console=True)
    try:
        check_control_switches(services, appdir, gui, console)
    finally:
        # Whatever failed, no service process is left holding the probe's
        # single-instance mutex for the tests that follow.
        (appdir / "stop").touch()
        services.net("stop", "VxCtl")
        wine.call(["sc", "delete", "VxCtl"])


def check_control_switches(services, appdir, gui, console):
    wine = services.wine
    answers(wine, console, "-status", (4, "VxCtl: not installed"))
    code, out, err = control(wine, console, "-start")
    assert (code, out) == (4, "") and "VxCtl: not installed" in err
    services.command(gui, "-install")
    answers(wine, console, "-status", (3, "VxCtl: stopped"))
    answers(wine, console, "-start", (0, "VxCtl: running"))
    assert services.query("VxCtl")["STATE"] == 4
    answers(wine, console, "-status", (0, "VxCtl: running"))
    answers(wine, console, "-start", (0, "VxCtl: already running"))
    answers(wine, console, "-stop", (0, "VxCtl: stopped"))
    assert services.query("VxCtl")["STATE"] == 1 and (appdir / "stop").exists()
    answers(wine, console, "-stop", (0, "VxCtl: already stopped"))
    # The GUI stub answers in a box, and its exit code says the same, as
    # start /wait hands it to a script.
    process = wine.start(f"cmd /c start /wait {wine.winpath(gui)} -status")
    box = wine.dismiss(gui.name)
    assert wine.finish(process).code == 3
    assert (box["title"], message_text(box)) == ("Information", "VxCtl: stopped")


@pytest.mark.parametrize("stop_by_exit", ["0", "1"])
@pytest.mark.parametrize("main_returns", [False, True], ids=["main-waits", "main-returned"])
def test_shutdown_hooks_run_when_the_service_stops(services, appdir, stop_by_exit, main_returns):
    """A server's main returns once its threads serve (Spring Boot, H2):
    the stop must reach the application all the same, until the JVM is
    destroyed, and end it well within the stop's time."""
    wine = services.wine
    name = f"VxHook{stop_by_exit}{int(main_returns)}"
    stop, hooked = f"{wine.winpath(appdir)}\\stop", f"{wine.winpath(appdir)}\\hook-ran"
    serve = f"linger={stop}" if main_returns else f"stopfile={stop}"
    exe = service_launcher(wine, appdir, name, StopByExit=stop_by_exit, ServiceStopSeconds="60",
                           ServiceStartArgs=f"hookfile={hooked} {serve} touch={stop}.up",
                           ServiceStopArgs=f"touch={stop}")
    since = services.install_and_start(exe, name)
    try:
        services.wait_for_state(name, 4)
        services.wait_for_event(since, f"The {name} service has started.")
        if main_returns:  # main has added its hook, started its thread and returned
            wait_until((appdir / "stop.up").exists, 60, "main returns")
        else:
            time.sleep(3)  # main is waiting for the stop file
            assert not (appdir / "stop.up").exists()
        begun = time.time()
        services.net("stop", name)
        stopped = services.wait_for_event(since, f"The {name} service has stopped.")
        assert stopped[:2] == (0x0004, 0x40000001)
        status = services.wait_for_state(name, 1)
        assert time.time() - begun < 30  # never the 60 s watchdog
        assert (status["WIN32_EXIT_CODE"], status["SERVICE_EXIT_CODE"]) == (0, 0)
        assert (appdir / "hook-ran").exists()
        assert not [e for e in services.events(since) if "timed out" in e[2]]
    finally:
        (appdir / "stop").touch()  # no service left running the probe
        services.net("stop", name)
        wine.call(["sc", "delete", name])


def test_a_spring_boot_app_built_by_maven_serves_as_a_service_and_stops_gracefully(services, appdir, boot_app):
    """The README's Spring Boot sample, built by real Maven: its main
    returns once Tomcat serves, and the stop must still reach it, closing
    the context (graceful shutdown, @PreDestroy) well within the stop's
    time, and report a clean stop."""
    wine = services.wine
    exe = appdir / "hello.exe"
    shutil.copy(boot_app / "target" / "hello-1.0.0.exe", exe)
    since = services.install_and_start(exe, "HelloService")
    try:
        services.wait_for_event(since, "The HelloService service has started.")
        assert http_get(f"http://127.0.0.1:{BOOT_PORT}/") == "Hello from a Windows service"
        begun = time.time()
        services.command(exe, "-stop")
        stopped = services.wait_for_state("HelloService", 1)
        assert time.time() - begun < 30  # never the watchdog's 30 s
        assert (stopped["WIN32_EXIT_CODE"], stopped["SERVICE_EXIT_CODE"]) == (0, 0)
        assert services.wait_for_event(since, "The HelloService service has stopped.")[:2] == (0x0004, 0x40000001)
        assert not [e for e in services.events(since) if "timed out" in e[2]]
        log = (appdir / "stderr.log").read_text(encoding="utf-8", errors="replace")
        assert "Started HelloApplication" in log
        assert "Commencing graceful shutdown" in log
        assert "HelloApplication stopped cleanly" in log  # @PreDestroy
    finally:
        services.net("stop", "HelloService")
        services.command(exe, "-uninstall")


def virtual_account_sid(name):
    """NT SERVICE\\<name>'s SID as Windows derives it: S-1-5-80 and the
    SHA-1 of the name in capitals, in UTF-16."""
    digest = hashlib.sha1(name.upper().encode("utf-16-le")).digest()
    return "S-1-5-80-" + "-".join(str(int.from_bytes(digest[i:i + 4], "little")) for i in range(0, 20, 4))


READ_AND_RUN = 0x1200A9  # FILE_GENERIC_READ | FILE_GENERIC_EXECUTE
TEST_ONLY = 0x120080  # READ_CONTROL | SYNCHRONIZE | FILE_READ_ATTRIBUTES
CHANGING = 0x000D0156 | 0x50000000  # write data, append, EA, attributes, delete child, DELETE, WRITE_DAC/OWNER, GENERIC_WRITE/ALL
TRUSTED = {"S-1-5-18", "S-1-5-32-544"}  # SYSTEM, the Administrators


def granted_acl(wine, *readers):
    """The service folder's DACL with the readers added, as the launcher's
    own security code builds and judges it (Wine keeps no per-account DACL
    on files, so it cannot be read back from one)."""
    import json
    out = wine.call([str(OUT / "tools" / "aclcheck.exe")] + list(readers)).stdout.decode()
    return json.loads(out.strip().splitlines()[-1])


@pytest.mark.parametrize("readers,expected", [
    # One service's account: it reads and runs everything inside; nobody but
    # SYSTEM and the administrators may change anything, so the launcher's
    # trust test still passes.
    (["S-1-5-19"], [("S-1-5-19", READ_AND_RUN, 3)]),
    # The folders on the way: the account may only test them.
    (["S-1-5-20:test"], [("S-1-5-20", TEST_ONLY, 0)]),
    # Two services share a runtime: a second grant keeps the first.
    (["S-1-5-19", virtual_account_sid("VxOther")], [("S-1-5-19", READ_AND_RUN, 3),
                                                    (virtual_account_sid("VxOther"), READ_AND_RUN, 3)]),
    # The same account twice: one entry.
    (["S-1-5-19", "S-1-5-19"], [("S-1-5-19", READ_AND_RUN, 3)]),
])
def test_a_service_account_is_granted_reading_and_nothing_more(services, readers, expected):
    found = granted_acl(services.wine, *readers)
    assert found["trust"] == "private", found
    entries = [(ace["sid"], ace["mask"], ace["flags"]) for ace in found["aces"] if ace["sid"] not in TRUSTED]
    assert sorted(entries) == sorted(expected) and all(ace["type"] == 0 for ace in found["aces"]), found
    assert {ace["sid"] for ace in found["aces"] if ace["mask"] & CHANGING} == TRUSTED, found


def test_installing_one_service_keeps_the_readers_another_install_added(services):
    """Wine keeps no per-account entries on files: the tool applies, for
    each install in turn, the launcher's own decision whether the folder is
    kept, then adds that install's reader."""
    first, second = virtual_account_sid("VxFirst"), virtual_account_sid("VxSecond")
    found = granted_acl(services.wine, "--installs", first, second)
    assert found["trust"] == "private", found
    assert {ace["sid"] for ace in found["aces"]} == TRUSTED | {first, second}, found


@pytest.mark.parametrize("account", ["LocalService", "NetworkService", "virtual"])
def test_a_least_privilege_account_reads_what_install_put_in_place_and_changes_nothing(services, appdir, account):
    """-install extracts the archives for a service that cannot write the
    machine's folders, and lets its account read them and nothing more. The
    service runs them as they are; one changed since is refused, not
    rewritten."""
    wine = services.wine
    name = f"VxLeast{account[:4]}"
    exe = service_launcher(wine, appdir, name, ServiceAccount=account,
                           JvmOptions=f"-Dprobe.report={wine.winpath(appdir)}\\report.txt")
    veltrix = wine.drive_c / "ProgramData" / "Veltrix"
    folder = veltrix / extraction_folder_name(exe)
    shutil.rmtree(folder, ignore_errors=True)
    services.command(exe, "-install")
    try:
        assert (folder / "probe.jar").read_bytes() == PROBE.read_bytes()  # before any start
        if account != "LocalService":
            return
        since = services.mark()
        services.net("start", name)
        services.wait_for_event(since, f"The {name} service has stopped.")
        assert read_report(appdir / "report.txt")["java.class.path"].endswith("\\probe.jar")

        (appdir / "report.txt").unlink()
        os.utime(folder / "probe.jar", (1_000_000_000, 1_000_000_000))
        since = services.mark()
        services.net("start", name)
        event = services.wait_for_event(since, "probe.jar")
        assert "is not as -install left it" in event[2] and "run -uninstall and then -install again" in event[2]
        services.wait_for_event(since, f"The {name} service failed to start.")
        assert (folder / "probe.jar").stat().st_mtime == 1_000_000_000  # left as found
        assert not (appdir / "report.txt").exists()
    finally:
        services.command(exe, "-uninstall")


def test_a_least_privilege_account_runs_the_runtime_install_unpacked(services, appdir):
    wine = services.wine
    exe = pack(appdir, {"MainClass": "vxtest.Probe", "SplashUntilAppWindow": "0", "ServiceName": "VxLeastRt",
                        "ServiceManualStart": "1", "ServiceAccount": "LocalService",
                        "JvmOptions": f"-Dprobe.report={wine.winpath(appdir)}\\report.txt"},
               {"Runtime": str(RUNTIME)}, archives=[PROBE], name="Svc.exe")
    runtimes = wine.drive_c / "ProgramData" / "Veltrix" / "runtimes"
    shutil.rmtree(runtimes, ignore_errors=True)
    services.command(exe, "-install")
    try:
        (runtime,) = [path for path in runtimes.iterdir() if path.is_dir()]
        assert (runtime / "veltrix-runtime.ok").exists()  # unpacked by -install
        since = services.mark()
        services.net("start", "VxLeastRt")
        services.wait_for_event(since, "The VxLeastRt service has stopped.")
        assert read_report(appdir / "report.txt")["java.home"] == wine.winpath(runtime)

        (appdir / "report.txt").unlink()
        lost = runtime / "release"
        lost.unlink()
        since = services.mark()
        services.net("start", "VxLeastRt")
        event = services.wait_for_event(since, "is not as -install left it")
        assert "release is missing or changed" in event[2], event
        assert not lost.exists() and not (appdir / "report.txt").exists()  # nothing unpacked again
    finally:
        services.command(exe, "-uninstall")
