"""The console stub: a command-line Java tool whose output, input and exit
code are the terminal's, run by wine64 straight from a shell the way a user
or a CI script runs it, on the real runtime."""
import json
import os
import signal
import subprocess
import tempfile
import time

from harness import JVM, OUT, PROBE, WINE, extraction_dir, shell, wait_until


def tool(directory, name="Tool.exe", **keys):
    values = {"MainClass": "vxtest.Probe", "JvmPath": JVM}
    values.update(keys)
    ini = directory / "tool.ini"
    ini.write_text("[Launcher]\n" + "".join(f"{k} = {v}\n" for k, v in values.items()) +
                   f"[Package]\nArchives = {PROBE}\n", encoding="utf-8")
    out = directory / name
    p = subprocess.run([str(OUT / "veltrix"), "pack", "--console", "--config", str(ini), "--out", str(out)],
                       capture_output=True, text=True)
    assert p.returncode == 0, p.stderr
    return out


def lines(text):
    return [line for line in text.replace("\r\n", "\n").split("\n")
            if line and "process group affinity" not in line]


def test_streams_stdin_and_the_exit_code(wine, appdir):
    exe = tool(appdir)
    shown = subprocess.run([str(OUT / "veltrix"), "inspect", "--json", str(exe)], capture_output=True, text=True,
                           check=True).stdout
    assert json.loads(shown)["Executable"] == {"Architecture": "x64", "Subsystem": "console"}
    (appdir / "input.txt").write_text("typed line\n")
    with open(appdir / "input.txt", "rb") as stdin:
        code, out, err = shell(wine, exe, ["out=one", "err=two", "in", "out=Grüße_日本", "exit=7"], stdin=stdin)
    assert code == 7
    assert lines(out) == ["one", "read=typed line", "Grüße_日本"]
    assert lines(err) == ["two"]

    code, out, _ = shell(wine, exe, ["out=a", "err=b", "out=c"], merge=True)
    assert code == 0  # main returned
    assert lines(out) == ["a", "b", "c"]  # 2>&1 keeps the order the tool wrote in


def test_failures_are_reported_on_stderr_without_a_window(wine, appdir):
    exe = tool(appdir, JvmPath="missing\\jvm.dll", JvmSearchOrder="0", SplashUntilAppWindow="1")
    start = time.time()
    code, out, err = shell(wine, exe, [], timeout=60)  # a window would block until the timeout
    assert code == 255  # -1, as the shell sees it
    assert err.splitlines()[0] == "Unable to locate suitable Java Runtime Environment on this machine."
    assert "missing\\jvm.dll: not found" in err
    assert time.time() - start < 60

    exe = tool(appdir, name="Throws.exe")
    code, out, err = shell(wine, exe, ["out=before", "throw"])
    assert code == 255
    assert lines(out) == ["before"]
    assert "java.lang.IllegalStateException: probe failure on request" in err
    assert "\tat vxtest.Probe.main" in err
    assert lines(err)[-1] == "Error invoking method: main(java/lang/String[])"


def test_captured_streams_still_reach_the_terminal(wine, appdir):
    exe = tool(appdir, StdoutMode="2", StderrMode="2")
    code, out, err = shell(wine, exe, ["out=shown", "err=also", "throw"])
    assert code == 255
    assert lines(out) == ["shown"]
    assert "also" in lines(err) and "java.lang.IllegalStateException: probe failure on request" in err


def test_ctrl_c_runs_the_shutdown_hooks_and_cleans_up(wine, appdir):
    exe = tool(appdir, RemoveTempFiles="1")
    with tempfile.TemporaryFile() as out:
        p = subprocess.Popen([WINE, str(exe), "hook=hook ran", "out=ready", "sleep=60000"], env=wine.env,
                             stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.DEVNULL)
        wait_until(lambda: out.seek(0) == 0 and b"ready" in out.read(), 60, "the application says it is ready",
                   every=0.2)
        time.sleep(1)
        os.kill(p.pid, signal.SIGINT)
        code = p.wait(timeout=60)
        out.seek(0)
        text = out.read().decode()
    assert lines(text) == ["ready", "hook ran"]
    assert code == 130  # the runtime's own code for an interrupt
    extracted = extraction_dir(wine, exe)
    # The archives are removed (here by the helper that makes the
    # class-data-sharing archive first); only that archive's files stay.
    wait_until(lambda: not list(extracted.glob("*.jar")), 60, "the extracted jars are removed")
    assert all(p.name.startswith("cds-") for p in extracted.glob("*")) if extracted.exists() else True


def test_service_switches_answer_on_stderr(wine, appdir):
    exe = tool(appdir, ServiceName="VxConsoleTool", ServiceManualStart="1")
    code, _, err = shell(wine, exe, ["-install"])
    assert (code, err.strip()) == (0, "Service installed: VxConsoleTool")
    code, _, err = shell(wine, exe, ["-install"])
    assert err.strip() == "Service is already installed: VxConsoleTool"
    code, _, err = shell(wine, exe, ["-uninstall"])
    assert (code, err.strip()) == (0, "Service uninstalled: VxConsoleTool")
