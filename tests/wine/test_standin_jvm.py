"""What a real JVM will not do on demand, shown with the scripted stand-in
jvm.dll: the exact option array, missing exports, JNI steps that fail, the
abort hook and the exit hook's hand-over."""
import shutil

import pytest

from harness import OUT, extraction_dir, message_text, pack, wait_until


def standin(wine, appdir, script, dll="fakejvm.dll", **keys):
    shutil.copy(OUT / "tools" / dll, appdir / "jvm.dll")
    wine.env["VX_FAKEJVM"] = f"log={wine.winpath(appdir)}\\jvm.log," + script
    values = {"MainClass": "vxtest.Probe", "JvmPath": "jvm.dll", "JvmSearchOrder": "0",
              "SplashUntilAppWindow": "0"}
    values.update(keys)
    return pack(appdir, values)


@pytest.fixture
def fake(wine):
    yield wine
    wine.env.pop("VX_FAKEJVM", None)


def log(appdir):
    return (appdir / "jvm.log").read_text(encoding="utf-8").splitlines()


def test_exact_option_array(fake, appdir):
    lib = appdir / "lib"
    (lib / "sub").mkdir(parents=True)
    (lib / "a.jar").write_bytes(b"")
    (lib / "sub" / "b.zip").write_bytes(b"")
    exe = standin(fake, appdir, "", JvmOptions='-Xmx256m "-Dp=a b" -Dhome=%JAVA_HOME%.', ClassPath="lib;app.jar")
    assert fake.run(fake.winpath(exe) + " x").code == 0
    lines = log(appdir)
    options = [l[len("option "):] for l in lines if l.startswith("option ")]
    assert lines[:3] == ["version 00010002", "nOptions 7", "ignoreUnrecognized 0"]
    assert options[:3] == ["vfprintf|hook", "abort|hook", "exit|hook"]  # first, to hear about bad options
    assert options[3:] == ["-Xmx256m|none", "-Dp=a b|none", "-Dhome=.|none",
                           "-Djava.class.path=lib;lib\\a.jar;lib\\sub\\b.zip;app.jar|none"]
    assert "NewString x" in lines and "DestroyJavaVM" in lines


def test_empty_options_and_class_path_give_the_hooks_alone(fake, appdir):
    exe = standin(fake, appdir, "")
    assert fake.run(fake.winpath(exe)).code == 0
    lines = log(appdir)
    assert lines[1] == "nOptions 3"
    assert [l for l in lines if l.startswith("option ")] == ["option vfprintf|hook", "option abort|hook",
                                                           "option exit|hook"]


def test_missing_export(fake, appdir):
    exe = standin(fake, appdir, "", dll="fakejvm_noargs.dll")
    process = fake.start(fake.winpath(exe))
    assert message_text(fake.dismiss(exe.name)) == "Unable to locate JNI interfaces in jvm.dll"
    assert fake.finish(process).code == -1


@pytest.mark.parametrize("script,keys,message", [
    ("no-system", {"StdoutMode": "1"}, "Error locating class: java/lang/System"),
    ("no-array", {}, "Error instantiating object: java/lang/String[]"),
    ("throw", {}, "Error invoking method: main(java/lang/String[])"),
])
def test_failing_jni_steps_are_reported(fake, appdir, script, keys, message):
    exe = standin(fake, appdir, script, **keys)
    process = fake.start(fake.winpath(exe))
    box = fake.dismiss(exe.name)
    assert message_text(box) == message
    assert not [c for c in box["children"] if c["id"] == 1002]  # nothing captured: the plain box
    assert fake.finish(process).code == -1


def test_creation_failure_shows_the_captured_complaint(fake, appdir):
    exe = standin(fake, appdir, "create-fail")
    process = fake.start(fake.winpath(exe))
    dialog = fake.windows(exe.name, wait=30000, cls="#32770", settle=300)[0]
    details = [c for c in dialog["children"] if c["id"] == 1002][0]["text"]
    assert details == "fake complaint: option rejected\r\n"
    assert message_text(dialog) == "Unable to create JVM instance using jvm.dll"
    fake.windows(exe.name, wait=1000, cls="#32770", press=1)
    assert fake.finish(process).code == -1


def test_abort_hook_reports_and_runs_the_exit_steps(fake, appdir):
    (appdir / "a.jar").write_bytes(b"archive")
    shutil.copy(OUT / "tools" / "fakejvm.dll", appdir / "jvm.dll")
    fake.env["VX_FAKEJVM"] = f"log={fake.winpath(appdir)}\\jvm.log,abort"
    exe = pack(appdir, {"MainClass": "vxtest.AbortCase", "JvmPath": "jvm.dll", "JvmSearchOrder": "0",
                        "SplashUntilAppWindow": "0", "RemoveTempFiles": "1"}, archives=["a.jar"])
    process = fake.start(fake.winpath(exe))
    dialog = fake.windows(exe.name, wait=30000, cls="#32770", settle=300)[0]
    assert message_text(dialog) == "Unable to create JVM instance using jvm.dll"
    fake.windows(exe.name, wait=1000, cls="#32770", press=1)
    assert fake.finish(process).code == 3  # the C library's abort
    extracted = extraction_dir(fake, exe) / "a.jar"
    # The cleanup child starts after us, one more Wine process.
    wait_until(lambda: not extracted.exists(), 30, "the cleanup child removes the extracted archive")


def test_exit_hook_ends_with_the_applications_code_and_releases_the_mutex(fake, appdir):
    exe = standin(fake, appdir, "exit=7")
    assert fake.run(fake.winpath(exe)).code == 7
    lines = log(appdir)
    assert "CallStaticVoidMethod" in lines and "DestroyJavaVM" not in lines
