"""The splash window as a user sees it on the Xvfb desktop, read back by the
UI driver: where it stands, what closes it, and what comes to the front."""
import subprocess
import time

from functools import partial

import pytest

import harness
from harness import OUT, message_text

# The probe with the stub's own splash picture ("Splash = stub").
launcher = partial(harness.launcher, package={"Splash": "stub"}, AllowMultipleInstances="1",
                   SplashUntilAppWindow=None)

SCREEN = (1280, 1024)


def splash(wine, exe, wait=0):
    found = wine.windows(exe.name, wait=wait, cls="Static")
    return found[0] if found else None


def test_splash_stays_until_the_application_window_then_it_is_in_front(wine, appdir):
    exe = launcher(wine, appdir, AppOptions="sleep=2500 window=4000")
    process = wine.start(wine.winpath(exe))
    shown = splash(wine, exe, wait=20000)
    assert shown is not None
    assert shown["title"] == "Loading application..."
    left, top, right, bottom = shown["rect"]
    assert (right - left, bottom - top) == (300, 225)
    assert (left, top) == ((SCREEN[0] - 300) // 2, (SCREEN[1] - 225) // 2)
    shots = OUT / "screenshots"
    shots.mkdir(exist_ok=True)
    wine.screenshot(shots / "splash.png")
    frame = wine.windows(exe.name, wait=30000, cls="SunAwtFrame")
    assert frame
    time.sleep(1.2)
    assert splash(wine, exe) is None
    frame = wine.windows(exe.name, cls="SunAwtFrame")[0]
    assert frame["foreground"]
    assert wine.finish(process).code == 0


def test_splash_seconds_close_it_whatever_the_application_shows(wine, appdir):
    # The application runs far longer than the splash may stay, so a splash
    # closed by the application's end rather than by the timer is caught.
    # Each look at the desktop is a Wine process of its own, so the upper
    # bound leaves room for a slow machine.
    exe = launcher(wine, appdir, SplashUntilAppWindow="0", SplashSeconds="3", AppOptions="sleep=25000")
    process = wine.start(wine.winpath(exe))
    assert splash(wine, exe, wait=20000) is not None
    appeared = time.time()
    while splash(wine, exe) is not None and time.time() - appeared < 20:
        time.sleep(0.2)
    lasted = time.time() - appeared
    assert process.poll() is None, "the application ended before the splash closed"
    assert 1.5 < lasted < 12
    assert wine.finish(process).code == 0


def test_failed_jvm_creation_closes_the_splash_and_the_box_is_in_front(wine, appdir):
    exe = launcher(wine, appdir, JvmPath="missing\\jvm.dll", JvmSearchOrder="0")
    process = wine.start(wine.winpath(exe))
    box = wine.windows(exe.name, wait=30000, cls="#32770")
    assert box
    time.sleep(1.2)
    assert splash(wine, exe) is None
    box = wine.windows(exe.name, wait=1000, cls="#32770", press=1)[0]
    assert message_text(box) == "Unable to locate suitable Java Runtime Environment on this machine."
    assert box["foreground"]
    assert wine.finish(process).code == -1


def test_with_both_set_only_the_application_window_closes_it(wine, appdir):
    exe = launcher(wine, appdir, SplashSeconds="1", AppOptions="sleep=4000 window=2000")
    process = wine.start(wine.winpath(exe))
    assert splash(wine, exe, wait=20000) is not None
    time.sleep(2.5)
    assert splash(wine, exe) is not None  # SplashSeconds has no effect
    assert wine.windows(exe.name, wait=30000, cls="SunAwtFrame")
    time.sleep(1.2)
    assert splash(wine, exe) is None
    assert wine.finish(process).code == 0


def test_with_neither_set_there_is_no_splash(wine, appdir):
    exe = launcher(wine, appdir, SplashUntilAppWindow="0", SplashSeconds="0",
                   AppOptions=f"touch={wine.winpath(appdir)}\\started sleep=2500")
    process = wine.start(wine.winpath(exe))
    wine.wait_for_file(appdir / "started")
    assert splash(wine, exe) is None
    assert wine.finish(process).code == 0


def test_an_application_without_a_splash_line_shows_none(wine, appdir):
    """The stub's picture is a sample: a server packed without a Splash line
    shows no splash, even with the shipped SplashUntilAppWindow (it used to
    keep the stub's picture on screen for its whole run)."""
    exe = launcher(wine, appdir, package={}, AppOptions=f"touch={wine.winpath(appdir)}\\started sleep=3000")
    shown = subprocess.run([str(OUT / "veltrix"), "inspect", str(exe)], capture_output=True, text=True).stdout
    assert "Splash = absent" in shown
    process = wine.start(wine.winpath(exe))
    wine.wait_for_file(appdir / "started")
    assert splash(wine, exe) is None
    assert wine.finish(process).code == 0


def test_without_bitmap_the_launch_goes_on_without_a_visible_splash(wine, appdir):
    # The splash would stay a minute: a window shown without a picture is
    # still there when the application has started.
    exe = launcher(wine, appdir, package={"Splash": ""}, SplashUntilAppWindow="0", SplashSeconds="60",
                   AppOptions=f"touch={wine.winpath(appdir)}\\started sleep=3000")
    process = wine.start(wine.winpath(exe))
    wine.wait_for_file(appdir / "started")
    assert splash(wine, exe) is None
    assert wine.finish(process).code == 0


@pytest.mark.parametrize("dpi", [144, 192])
def test_the_splash_is_scaled_and_centred_on_a_scaled_display(wine, appdir, dpi):
    """The process is DPI-aware, so Windows does not stretch its windows:
    the splash picture is drawn at the display's scale itself."""
    with wine.display_dpi(dpi):
        exe = launcher(wine, appdir, SplashUntilAppWindow="0", SplashSeconds="30", AppOptions="sleep=8000")
        process = wine.start(wine.winpath(exe))
        shown = splash(wine, exe, wait=20000)
        assert shown is not None
        left, top, right, bottom = shown["rect"]
        size = ((300 * dpi + 48) // 96, (225 * dpi + 48) // 96)  # rounded, as MulDiv does
        assert (right - left, bottom - top) == size
        assert (left, top) == ((SCREEN[0] - size[0]) // 2, (SCREEN[1] - size[1]) // 2)
        wine.screenshot(OUT / "screenshots" / f"splash-{dpi}.png")
        assert wine.finish(process).code == 0
