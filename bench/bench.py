#!/usr/bin/env python3
"""Benchmarks (not tests): packing, extraction and whole-launch cost, each
measured alternately against its plain counterpart, medians reported.

    python3 bench/bench.py [size|memory|pack|maven|runtime-pack|extract|launch|sink|console|runtime|logs|splash|sharing|aot|boot] ...

Needs `make build runtime sample` first. Uses its own Wine prefix in
build/bench-prefix (made once)."""
import contextlib
import os
import shutil
import statistics
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "wine"))
import harness  # noqa: E402  (the Wine harness of the tests)

OUT, BUILD = harness.OUT, harness.BUILD
RUNS = int(os.environ.get("BENCH_RUNS", "7"))
SINK_LIMIT = int(os.environ.get("BENCH_SINK_LIMIT", "120"))  # seconds


def timed(fn):
    began = time.perf_counter()
    fn()
    return time.perf_counter() - began


def trimmed_mean(times):
    """The mean of the middle three fifths: a JVM's end under Wine comes in
    steps of about 50 ms, so a median jumps a whole step between runs of a
    bench where this moves smoothly."""
    ordered = sorted(times)
    cut = len(ordered) // 5
    return statistics.mean(ordered[cut:len(ordered) - cut])


def alternate(a, b, runs=RUNS, center=statistics.median):
    """Runs a and b alternately; `center` (medians) of each in seconds."""
    ta, tb = [], []
    for _ in range(runs):
        ta.append(timed(a))
        tb.append(timed(b))
    return center(ta), center(tb)


def bench_pack(work):
    archive = work / "big.jar"
    archive.write_bytes(os.urandom(50 << 20))
    (work / "app.ini").write_text("[Launcher]\nMainClass = bench.Main\n[Package]\nArchives = big.jar\n")
    pack = lambda: subprocess.run([str(OUT / "veltrix"), "pack", "--config", str(work / "app.ini"), "--out",
                                   str(work / "App.exe")], check=True)
    copy = lambda: shutil.copyfile(archive, work / "copy.jar")
    p, c = alternate(pack, copy)
    return f"pack 50 MB archive: {p * 1000:.0f} ms; plain copy: {c * 1000:.0f} ms; ratio {p / c:.2f}"


def bench_maven(work):
    """The Maven plugin's pack step (its own figure from mvn -X, from the
    mojo's start to its end) against a standalone veltrix pack of the same
    inputs, alternately: the sample Maven project with one 50 MB jar added
    as a dependency."""
    import re
    import zipfile
    repo = Path.home() / ".m2" / "repository" / "bench" / "big" / "1.0"
    repo.mkdir(parents=True, exist_ok=True)
    with zipfile.ZipFile(repo / "big-1.0.jar", "w", zipfile.ZIP_STORED) as jar:
        jar.writestr("data.bin", os.urandom(50 << 20))
    (repo / "big-1.0.pom").write_text('<project><modelVersion>4.0.0</modelVersion><groupId>bench</groupId>'
                                      '<artifactId>big</artifactId><version>1.0</version></project>')
    project = work / "maven"
    shutil.copytree(ROOT / "sample" / "maven", project)
    pom = project / "pom.xml"
    pom.write_text(pom.read_text().replace("<dependencies>", "<dependencies><dependency><groupId>bench</groupId>"
                                           "<artifactId>big</artifactId><version>1.0</version></dependency>"))
    subprocess.run(["mvn", "-B", "-q", "-o", "package"], cwd=project, check=True)
    mojo_times = []

    def mojo(*flags, times=mojo_times, env=None):
        log = subprocess.run(["mvn", "-B", "-o", "-X", "package", *flags], cwd=project, check=True,
                             capture_output=True, text=True, env=env).stdout
        times.append(int(re.search(r"veltrix: pack step took (\d+) ms", log).group(1)) / 1000)

    ini = project / "target" / "veltrix" / "project.ini"
    env = dict(os.environ, SOURCE_DATE_EPOCH="1717243200")
    standalone = lambda: subprocess.run([str(OUT / "veltrix"), "pack", "--config", str(ini), "--console", "--out",
                                         str(work / "standalone.exe")], check=True, env=env, capture_output=True)
    standalone_times = []
    # Each side starts with no dirty pages left by the other's 50 MB write.
    for _ in range(RUNS):
        os.sync()
        mojo()
        os.sync()
        standalone_times.append(timed(standalone))
    m, s = statistics.median(mojo_times), statistics.median(standalone_times)
    exe = project / "target" / "greeter-1.2.0-beta-1.exe"
    same = (work / "standalone.exe").read_bytes() == exe.read_bytes()
    # The WebAssembly packer in Maven's JVM against the native one, both the mojo's own figure.
    native_bytes, wasm_times, native_times = exe.read_bytes(), [], []
    for _ in range(RUNS):
        os.sync()
        mojo("-Dveltrix.packer=wasm", times=wasm_times)
        os.sync()
        mojo("-Dveltrix.packer=native", times=native_times)
    w, n = statistics.median(wasm_times), statistics.median(native_times)
    mojo("-Dveltrix.packer=wasm", times=wasm_times)
    same_wasm = exe.read_bytes() == native_bytes
    # A runtime, compressed at level 19 on a first pack and taken from the
    # frame cache on the next: each packer with a cache of its own, empty at first.
    runtime_times = {}
    for kind in ("native", "wasm"):
        cache = work / f"cache-{kind}"
        cache.mkdir()
        env = dict(os.environ, XDG_CACHE_HOME=str(cache))
        times = runtime_times[kind] = []
        for _ in range(2):
            mojo(f"-Dveltrix.packer={kind}", f"-Dveltrix.runtime={harness.RUNTIME}", times=times, env=env)
        runtime_times[kind + " bytes"] = exe.read_bytes()
    first_w, again_w = runtime_times["wasm"]
    first_n, again_n = runtime_times["native"]
    same_runtime = runtime_times["wasm bytes"] == runtime_times["native bytes"]
    return (f"maven pack step: {m * 1000:.0f} ms; standalone veltrix pack: {s * 1000:.0f} ms; ratio {m / s:.2f}"
            f" (same bytes: {same})\n"
            f"maven pack step, WebAssembly packer: {w * 1000:.0f} ms; native packer: {n * 1000:.0f} ms; "
            f"ratio {w / n:.2f} (goal 4; same bytes: {same_wasm})\n"
            f"maven pack step with a runtime, first pack: WebAssembly {first_w:.1f} s, native {first_n:.1f} s; "
            f"again from the frame cache: WebAssembly {again_w * 1000:.0f} ms, native {again_n * 1000:.0f} ms "
            f"(same bytes: {same_runtime})")


def bench_extract(wine, work):
    """First extraction against a plain copy (both inside Wine), and the
    launch after the first against one without any archive, with the
    stand-in JVM so that the launch itself costs next to nothing."""
    shutil.copy(OUT / "tools" / "fakejvm.dll", work / "jvm.dll")
    (work / "big.jar").write_bytes(os.urandom(50 << 20))
    base = {"MainClass": "bench.Extract", "JvmPath": "jvm.dll", "JvmSearchOrder": "0", "SplashUntilAppWindow": "0",
            "AllowMultipleInstances": "1"}
    with_archive = harness.pack(work, base, archives=["big.jar"], name="WithArchive.exe")
    without = harness.pack(work, base, name="Without.exe")
    target = harness.extraction_dir(wine, with_archive)

    def first():
        shutil.rmtree(target, ignore_errors=True)
        assert wine.run(wine.winpath(with_archive)).code == 0

    copy_command = f"cmd /c copy /y {wine.winpath(work)}\\big.jar {wine.winpath(work)}\\copy.jar"
    copy = lambda: wine.run(copy_command)
    f, c = alternate(first, copy)
    again = lambda: wine.run(wine.winpath(with_archive))
    none = lambda: wine.run(wine.winpath(without))
    first()
    a, n = alternate(again, none, runs=max(RUNS, 15))
    return (f"first extraction launch: {f * 1000:.0f} ms; Wine copy of the same file: {c * 1000:.0f} ms; "
            f"ratio {f / c:.2f}\n"
            f"launch with 50 MB archive up to date: {a * 1000:.1f} ms; without archive: {n * 1000:.1f} ms; "
            f"difference {(a - n) * 1000:+.1f} ms (medians of {max(RUNS, 15)}; Wine's start-up noise is larger)")


def bench_launch(wine, work):
    """A packed hello world against java.exe doing the same, alternately.
    Under Wine this runtime prints five warnings at start; each reaches the
    diagnostics hook, which sleeps 100 ms per call, so the same comparison
    is also made with -XX:-PrintWarnings."""
    shutil.copy(OUT / "sample" / "sample.jar", work / "app.jar")
    lines = []
    for options in ("", "-XX:-PrintWarnings"):
        exe = harness.pack(work, {"MainClass": "veltrix.sample.Main", "JvmPath": harness.JVM,
                                   "SplashUntilAppWindow": "0", "AppOptions": "a b", "JvmOptions": options},
                            archives=["app.jar"], name=f"Hello{len(lines)}.exe")
        launcher = lambda: wine.run(wine.winpath(exe))
        java = lambda: wine.run(f"C:\\runtime\\bin\\java.exe {options} -cp {wine.winpath(work)}\\app.jar "
                                "veltrix.sample.Main a b")
        launcher()  # extracts once
        l, j = alternate(launcher, java)
        lines.append(f"hello world {options or '(no options)'}: packed launcher {l * 1000:.0f} ms; "
                     f"java.exe -cp app.jar {j * 1000:.0f} ms; ratio of medians {l / j:.3f}")
    return "\n".join(lines)


def bench_console(wine, work):
    """The console stub on a hello world against java.exe -cp, alternately,
    both started the same way; their output goes to the same files."""
    shutil.copy(OUT / "sample" / "sample.jar", work / "app.jar")
    ini = work / "console.ini"
    ini.write_text("[Launcher]\nMainClass = veltrix.sample.Main\nJvmPath = " + harness.JVM +
                   "\nAppOptions = a b\n[Package]\nArchives = app.jar\n")
    exe = work / "Tool.exe"
    subprocess.run([str(OUT / "veltrix"), "pack", "--console", "--config", str(ini), "--out", str(exe)], check=True)
    tool = lambda: wine.run(wine.winpath(exe))
    java = lambda: wine.run(f"C:\\runtime\\bin\\java.exe -cp {wine.winpath(work)}\\app.jar veltrix.sample.Main a b")
    tool()  # extracts once
    t, j = alternate(tool, java, runs=max(RUNS, 11))
    return (f"console hello world: console launcher {t * 1000:.0f} ms; java.exe -cp app.jar {j * 1000:.0f} ms; "
            f"ratio of medians {t / j:.3f}")


def bench_sink(wine, work):
    """Diagnostics through the JVM's vfprintf hook: the runtime's unified
    logging (-Xlog:gc) bypasses the hook; output through its tty stream
    (-XX:+PrintFlagsFinal) goes through it, one call per line."""
    shutil.copy(OUT / "sample" / "sample.jar", work / "app.jar")
    lines = []
    for name, options in (("plain", ""), ("gc log", "-Xlog:gc"), ("flags", "-XX:+PrintFlagsFinal")):
        exe = harness.pack(work, {"MainClass": "veltrix.sample.Main", "JvmPath": harness.JVM,
                                   "SplashUntilAppWindow": "0", "JvmOptions": options}, archives=["app.jar"],
                            name=f"Sink{len(lines)}.exe")
        java = f"C:\\runtime\\bin\\java.exe {options} -cp {wine.winpath(work)}\\app.jar veltrix.sample.Main"
        j = timed(lambda: wine.run(java))
        try:
            l = f"{timed(lambda: wine.run(wine.winpath(exe), timeout=SINK_LIMIT)) * 1000:.0f} ms"
        except AssertionError:
            l = f"more than {SINK_LIMIT} s (stopped)"
            subprocess.run(["pkill", "-f", exe.name])
        lines.append(f"{name} ({options or 'no options'}): launcher {l}; java.exe {j * 1000:.0f} ms")
        print(lines[-1], flush=True)
    return "\n".join(lines)


def runtime_app(work, name, runtime=True, jvm_path=None):
    """The sample as a packed launcher: with the real runtime inside, or
    with JvmPath naming one beside it."""
    shutil.copy(OUT / "sample" / "sample.jar", work / "app.jar")
    keys = {"MainClass": "veltrix.sample.Main", "SplashUntilAppWindow": "0", "AllowMultipleInstances": "1"}
    if jvm_path:
        keys["JvmPath"] = jvm_path
    package = {"Runtime": str(harness.RUNTIME), "ProductName": "Bench"} if runtime else None
    return harness.pack(work, keys, package, archives=["app.jar"], name=name)


def bench_runtime_pack(work):
    """The embedded runtime on the packing side: the executable's size against
    zip -6 -r of the runtime and the app, a first pack (empty frame cache)
    against that zip, and a repeat pack against a copy of the executable."""
    runtime = harness.RUNTIME
    zipped = work / "runtime.zip"

    def zip_runtime():
        zipped.unlink(missing_ok=True)
        subprocess.run(["zip", "-q", "-6", "-r", str(zipped), runtime.name], cwd=runtime.parent, check=True)
        subprocess.run(["zip", "-q", "-6", "-j", str(zipped), str(OUT / "sample" / "sample.jar")], check=True)

    shutil.copy(OUT / "sample" / "sample.jar", work / "app.jar")
    (work / "app.ini").write_text("[Launcher]\nMainClass = veltrix.sample.Main\n[Package]\nArchives = app.jar\n"
                                  f"Runtime = {runtime}\n")
    exe = work / "App.exe"

    def pack(cache):
        env = dict(os.environ, XDG_CACHE_HOME=str(cache))
        subprocess.run([str(OUT / "veltrix"), "pack", "-c", str(work / "app.ini"), "-o", str(exe)], check=True,
                       env=env, stdout=subprocess.DEVNULL)

    def first_pack():
        shutil.rmtree(work / "cold-cache", ignore_errors=True)
        pack(work / "cold-cache")

    firsts, zips = alternate(first_pack, zip_runtime, runs=3)
    # Both are processes of their own: cp as a user or a build script copies.
    again, copies = alternate(lambda: pack(work / "cold-cache"),
                              lambda: subprocess.run(["cp", str(exe), str(work / "copy.exe")], check=True))
    size, zip_size = exe.stat().st_size, zipped.stat().st_size
    return (f"runtime exe {size / 1e6:.1f} MB; zip -6 -r of runtime and app {zip_size / 1e6:.1f} MB; "
            f"ratio {size / zip_size:.2f} (goal 1.0, stretch 0.75)\n"
            f"first pack {firsts:.1f} s; zip -6 -r {zips:.1f} s; ratio {firsts / zips:.2f} (medians of 3)\n"
            f"repeat pack {again * 1000:.0f} ms; copy of the exe {copies * 1000:.0f} ms; "
            f"ratio {again / copies:.2f} (goal 1.5)")


def anon_peak(pattern, process):
    """Polls the Unix processes whose command line holds `pattern` until
    `process` ends: the highest anonymous (private) resident memory seen."""
    peak = 0
    while process.poll() is None:
        for pid in subprocess.run(["pgrep", "-f", pattern], capture_output=True, text=True).stdout.split():
            try:
                status = Path(f"/proc/{pid}/status").read_text()
            except OSError:
                continue
            for line in status.splitlines():
                if line.startswith("RssAnon:"):
                    peak = max(peak, int(line.split()[1]) * 1024)
        time.sleep(0.02)
    return peak


def bench_runtime(wine, work):
    """The embedded runtime under Wine: a first start (unpack + hello) against
    xcopy of the runtime + java.exe hello from that copy, each pair deleting
    the cache and the copy first; a later start against the same app with
    the runtime beside it; the first start's peak private memory."""
    exe = runtime_app(work, "Embedded.exe")
    digest = [l.split(" = ")[1] for l in subprocess.run([str(OUT / "veltrix"), "inspect", str(exe)],
              capture_output=True, text=True).stdout.splitlines() if l.startswith("Digest = ")][0]
    user = os.environ.get("USER") or "root"
    cached = wine.drive_c / "users" / user / "AppData" / "Local" / "Veltrix" / "runtimes" / digest
    copy = work / "jre-copy"

    def first():
        shutil.rmtree(cached, ignore_errors=True)
        assert wine.run(wine.winpath(exe)).code == 0

    def xcopy_and_java():
        shutil.rmtree(copy, ignore_errors=True)
        assert wine.run(f"xcopy /e /i /q C:\\runtime {wine.winpath(copy)}").code == 0
        assert wine.run(f"{wine.winpath(copy)}\\bin\\java.exe -cp {wine.winpath(work)}\\app.jar "
                        "veltrix.sample.Main").code == 0

    f, x = alternate(first, xcopy_and_java, runs=max(RUNS, 7))
    (work / "jre").unlink(missing_ok=True)
    (work / "jre").symlink_to(harness.RUNTIME.resolve())
    beside = runtime_app(work, "Beside.exe", runtime=False, jvm_path="jre\\bin\\server\\jvm.dll")
    later = lambda: wine.run(wine.winpath(exe))
    installed = lambda: wine.run(wine.winpath(beside))
    later()
    installed()
    l, i = alternate(later, installed, runs=max(RUNS, 15))

    def peak(first_start):
        if first_start:
            shutil.rmtree(cached, ignore_errors=True)
        process = wine.start(wine.winpath(exe))
        value = anon_peak("Embedded.exe", process)
        wine.finish(process)
        return value

    peaks_first = [peak(True) for _ in range(3)]
    peaks_later = [peak(False) for _ in range(3)]
    pf, pl = statistics.median(peaks_first), statistics.median(peaks_later)
    return (f"first start {f * 1000:.0f} ms; xcopy of the runtime + java.exe hello {x * 1000:.0f} ms; "
            f"ratio {f / x:.2f} (goal 1.3; medians of {max(RUNS, 7)} pairs)\n"
            f"later start {l * 1000:.0f} ms; runtime beside the exe {i * 1000:.0f} ms; ratio {l / i:.3f} "
            f"(goal 1.02; medians of {max(RUNS, 15)} pairs)\n"
            f"peak private memory: first start {pf / 1e6:.0f} MB, later start {pl / 1e6:.0f} MB; "
            f"{(pf - pl) / 1e6:+.0f} MB for the unpack (goal 64 MB)")


def peak_rss(args):
    """Runs a command; its peak resident memory in bytes."""
    pid = os.posix_spawn(args[0], args, os.environ)
    _, status, usage = os.wait4(pid, 0)
    assert os.waitstatus_to_exitcode(status) == 0, args
    return usage.ru_maxrss * 1024


def bench_memory(work):
    """Peak memory of pack and inspect for a launcher carrying a 500 MB
    archive: goals below 1.5 times the archive for pack, 64 MB for inspect."""
    archive = work / "big.jar"
    with open(archive, "wb") as f:
        f.write(b"PK\x05\x06" + b"\0" * 18)
        block = os.urandom(1 << 20)
        for _ in range(500):  # in pieces: a child's peak counts what this process holds when it starts
            f.write(block)
        del block
    size = archive.stat().st_size
    ini = work / "big.ini"
    ini.write_text("[Launcher]\nMainClass = a.B\n[Package]\nArchives = big.jar\n")
    out = work / "Big.exe"
    packed = peak_rss([str(OUT / "veltrix"), "pack", "-c", str(ini), "-o", str(out)])
    inspected = peak_rss([str(OUT / "veltrix"), "inspect", str(out)])
    lines = [f"archive {size / 1e6:.0f} MB",
             f"pack: peak {packed / 1e6:.0f} MB, {packed / size:.2f} times the archive (goal below 1.5)",
             f"inspect: peak {inspected / 1e6:.1f} MB (goal below 64 MB)"]
    out.unlink()
    archive.unlink()
    return "\n".join(lines)


def stub_footprint(path):
    """Bytes of code and data in a stub: every section but the resources
    (the splash picture, the icon, the string table) and the relocations."""
    data = Path(path).read_bytes()
    pe = int.from_bytes(data[0x3C:0x40], "little")
    count = int.from_bytes(data[pe + 6:pe + 8], "little")
    optional = int.from_bytes(data[pe + 20:pe + 22], "little")
    table = pe + 24 + optional
    total = 0
    for i in range(count):
        entry = data[table + 40 * i:table + 40 * (i + 1)]
        name = entry[:8].rstrip(b"\0").decode()
        if name not in (".rsrc", ".reloc"):
            total += int.from_bytes(entry[8:12], "little")  # virtual size
    return total


def bench_size():
    lines = []
    for arch in ("x64", "x86"):
        for kind in ("", "-console"):
            stub = f"veltrix-{arch}{kind}.exe"
            size = stub_footprint(OUT / stub)
            lines.append(f"{stub}: code and data {size} bytes ({size / 1024:.1f} KB; goal 96 KB, "
                         f"ratio {size / 98304:.2f})")
            runtime = f"veltrix-{arch}-runtime{kind}.exe"
            with_runtime = stub_footprint(OUT / runtime)
            lines.append(f"{runtime}: code and data {with_runtime} bytes ({with_runtime / 1024:.1f} KB; "
                         f"{(with_runtime - size) / 1024:+.1f} KB for the decoder and the runtime cache; "
                         f"goal 176 KB, ratio {with_runtime / (176 * 1024):.2f})")
    return "\n".join(lines)


def bench_logs(wine, work):
    """Mode-1 output that rolls (through the launcher's pipe and writer
    thread) against mode 1 as Java writes the file itself, alternately: the
    probe prints 20000 lines on each stream into one file."""
    shutil.copy(OUT / "sample" / "probe.jar", work / "probe.jar")
    keys = {"MainClass": "vxtest.Probe", "JvmPath": harness.JVM, "SplashUntilAppWindow": "0", "StdoutMode": "1",
            "StderrMode": "1", "AppOptions": "lines=20000"}
    plain = harness.pack(work, dict(keys, StdoutFile="plain.log", StderrFile="plain.log"),
                          archives=["probe.jar"], name="Plain.exe")
    rolling = harness.pack(work, dict(keys, StdoutFile="roll.log", StderrFile="roll.log", LogMaxSize="1M",
                                       LogKeep="100"), archives=["probe.jar"], name="Rolling.exe")
    run_rolling = lambda: wine.run(wine.winpath(rolling))
    run_plain = lambda: wine.run(wine.winpath(plain))
    run_rolling(), run_plain()  # extract once
    r, p = alternate(run_rolling, run_plain, runs=max(RUNS, 11))
    return (f"mode-1 logs, 2 x 20000 lines: rolling {r * 1000:.0f} ms; Java writing the file {p * 1000:.0f} ms; "
            f"ratio of medians {r / p:.3f}")


def bench_splash(wine, work):
    """A launch that shows a PNG as Java's splash screen against java.exe
    -splash: with the same image, alternately: from the moment the process
    is started to the wall-clock time the probe writes first thing in main."""
    shutil.copy(OUT / "sample" / "probe.jar", work / "probe.jar")
    harness.png(work / "s.png", 400, 300)
    stamp = work / "stamp.txt"
    option = f"-Dprobe.stamp={wine.winpath(stamp)}"
    exe = harness.pack(work, {"MainClass": "vxtest.Probe", "JvmPath": harness.JVM, "SplashUntilAppWindow": "0",
                               "JvmOptions": option}, {"Splash": "s.png"}, archives=["probe.jar"], name="Splash.exe")
    java = (f"C:\\runtime\\bin\\java.exe -splash:{wine.winpath(work)}\\s.png {option} "
            f"-cp {wine.winpath(work)}\\probe.jar vxtest.Probe")

    def to_main(command):
        stamp.unlink(missing_ok=True)
        began = time.time()
        assert wine.run(command).code == 0
        return int(stamp.read_text()) / 1000 - began

    to_main(wine.winpath(exe))  # extracts once
    runs = max(RUNS, 15)
    ours, theirs = [], []
    for _ in range(runs):
        ours.append(to_main(wine.winpath(exe)))
        theirs.append(to_main(java))
    o, j = statistics.median(ours), statistics.median(theirs)
    return (f"PNG splash, process start to main: packed launcher {o * 1000:.0f} ms; java.exe -splash: "
            f"{j * 1000:.0f} ms; ratio of medians {o / j:.3f} ({runs} alternating pairs)")


GROOVY = Path.home() / ".m2/repository/org/apache/groovy/groovy/5.0.8/groovy-5.0.8.jar"


def sharing_archive(folder):
    """The archive (or AOT cache) the helper makes in `folder`, once it is there."""
    return harness.wait_until(lambda: sorted(folder.glob("cds-*.jsa")), 120, f"an archive in {folder}",
                              every=0.2)[0]


def recording_against_off(wine, exe, off, folder, center=statistics.median):
    """`center` (medians) of the start of `exe` that records (its sharing
    files removed first) and of `off` (sharing off), alternately; the
    helper's work after each recording is not the start's, and is waited
    for."""
    def recording():
        for path in folder.glob("cds-*"):
            path.chmod(0o644)
            path.unlink()
        began = time.perf_counter()
        wine.run(wine.winpath(exe))
        spent = time.perf_counter() - began
        sharing_archive(folder)
        return spent

    r, p = [], []
    for _ in range(max(RUNS, 7)):
        r.append(recording())
        p.append(timed(lambda: wine.run(wine.winpath(off))))
    return center(r), center(p)


def sharing_apps(wine, work, jvm, prefix):
    """The hello world and Groovy running a one-line script, each packed with
    sharing on for the runtime `jvm` and started once, so that its helper
    made the archive (or AOT cache): (label, main class, jar, arguments,
    keys, exe, archive) for each."""
    if not GROOVY.exists():
        subprocess.run(["mvn", "-q", "dependency:get", "-Dartifact=org.apache.groovy:groovy:5.0.8"], check=True)
    shutil.copy(OUT / "sample" / "sample.jar", work / "app.jar")
    shutil.copy(GROOVY, work / "groovy-5.0.8.jar")
    apps = [("hello world", "veltrix.sample.Main", "app.jar", "a b"),
            ("Groovy -e", "groovy.ui.GroovyMain", "groovy-5.0.8.jar", '-e "println 1+1"')]
    for number, (label, main_class, jar, args) in enumerate(apps):
        keys = {"MainClass": main_class, "JvmPath": jvm, "SplashUntilAppWindow": "0",
                "JvmOptions": "-XX:-PrintWarnings", "AppOptions": args}
        exe = harness.packing.pack(work, dict(keys, ClassDataSharing="1"), archives=[jar], name=f"{prefix}{number}.exe")
        shutil.rmtree(harness.extraction_dir(wine, exe), ignore_errors=True)
        wine.run(wine.winpath(exe))
        yield label, main_class, jar, args, keys, exe, sharing_archive(harness.extraction_dir(wine, exe))


def bench_sharing(wine, work):
    """Class-data sharing: a start that maps the archive against java.exe
    with the same runtime and options (a hello world, and Groovy running a
    one-line script), and the start that records the classes against the
    same executable packed with sharing off, alternately."""
    folder_of = lambda exe: harness.extraction_dir(wine, exe)
    lines = []
    for label, main_class, jar, args, keys, exe, archive in sharing_apps(wine, work, harness.JVM, "Cds"):
        ours = lambda: wine.run(wine.winpath(exe))
        java = lambda: wine.run(f"C:\\runtime\\bin\\java.exe -XX:-PrintWarnings -cp {wine.winpath(work)}\\{jar} "
                                f"{main_class} {args}")
        o, j = alternate(ours, java, runs=max(RUNS, 15))
        disk = sum(p.stat().st_size for p in folder_of(exe).glob("cds-*"))
        lines.append(f"{label}, archive mapped: packed launcher {o * 1000:.0f} ms; java.exe -cp {jar} "
                     f"{j * 1000:.0f} ms; ratio of medians {o / j:.3f}; sharing files {disk / 1e6:.1f} MB "
                     f"(archive {archive.stat().st_size / 1e6:.1f} MB)")
        if label == "hello world":
            off = harness.packing.pack(work, dict(keys, ClassDataSharing="0"), archives=[jar],
                                        name="CdsOff.exe")
            r, p = recording_against_off(wine, exe, off, folder_of(exe))
            lines.append(f"{label}, the start that records: {r * 1000:.0f} ms; sharing off {p * 1000:.0f} ms; "
                         f"ratio of medians {r / p:.3f}")
    return "\n".join(lines)


def bench_boot(wine, work):
    """The README's Spring Boot sample (built by real Maven, with the
    options that let a server run under Wine) as a Windows service: from
    the start to the first HTTP response with its class-data archive in
    place, against `java -jar` of the fat jar with the same runtime and
    options; and its stop against the same application's shutdown after
    System.exit under java.exe (a Wine process that touches a file the
    application polls, then the end of java.exe), alternately."""
    # A console exe: -start and -stop answer on the console, not in a box.
    project = harness.build_boot_app(wine, work / "hello", "-Dveltrix.console=true")
    options = harness.wine_server_options(wine)
    exe = work / "hello.exe"
    shutil.copy(project / "target" / "hello-1.0.0.exe", exe)
    fat = wine.winpath(project / "target" / "hello-1.0.0.jar")
    shutil.copy(OUT / "sample" / "probe.jar", work / "probe.jar")  # vxtest.ExitOnFile
    machine = wine.drive_c / "ProgramData" / "Veltrix"
    url = f"http://127.0.0.1:{harness.BOOT_PORT}/"

    answered = lambda: harness.http_get(url)

    def control(word):
        code, out, err = harness.shell(wine, exe, [word], timeout=180)
        assert code == 0, (word, code, out, err)

    def service_start():
        control("-start")
        answered()

    def service_stop():
        control("-stop")

    harness.shell(wine, exe, ["-stop"], timeout=180)  # what an interrupted run left
    harness.shell(wine, exe, ["-uninstall"], timeout=180)
    shutil.rmtree(machine, ignore_errors=True)  # its archive too: the first run below records
    try:
        control("-install")
        service_start()
        service_stop()  # the first run records its classes; the helper makes the archive after it
        deadline = time.time() + 300
        while not list(machine.glob("*/cds-*.jsa")):
            assert time.time() < deadline, "no archive was made"
            time.sleep(0.5)
        time.sleep(2)  # the helper's last moves
        stop_file = work / "stop-java"
        java = None

        def java_start():
            nonlocal java
            stop_file.unlink(missing_ok=True)
            java = subprocess.Popen(
                [harness.WINE, "C:\\runtime\\bin\\java.exe", *options.split(), "-cp",
                 f"{fat};{wine.winpath(work / 'probe.jar')}", "vxtest.ExitOnFile",
                 wine.winpath(stop_file), "org.springframework.boot.loader.launch.JarLauncher"],
                env=wine.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            answered()

        def java_stop():
            wine.call(["cmd", "/c", f"type nul > {wine.winpath(stop_file)}"])
            java.wait(timeout=180)

        starts, stops = ([], []), ([], [])
        for _ in range(max(RUNS, 7)):
            starts[0].append(timed(service_start))
            stops[0].append(timed(service_stop))
            starts[1].append(timed(java_start))
            stops[1].append(timed(java_stop))
        (so, sj), (po, pj) = [(statistics.median(a), statistics.median(b)) for a, b in (starts, stops)]
        return (f"Spring Boot sample, start to first HTTP response (archive mapped): service {so * 1000:.0f} ms; "
                f"java -jar {sj * 1000:.0f} ms; ratio of medians {so / sj:.3f}\n"
                f"Spring Boot sample, stop: -stop {po * 1000:.0f} ms; System.exit under java.exe "
                f"{pj * 1000:.0f} ms; ratio of medians {po / pj:.3f}")
    finally:
        harness.shell(wine, exe, ["-stop"], timeout=180)
        harness.shell(wine, exe, ["-uninstall"], timeout=180)


# What each name measures, in the order they run: on the build host, then
# in one Wine session.
# Each JVM start under Wine spends about 0.6 s in Wine's dbghelp: HotSpot
# calls SymInitialize when it loads its first library, and Wine's version
# then reads the symbols of every Unix library of the Wine process, however
# deferred the loads were asked to be. On Windows that call reads nothing
# until a symbol is needed. It is the same on both sides of a ratio and
# pulls every ratio towards 1, so the AOT figures are also taken with
# Wine's own switch for it (DBGHELP_NOLIVE), on both sides alike.
WINE_CONDITIONS = [("as Wine runs it", {}), ("without Wine's symbol scan", {"DBGHELP_NOLIVE": "1"})]


@contextlib.contextmanager
def wine_environment(wine, variables):
    """`variables` in every Wine process started inside, then as before."""
    before = {name: wine.env.get(name) for name in variables}
    wine.env.update(variables)
    try:
        yield
    finally:
        for name, value in before.items():
            if value is None:
                wine.env.pop(name, None)
            else:
                wine.env[name] = value


def bench_aot(wine, work):
    """Java 25: a start that uses the launcher's AOT cache against java.exe
    with an AOT cache made by hand (-XX:AOTCacheOutput, then -XX:AOTCache),
    the best a user can do alone, and against plain java.exe, alternately;
    then the start that records against a start with sharing off."""
    folder_of = lambda exe: harness.extraction_dir(wine, exe)
    java_exe = "C:\\runtime25\\bin\\java.exe"
    lines = []
    for label, main_class, jar, args, keys, exe, cache in sharing_apps(wine, work, harness.JVM25, "Aot"):
        command = f"-XX:-PrintWarnings -cp {wine.winpath(work)}\\{jar} {main_class} {args}"
        hand_made = f"{wine.winpath(work)}\\{jar}.aot"
        wine.run(f"{java_exe} -XX:AOTCacheOutput={hand_made} {command}", timeout=300)
        ours = lambda: wine.run(wine.winpath(exe))
        java_aot = lambda: wine.run(f"{java_exe} -XX:AOTCache={hand_made} {command}")
        java_plain = lambda: wine.run(f"{java_exe} {command}")
        for condition, variables in WINE_CONDITIONS:
            with wine_environment(wine, variables):
                o, a = alternate(ours, java_aot, runs=max(RUNS, 15), center=trimmed_mean)
                o2, p = alternate(ours, java_plain, runs=max(RUNS, 15), center=trimmed_mean)
            lines.append(f"{label}, cache in place, {condition}: packed launcher {o * 1000:.0f} ms; "
                         f"java.exe -XX:AOTCache {a * 1000:.0f} ms; ratio {o / a:.3f} (goal 0.9); against plain "
                         f"java.exe {o2 * 1000:.0f} ms / {p * 1000:.0f} ms: {o2 / p:.3f} "
                         f"(cache {cache.stat().st_size / 1e6:.1f} MB)")
        # Why the launcher records a class list, not a configuration: what
        # -XX:AOTMode=record costs a start, and how a cache made from a class
        # list starts against one made by -XX:AOTCacheOutput.
        listed, dumped = f"{wine.winpath(work)}\\{jar}.classlist", f"{wine.winpath(work)}\\{jar}.listed.aot"
        wine.run(f"{java_exe} -XX:DumpLoadedClassList={listed} {command}", timeout=300)
        wine.run(f"{java_exe} -Xshare:dump -XX:+AOTClassLinking -XX:SharedClassListFile={listed} "
                 f"-XX:SharedArchiveFile={dumped} -XX:-PrintWarnings -cp {wine.winpath(work)}\\{jar}", timeout=300)
        java_listed = lambda: wine.run(f"{java_exe} -XX:AOTCache={dumped} {command}")
        configuration = f"{wine.winpath(work)}\\{jar}.aotconf"
        java_record = lambda: wine.run(f"{java_exe} -XX:AOTMode=record -XX:AOTConfiguration={configuration} {command}")
        with wine_environment(wine, WINE_CONDITIONS[1][1]):
            l, h = alternate(java_listed, java_aot, runs=max(RUNS, 15), center=trimmed_mean)
            r, q = alternate(java_record, java_plain, runs=max(RUNS, 7), center=trimmed_mean)
        lines.append(f"{label}, {WINE_CONDITIONS[1][0]}: java.exe with a cache made from a class list "
                     f"{l * 1000:.0f} ms; with -XX:AOTCacheOutput's {h * 1000:.0f} ms: {l / h:.3f}; "
                     f"java.exe -XX:AOTMode=record {r * 1000:.0f} ms; plain {q * 1000:.0f} ms: {r / q:.3f}")
        if label == "hello world":
            off = harness.packing.pack(work, dict(keys, ClassDataSharing="0"), archives=[jar], name="AotOff.exe")
            for condition, variables in WINE_CONDITIONS:
                with wine_environment(wine, variables):
                    r, q = recording_against_off(wine, exe, off, folder_of(exe), center=trimmed_mean)
                lines.append(f"{label}, the start that records, {condition}: {r * 1000:.0f} ms; sharing off "
                             f"{q * 1000:.0f} ms; ratio of medians {r / q:.3f} (goal 1.3)")
    return "\n".join(lines)


HOST_BENCHES = {"size": lambda work: bench_size(), "memory": bench_memory, "pack": bench_pack,
                "maven": bench_maven, "runtime-pack": bench_runtime_pack}
WINE_BENCHES = {"extract": bench_extract, "launch": bench_launch, "sink": bench_sink, "console": bench_console,
                "runtime": bench_runtime, "logs": bench_logs, "splash": bench_splash, "sharing": bench_sharing, "aot": bench_aot,
                "boot": bench_boot}


def main(which):
    unknown = sorted(set(which) - set(HOST_BENCHES) - set(WINE_BENCHES))
    if unknown:
        sys.exit(f"bench.py: no bench named {', '.join(unknown)} (known: {', '.join([*HOST_BENCHES, *WINE_BENCHES])})")
    work = BUILD / "bench-work"
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)

    def run(bench, *args):
        result = bench(*args)
        if result is not None:  # the sink bench prints its own
            print(result, flush=True)

    for name, bench in HOST_BENCHES.items():
        if name in which:
            run(bench, work)
    if set(which) & set(WINE_BENCHES):
        wine = harness.open_session(BUILD / "bench-prefix", fresh=False)  # made once, kept
        wine.drive_c.joinpath("bench").mkdir(exist_ok=True)
        inside = wine.drive_c / "bench"
        try:
            for name, bench in WINE_BENCHES.items():
                if name in which:
                    run(bench, wine, inside)
        finally:
            wine.close()


if __name__ == "__main__":
    main(sys.argv[1:] or ["size", "memory", "pack", "extract", "launch", "sink", "console"])
