"""Which DLLs a launched application loads: its own JNI library and the DLL
beside that library keep working, as under java.exe, while a DLL named
only by its file name is never taken from the launcher's folder."""
import shutil

from harness import JVM, OUT, PROBE, launcher


def native_answer(path):
    return dict(line.split("=", 1) for line in path.read_text().splitlines())


def test_jni_library_with_a_neighbour_runs_and_a_planted_system_dll_is_not_loaded(wine, appdir):
    native = appdir / "native"
    native.mkdir()
    for name in ("vx_native.dll", "vx_helper.dll"):
        shutil.copy(OUT / "tools" / name, native / name)
    # A DLL the runtime's libraries load by bare name (awt.dll loads
    # WINSPOOL.DRV), planted beside the launcher as in a download folder.
    shutil.copy(OUT / "tools" / "vx_helper.dll", appdir / "WINSPOOL.DRV")
    shutil.copy(PROBE, appdir / "probe.jar")
    library = wine.winpath(native)  # the application loads the neighbour, then its JNI library

    baseline = appdir / "java.txt"
    java = JVM.replace("server\\jvm.dll", "java.exe")
    r = wine.run(f"{java} -cp {wine.winpath(appdir)}\\probe.jar vxtest.Probe "
                    f"native={library},WINSPOOL.DRV,{wine.winpath(baseline)}", cwd=wine.winpath(appdir))
    assert r.code == 0, r.stderr + r.stdout
    ours = appdir / "ours.txt"
    exe = launcher(wine, appdir, AppOptions=f"native={library},WINSPOOL.DRV,{wine.winpath(ours)}")
    assert wine.run(wine.winpath(exe)).code == 0

    expected, got = native_answer(baseline), native_answer(ours)
    assert expected["answer"] == got["answer"] == "42"
    assert got["library"].lower() != f"{wine.winpath(appdir)}\\winspool.drv".lower()
    assert got["library"].lower() == expected["library"].lower()  # the system's own, as java.exe loads it
