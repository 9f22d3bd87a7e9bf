"""Java's own splash screen through the runtime's splash library, as
java.exe shows it: SplashScreen.getSplashScreen() hands it to the
application."""
import shutil

import pytest

from harness import JVM, JVM25, PROBE, launcher, png
from packing import probe_jar_with_splash


def seen(path):
    return dict(line.split("=", 1) for line in path.read_text().splitlines())


def java_exe_sees(wine, appdir, option, jvm=JVM):
    java = jvm.replace("server\\jvm.dll", "java.exe")
    out = appdir / "java-seen.txt"
    shutil.copy(PROBE, appdir / "probe.jar")
    wine.run(f"{java} {option} -cp {wine.winpath(appdir)}\\probe.jar vxtest.Probe splash={wine.winpath(out)}")
    return seen(out)


@pytest.mark.parametrize("jvm", [JVM, JVM25], ids=["21", "25"])
@pytest.mark.parametrize("image", ["splash.png", "missing.png"])
def test_the_splash_option_shows_javas_splash_as_java_exe_does(wine, appdir, image, jvm):
    png(appdir / "splash.png", 240, 160)
    exe = launcher(wine, appdir, JvmOptions=f"-splash:{image}", AppOptions=f"splash={wine.winpath(appdir)}\\seen.txt",
                   JvmPath=jvm)
    assert wine.run(wine.winpath(exe)).code == 0  # the option is taken out: the JVM would refuse it
    ours = seen(appdir / "seen.txt")
    baseline = java_exe_sees(wine, appdir, f"-splash:{wine.winpath(appdir)}\\{image}", jvm)
    if image == "missing.png":
        assert ours == baseline == {"splash": "null"}
    else:
        assert ours["splash"] == baseline["splash"] == "240x160"
        assert ours["url"].endswith("/splash.png") and ours["closed"] == "true"


def test_a_splash_image_beside_the_executable_that_others_may_change_is_not_read(wine, appdir):
    """The image library parses it in the application's process, so it gets
    the INI file's trust test; java.exe, which has none, shows it."""
    png(appdir / "splash.png", 240, 160)
    (appdir / "splash.png").chmod(0o666)  # others may write it
    exe = launcher(wine, appdir, JvmOptions="-splash:splash.png", AppOptions=f"splash={wine.winpath(appdir)}\\seen.txt")
    assert wine.run(wine.winpath(exe)).code == 0
    assert seen(appdir / "seen.txt") == {"splash": "null"}
    assert java_exe_sees(wine, appdir, f"-splash:{wine.winpath(appdir)}\\splash.png")["splash"] == "240x160"


def test_a_png_packed_as_the_splash_is_shown_by_the_runtimes_splash_library(wine, appdir):
    """[Package] Splash = a PNG (with alpha) is stored in the executable and
    shown as java.exe shows one; no bitmap splash window shows beside it."""
    png(appdir / "art.png", 200, 120)
    exe = launcher(wine, appdir, package={"Splash": "art.png"}, SplashUntilAppWindow=None,
                   AppOptions=f"splash={wine.winpath(appdir)}\\seen.txt")
    (appdir / "art.png").unlink()  # it travels inside
    assert wine.run(wine.winpath(exe)).code == 0
    ours = seen(appdir / "seen.txt")
    assert ours["splash"] == "200x120" and ours["url"].endswith("art.png") and ours["closed"] == "true"
    assert not wine.windows(exe.name, wait=0, cls="Static")


def jar_with_splash(appdir, image_size, variants=()):
    """The probe's classes in a jar whose manifest names a splash image in
    it, with `variants` ((name, size)) beside it."""
    files = {}
    for name, size in [("in-jar.png", image_size)] + list(variants):
        png(appdir / "variant.png", *size)
        files["images/" + name] = (appdir / "variant.png").read_bytes()
    return probe_jar_with_splash(appdir / "app.jar", "images/in-jar.png", files)


@pytest.mark.parametrize("package,size", [({}, "64x48"), ({"Splash": "packed.png"}, "90x30")])
def test_the_main_jars_splash_image_is_shown_unless_the_config_names_one(wine, appdir, package, size):
    jar = jar_with_splash(appdir, (64, 48))
    png(appdir / "packed.png", 90, 30)
    exe = launcher(wine, appdir, package=package, archives=[jar], SplashUntilAppWindow=None,
                   AppOptions=f"splash={wine.winpath(appdir)}\\seen.txt")
    assert wine.run(wine.winpath(exe)).code == 0
    assert seen(appdir / "seen.txt")["splash"] == size


# Sizes the application sees: a variant's own size over the display's scale,
# so each variant below gives a size of its own.
@pytest.mark.parametrize("dpi,variants,size", [
    (144, {"art@150pct.png": (300, 150), "art@2x.png": (400, 200)}, "200x100"),
    (192, {"art@150pct.png": (300, 150), "art@2x.png": (400, 200)}, "200x100"),
    (192, {"art@200pct.png": (400, 160), "art@2x.png": (400, 200)}, "200x80"),
    (144, {"art@2x.png": (400, 200)}, "200x120"),  # no 150 % image: the one at 100 %
])
def test_a_packed_splash_shows_the_variant_java_exe_picks_for_the_display(wine, appdir, dpi, variants, size):
    art = appdir / "art"
    art.mkdir()
    png(art / "art.png", 200, 120)
    for name, dimensions in variants.items():
        png(art / name, *dimensions)
    exe = launcher(wine, appdir, package={"Splash": str(art / "art.png")}, SplashUntilAppWindow=None,
                   AppOptions=f"splash={wine.winpath(appdir)}\\seen.txt")
    with wine.display_dpi(dpi):
        assert wine.run(wine.winpath(exe)).code == 0
        baseline = java_exe_sees(wine, appdir, f"-splash:{wine.winpath(art)}\\art.png")
    ours = seen(appdir / "seen.txt")
    assert ours["splash"] == baseline["splash"] == size
    assert ours["url"].endswith("/art.png")  # named as the picture at 100 %, as java.exe names it


def test_the_main_jars_splash_shows_its_variant_for_the_display(wine, appdir):
    jar = jar_with_splash(appdir, (64, 48), [("in-jar@2x.png", (256, 96)), ("in-jar@150pct.png", (90, 90))])
    exe = launcher(wine, appdir, archives=[jar], SplashUntilAppWindow=None,
                   AppOptions=f"splash={wine.winpath(appdir)}\\seen.txt")
    with wine.display_dpi(192):
        assert wine.run(wine.winpath(exe)).code == 0
    assert seen(appdir / "seen.txt")["splash"] == "128x48"


@pytest.mark.parametrize("keys", [{"SplashSeconds": "1", "SplashUntilAppWindow": "0"},
                                  {"SplashSeconds": "1", "SplashUntilAppWindow": "1"}])
def test_the_bitmap_splash_timings_leave_javas_splash_to_the_application(wine, appdir, keys):
    """The application closes Java's splash (or its first window does), not
    the launcher's SplashSeconds: three seconds on, the splash is still
    there for the application to draw on."""
    png(appdir / "art.png", 200, 120)
    exe = launcher(wine, appdir, package={"Splash": "art.png"},
                   AppOptions=f"sleep=3000 splash={wine.winpath(appdir)}\\seen.txt", **keys)
    assert wine.run(wine.winpath(exe)).code == 0
    ours = seen(appdir / "seen.txt")
    assert ours["splash"] == "200x120" and ours["closed"] == "true"


def test_javas_splash_closes_when_the_first_window_shows_as_under_java_exe(wine, appdir):
    png(appdir / "art.png", 200, 120)
    before, after = appdir / "before.txt", appdir / "after.txt"
    options = f"splashlook={wine.winpath(before)} window=2000 sleep=500 splashlook={wine.winpath(after)}"
    exe = launcher(wine, appdir, package={"Splash": "art.png"}, SplashUntilAppWindow="1", AppOptions=options)
    assert wine.run(wine.winpath(exe)).code == 0
    ours = seen(before), seen(after)
    java = JVM.replace("server\\jvm.dll", "java.exe")
    shutil.copy(PROBE, appdir / "probe.jar")
    wine.run(f"{java} -splash:{wine.winpath(appdir)}\\art.png -cp {wine.winpath(appdir)}\\probe.jar vxtest.Probe "
             + options)
    assert [s["splash"] for s in ours] == [seen(before)["splash"], seen(after)["splash"]] == ["200x120", "null"]
