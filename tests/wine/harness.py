"""The Wine harness: a session of one private Wine prefix and one Xvfb
display, the real Windows Java runtime, the packer, and the UI driver that
reads back what a user would see. The Wine suite's fixtures (conftest.py),
the benchmarks and the demo open their sessions here.

Every wait here is given in seconds a quiet machine needs and stretched by
`slowness()`, so a loaded machine (another worker, other work) gets the time
it needs without a quiet one waiting longer for a failure."""
import contextlib
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.request
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))

import packing  # noqa: E402
from packing import BUILD, JVM, OUT, PROBE, ROOT  # noqa: E402,F401


def pack(directory, launcher=None, *args, **kwargs):
    """packing.pack with class-data sharing off unless the test turns it on:
    with it, each new application folder would have an archive made in the
    background after its first run (seconds of work), and the folder would
    keep the sharing files after the cleanup child (test_sharing.py tests
    that)."""
    return packing.pack(directory, dict({"ClassDataSharing": "0"}, **(launcher or {})), *args, **kwargs)

WINE = shutil.which("wine64") or "/usr/lib/wine/wine64"
WINESERVER = shutil.which("wineserver") or "/usr/lib/wine/wineserver"
RUNTIME = BUILD / "runtime" / "jdk"
# The second real runtime: Java 25, at C:\\runtime25 in every prefix.
RUNTIME25 = BUILD / "runtime25" / "jdk"
JVM25 = "C:\\runtime25\\bin\\server\\jvm.dll"
CODEPAGE = "utf-8"  # the UI driver runs with UTF-8 as its code page


# Under pytest-xdist each worker runs a session of its own ("gw0", "gw1"):
# its own prefix, display and files, so the workers never meet.
WORKER = os.environ.get("PYTEST_XDIST_WORKER", "")
WORKER_INDEX = int(WORKER[2:]) if WORKER.startswith("gw") else 0


# How much slower than a quiet machine this one runs Wine right now: the
# time a Wine process takes at the session's start against what it takes on
# a quiet 2-core machine, and the load now against the cores. Never below 1,
# at most 4.
QUIET_WINE_START = 0.25  # seconds, wine64 cmd /c exit under a running server (0.07 to 0.22 measured)
_started_slowness = [1.0]


def slowness():
    try:
        load = os.getloadavg()[0] / (os.cpu_count() or 1)
    except OSError:
        load = 1.0
    return min(4.0, max(1.0, _started_slowness[0], load))


def stretched(seconds):
    """`seconds`, as a quiet machine needs them, for this machine now."""
    return seconds * slowness()


def free_display():
    for n in range(90 + 20 * WORKER_INDEX, 200):
        if not os.path.exists(f"/tmp/.X{n}-lock") and not os.path.exists(f"/tmp/.X11-unix/X{n}"):
            return n
    raise RuntimeError("no free X display")


class Result:
    def __init__(self, code, stdout, stderr):
        self.code, self.stdout, self.stderr = code, stdout, stderr


class DriverNeverStarted(AssertionError):
    """The UI driver ended before it started the command line."""


class Wine:
    def __init__(self, prefix, display):
        self.prefix = Path(prefix)
        self.drive_c = self.prefix / "drive_c"
        self.env = dict(os.environ)
        self.env.update({
            "WINEPREFIX": str(prefix),
            "WINEDEBUG": "-all",
            "WINEDLLOVERRIDES": "mscoree,mshtml=",
            "DISPLAY": f":{display}",
            "LANG": "C.UTF-8",
            "LC_ALL": "C.UTF-8",
        })

    # Paths ---------------------------------------------------------------
    def winpath(self, path):
        """The Windows path of a file inside the prefix's drive C."""
        rel = Path(path).resolve().relative_to(self.drive_c.resolve())
        return "C:\\" + "\\".join(rel.parts)

    def temp_dir(self):
        user = os.environ.get("USER") or "root"
        return self.drive_c / "users" / user / "Temp"

    # Processes -----------------------------------------------------------
    def call(self, args, timeout=120):
        """Runs wine64 with output in files, not pipes: helper processes that
        Wine starts on demand inherit a pipe and would hold it open."""
        process = self.spawn(args)
        try:
            process.wait(timeout=stretched(timeout))
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
            raise
        return self.collect(process)

    def spawn(self, args, command_line=None, extra_env=None):
        env = dict(self.env)
        env.update(extra_env or {})
        if command_line is not None:
            env["VX_COMMAND_LINE"] = command_line
        out, err = tempfile.TemporaryFile(), tempfile.TemporaryFile()
        process = subprocess.Popen([WINE] + args, env=env, stdout=out, stderr=err, stdin=subprocess.DEVNULL)
        process.out_file, process.err_file = out, err
        return process

    @staticmethod
    def collect(process):
        process.out_file.seek(0)
        process.err_file.seek(0)
        result = subprocess.CompletedProcess(process.args, process.returncode, process.out_file.read(),
                                             process.err_file.read())
        process.out_file.close()
        process.err_file.close()
        return result

    def run(self, command_line, cwd=None, timeout=90, env=None):
        """Runs a raw Windows command line through the driver; exact exit code.
        When Wine fails to start the driver itself (seen once in a long run
        on a loaded machine), nothing of the command ran: it is tried again."""
        try:
            return self.finish(self.start(command_line, cwd, timeout, env), timeout + 30)
        except DriverNeverStarted:
            return self.finish(self.start(command_line, cwd, timeout, env), timeout + 30)

    def start(self, command_line, cwd=None, timeout=180, env=None, priority=None):
        """Starts a command line in the background; finish() collects it.
        `env`: variables added to the launcher's environment; `priority`: the
        priority class it starts with."""
        args = [str(OUT / "tools" / "uidriver.exe"), "run", "--timeout", str(int(stretched(timeout) * 1000))]
        if cwd:
            args += ["--cwd", cwd]
        if priority:
            args += ["--priority", str(priority)]
        process = self.spawn(args + ["--"], command_line, env)
        process.command_line = command_line
        return process

    def finish(self, process, timeout=90):
        """Waits for a started command line; its exit code as Windows saw it."""
        try:
            process.wait(timeout=stretched(timeout))
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
            raise AssertionError(f"{process.command_line} did not end in time")
        done = self.collect(process)
        out = done.stdout.decode(CODEPAGE, "replace")
        code = None
        for line in out.splitlines():
            if line.startswith("{"):
                data = json.loads(line)
                if data.get("timeout"):
                    raise AssertionError(f"{process.command_line} did not end in time")
                code = data.get("exit", code)
        if code is None:
            err = done.stderr.decode(CODEPAGE, "replace")[-2000:]
            if '"started"' not in out:
                raise DriverNeverStarted(f"{process.command_line}: the driver started nothing; "
                                         f"it said {out!r}, Wine said {err!r}")
            raise AssertionError(f"{process.command_line}: the driver said {out!r}, Wine said {err!r}")
        return Result(code, out, done.stderr.decode(CODEPAGE, "replace"))

    def windows(self, exe_name, wait=20000, press=None, escape=False, close=False, cls=None, settle=0):
        """The visible top-level windows of the process named exe_name."""
        wait = int(stretched(wait / 1000) * 1000)
        args = [str(OUT / "tools" / "uidriver.exe"), "windows", "--exe", exe_name, "--wait", str(wait)]
        if cls:
            args += ["--class", cls]
        if settle:
            args += ["--settle", str(settle)]
        if press is not None:
            args += ["--press", str(press)]
        if escape:
            args.append("--escape")
        if close:
            args.append("--close")
        p = self.call(args, timeout=wait / 1000 / slowness() + 60)
        found = []
        for line in p.stdout.decode(CODEPAGE, "replace").splitlines():
            if line.startswith("{"):
                data = json.loads(line)
                if not data.get("none"):
                    found.append(data)
        return found

    def dismiss(self, exe_name, wait=30000):
        """Waits for a message box or dialog of exe_name, presses OK, gives it."""
        found = self.windows(exe_name, wait=wait, press=1, cls="#32770")
        assert found, f"no dialog of {exe_name} appeared"
        return found[0]

    def reg(self, *args):
        p = self.call(["reg"] + list(args))
        return p.returncode, p.stdout.decode(CODEPAGE, "replace")

    @contextlib.contextmanager
    def display_dpi(self, dpi):
        """The display scaled to `dpi` (96 is 100 %) for the processes
        started inside the block."""
        key = "HKCU\\Control Panel\\Desktop"
        self.reg("add", key, "/v", "LogPixels", "/t", "REG_DWORD", "/d", str(dpi), "/f")
        try:
            yield
        finally:
            self.reg("delete", key, "/v", "LogPixels", "/f")

    def priority(self, exe_name):
        p = self.call([str(OUT / "tools" / "uidriver.exe"), "priority", exe_name], timeout=60)
        return [json.loads(line)["priority"] for line in p.stdout.decode().splitlines() if line.startswith("{")]

    def set_owner(self, path, sid):
        """Gives `path` another owner through the security API (Wine keeps
        it); the owner the API reads back."""
        p = self.call([str(OUT / "tools" / "uidriver.exe"), "owner", self.winpath(path), sid], timeout=60)
        return json.loads(p.stdout.decode().strip().splitlines()[-1])

    def wait_for_file(self, path, timeout=60):
        wait_until(Path(path).exists, timeout, f"{path} appears")

    def screenshot(self, path):
        subprocess.run(["import", "-display", self.env["DISPLAY"], "-window", "root", str(path)],
                       check=False, capture_output=True, timeout=30)


def details_text(window):
    """The error dialog's details (control 1002)."""
    for child in window["children"]:
        if child["id"] == 1002:
            return child["text"]
    raise AssertionError(f"no details in {window}")


def message_text(window):
    """The message a box or the error dialog shows: a message box's static
    control 0xFFFF, or the error dialog's message (control 1001)."""
    for child in window["children"]:
        if child["id"] == 1001:
            return child["text"]
    for child in window["children"]:
        if child["id"] == 65535 and child["class"].lower() == "static":
            return child["text"]
    raise AssertionError(f"no message text in {window}")


def wait_until(predicate, timeout, what, every=0.1):
    """Waits until `predicate()` gives something true and gives it; fails
    naming `what` when `timeout` seconds pass first."""
    deadline = time.time() + stretched(timeout)
    while True:
        value = predicate()
        if value:
            return value
        if time.time() > deadline:
            raise AssertionError(f"{what} within {timeout} s (stretched to {stretched(timeout):.0f} s here)")
        time.sleep(every)


def prefix_processes(prefix):
    """(pid, command line) of each process running in the Wine prefix, read
    from /proc: Wine's own (services, devices, the server) and everything a
    test started."""
    marker = f"WINEPREFIX={prefix}".encode() + b"\0"
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/environ", "rb") as f:
                if marker not in f.read():
                    continue
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                found.append((int(entry), f.read().replace(b"\0", b" ").decode("utf-8", "replace").strip()))
        except OSError:
            continue
    return found


def end_strays(prefix):
    """Ends every process of the prefix but Wine's own (its server and what
    lives in C:\\windows): a launcher, a helper, a JVM or a driver that a
    test left behind, whatever its outcome, so that it never meets the next
    test. Gives their command lines."""
    ended = []
    for pid, command in prefix_processes(prefix):
        lowered = command.lower()
        if not command or lowered.startswith("c:\\windows\\") or "wineserver" in lowered or "xvfb" in lowered:
            continue
        try:
            os.kill(pid, 9)
            ended.append(command)
        except OSError:
            pass
    return ended


def open_session(prefix, fresh=True, runtime=True):
    """A Wine session for the tests, the benchmarks or the demo: an Xvfb
    display of its own, the prefix (made anew when `fresh`, else made once
    and kept), a persistent Wine server, and with `runtime` the real runtime
    at C:\\runtime. Its close() ends the server and the display."""
    display = free_display()
    xvfb = subprocess.Popen(["Xvfb", f":{display}", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_until(lambda: os.path.exists(f"/tmp/.X11-unix/X{display}"), 10, f"Xvfb :{display} listens", every=0.05)
    if fresh:
        shutil.rmtree(prefix, ignore_errors=True)
    w = Wine(prefix, display)
    if not (Path(prefix) / "system.reg").exists():
        w.call(["wineboot", "-i"], timeout=300)
        # A crash must fail its test, not wait for someone to close Wine's crash dialog.
        w.reg("add", "HKCU\\Software\\Wine\\WineDbg", "/v", "ShowCrashDialog", "/t", "REG_DWORD", "/d", "0", "/f")
        subprocess.run([WINESERVER, "-w"], env=w.env, timeout=300)
    # A persistent server: each later Wine process starts faster.
    subprocess.Popen([WINESERVER, "-p"], env=w.env).wait()
    w.call(["cmd", "/c", "exit"], timeout=120)  # the server's first process starts its services
    took = []
    for _ in range(3):
        began = time.time()
        w.call(["cmd", "/c", "exit"], timeout=120)
        took.append(time.time() - began)
    _started_slowness[0] = sorted(took)[1] / QUIET_WINE_START
    for folder, name in ((RUNTIME, "runtime"), (RUNTIME25, "runtime25")):
        linked = w.drive_c / name
        if runtime and folder.exists() and not linked.exists():
            linked.symlink_to(folder.resolve())

    def close():
        end_strays(w.prefix)
        subprocess.run([WINESERVER, "-k"], env=w.env, capture_output=True)
        xvfb.terminate()

    w.close = close
    return w


def launcher(wine, directory, name="App.exe", package=None, archives=None, console=False, **keys):
    """A launcher of the probe application on the real runtime, without a
    splash, that reports to report.txt in its folder. `keys` override these
    [Launcher] values; a key given as None is left to the stub's value.
    Test files preset their own values with functools.partial."""
    values = {"MainClass": "vxtest.Probe", "JvmPath": JVM, "SplashUntilAppWindow": "0",
              "JvmOptions": f'"-Dprobe.report={wine.winpath(directory)}\\report.txt"'}
    values.update(keys)
    values = {key: value for key, value in values.items() if value is not None}
    return pack(directory, values, package, archives=[PROBE] if archives is None else archives, name=name,
                console=console)


def shell(wine, exe, args, stdin=None, merge=False, timeout=120, env=None):
    """wine64 Tool.exe args, as from a shell, with stdout and stderr in files
    (a pipe would be held open by helpers Wine starts); `env` adds to Wine's
    environment. Gives (exit code, stdout, stderr)."""
    for attempt in range(2):
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            p = subprocess.run([WINE, str(exe)] + args, env=dict(wine.env, **(env or {})),
                               stdin=stdin or subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT if merge else err,
                               timeout=timeout)
            out.seek(0)
            err.seek(0)
            result = p.returncode, out.read().decode("utf-8", "replace"), err.read().decode("utf-8", "replace")
        # A Unix signal ends wine64 itself (a Windows program's own crash is
        # an exit code such as 0xC0000005): Wine failed, not the program, and
        # the run is made once more. Said on the test's output.
        if p.returncode >= 0 or attempt == 1 or stdin is not None:
            return result
        print(f"harness: wine64 {Path(str(exe)).name} died of signal {-p.returncode}; running it again", flush=True)
    return result


BOOT_SAMPLE = ROOT / "sample" / "spring-boot"
BOOT_PORT = 18080


def wine_server_options(wine):
    """JVM options that let a server application run under Wine; a test's
    own, never the product's. Wine's iphlpapi lacks
    GetAnycastIpAddressTable, and the JDK's net.dll calls it whenever it
    lists network interfaces (SecureRandom's seeding, a server bound to
    0.0.0.0): the JVM then dies with 0xC06D007F, under java.exe as under
    the launcher. So: a seed source that lists nothing
    (tests/wineseed), IPv4 only, and the loopback address."""
    folder = wine.drive_c / "wineseed"
    if not (folder / "wine.security").exists():
        folder.mkdir(exist_ok=True)
        shutil.copy(OUT / "sample" / "wineseed.jar", folder / "wineseed.jar")
        shutil.copy(ROOT / "tests" / "wineseed" / "wine.security", folder / "wine.security")
    return ("-Xbootclasspath/a:C:\\wineseed\\wineseed.jar -Djava.security.properties=C:\\wineseed\\wine.security "
            f"-Djava.net.preferIPv4Stack=true -Dserver.address=127.0.0.1 -Dserver.port={BOOT_PORT}")


def build_boot_app(wine, project, *maven_args):
    """The README's Spring Boot sample built by real Maven, offline, in
    `project`, after a test's own edit of its POM: the runtime to use and
    the options above. Gives `project` (target/hello-1.0.0.exe)."""
    shutil.rmtree(project, ignore_errors=True)
    shutil.copytree(BOOT_SAMPLE, project, ignore=shutil.ignore_patterns("target"))
    pom = project / "pom.xml"
    keys = (f"<keys><JvmPath>{packing.JVM}</JvmPath><JvmOptions>{wine_server_options(wine)}</JvmOptions>")
    text = pom.read_text(encoding="utf-8")
    assert text.count("<keys>") == 1
    pom.write_text(text.replace("<keys>", keys), encoding="utf-8")
    packing.mvn(project, "package", *maven_args)
    return project


def http_get(url, timeout=180):
    """The body of the first answer to GET `url`, waiting for a server to come up."""
    deadline = time.time() + stretched(timeout)
    while True:
        try:
            with urllib.request.urlopen(url, timeout=5) as answer:
                return answer.read().decode("utf-8")
        except OSError:
            if time.time() > deadline:
                raise
            time.sleep(0.05)


def png(path, width, height, alpha=True):
    """A PNG of `width` x `height`, half transparent when `alpha`."""
    path.write_bytes(packing.png_bytes(width, height, alpha))


def extraction_folder_name(exe):
    """The name of the folder the launcher extracts to, as veltrix inspect
    shows it (under %TEMP%, or a service's under %ProgramData%\\Veltrix)."""
    # The text form: it names the folder before it refuses a container that
    # a test damaged on purpose, where --json gives nothing whole.
    shown = subprocess.run([str(OUT / "veltrix"), "inspect", str(exe)], capture_output=True, text=True).stdout
    return [l.split("%TEMP%\\")[1] for l in shown.splitlines() if l.startswith("Extraction folder = ")][0]


def extraction_dir(wine, exe):
    """The folder the launcher extracts to."""
    return wine.temp_dir() / extraction_folder_name(exe)


def read_report(path):
    values = {}
    for line in Path(path).read_text(encoding="utf-8").splitlines():
        key, _, value = line.partition("=")
        values[key] = value
    return values
