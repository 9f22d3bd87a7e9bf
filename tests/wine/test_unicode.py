"""Every character reaches Java intact: the launcher runs with UTF-8 as its
code page, from a folder whose name no ANSI code page holds, on the real
runtime. The UI driver reads windows back as UTF-8 too."""
import shutil
import subprocess

from harness import OUT, PROBE, details_text, launcher, message_text, read_report

FOLDER = "Präsentation 日本 Ωmega"
WORDS = ["日本語", "Ωmega", "café", "😀", "mixed 日本 Ω"]


def unicode_dir(appdir):
    path = appdir / FOLDER
    path.mkdir()
    return path


def unicode_launcher(wine, directory, jar_name="prüfung_日本.jar", **keys):
    """The probe from an archive whose name no ANSI code page holds, with a
    property value of the same kind."""
    shutil.copy(PROBE, directory / jar_name)
    keys.setdefault("JvmOptions", f'"-Dprobe.report={wine.winpath(directory)}\\report.txt" '
                                  "-Dprobe.value=Café_Ωmega_日本_😀")
    return launcher(wine, directory, archives=[jar_name], **keys)


def test_arguments_options_archive_names_and_file_names(wine, appdir):
    directory = unicode_dir(appdir)
    (directory / "データ.txt").write_text("x")
    exe = unicode_launcher(wine, directory)
    quoted = '"mixed 日本 Ω"'
    line = f'"{wine.winpath(exe)}" 日本語 Ωmega café 😀 {quoted} "seen={wine.winpath(directory)}\\データ.txt"'
    assert wine.run(line).code == 0
    report = read_report(directory / "report.txt")
    assert [report[f"arg{i}"] for i in range(5)] == WORDS
    assert report["probe.value"] == "Café_Ωmega_日本_😀"
    assert "prüfung_日本.jar" in report["java.class.path"]
    assert report["user.dir"] == wine.winpath(directory)
    assert report["veltrix.exe.path"] == wine.winpath(exe)
    # The runtime created in the process agrees on the code page.
    assert report["sun.jnu.encoding"] == "UTF-8"
    assert report["native.encoding"] == "UTF-8"
    assert report["file.encoding"] == "UTF-8"
    assert (directory / "データ.txt.seen").exists()  # a CJK file name opens from Java


def test_environment_variables_in_options_keep_every_character(wine, appdir):
    directory = unicode_dir(appdir)
    exe = unicode_launcher(wine, directory,
                   JvmOptions=f'"-Dprobe.report={wine.winpath(directory)}\\report.txt" "-Dprobe.value=%VX_TEXT%"')
    assert wine.run(f'"{wine.winpath(exe)}"', env={"VX_TEXT": "Ωmega 日本 😀 café"}).code == 0
    assert read_report(directory / "report.txt")["probe.value"] == "Ωmega 日本 😀 café"


def test_ini_override_in_utf8_with_and_without_a_byte_order_mark(wine, appdir):
    directory = unicode_dir(appdir)
    exe = unicode_launcher(wine, directory, IniFile="app.ini")
    report = f"{wine.winpath(directory)}\\report.txt"
    for bom in (b"", b"\xef\xbb\xbf"):
        (directory / "app.ini").write_bytes(
            bom + f'[Application Configuration]\r\nJvmOptions="-Dprobe.report={report}" -Dprobe.value=Ωmega_日本\r\n'
            .encode("utf-8"))
        assert wine.run(f'"{wine.winpath(exe)}"').code == 0
        assert read_report(directory / "report.txt")["probe.value"] == "Ωmega_日本", bom


def test_configured_message_and_captured_output_in_the_dialog(wine, appdir):
    directory = unicode_dir(appdir)
    exe = unicode_launcher(wine, directory, MsgInvoke="Fehler in %s: 日本語 Ωmega 😀", StdoutMode="2", StderrMode="2",
                   AppOptions="out=Grüße_日本_😀 throw")
    process = wine.start(f'"{wine.winpath(exe)}"')
    dialog = wine.windows(exe.name, wait=30000, cls="#32770", settle=500)[0]
    assert message_text(dialog) == "Fehler in main(java/lang/String[]): 日本語 Ωmega 😀"
    assert "Grüße_日本_😀\r\n" in details_text(dialog)
    wine.windows(exe.name, wait=1000, cls="#32770", press=1)
    assert wine.finish(process).code == -1


def test_without_the_utf8_entry_the_ansi_code_page_applies(wine, appdir):
    exe = unicode_launcher(wine, appdir, package={"Utf8": "0"}, jar_name="probe.jar")
    shown = subprocess.run([str(OUT / "veltrix"), "inspect", str(exe)], capture_output=True, text=True,
                           check=True).stdout
    assert "Code page = the system's ANSI code page" in shown
    assert wine.run(f'"{wine.winpath(exe)}" café Ω').code == 0
    report = read_report(appdir / "report.txt")
    # cp1252 holds é but not Ω or 日本, which the system replaces with a
    # look-alike or '?'.
    assert report["arg0"] == "café"
    assert report["arg1"] == "?"  # no look-alike: that is how a fullwidth quote would become a quote
    # Two words each holding a fullwidth quote stay two words.
    assert wine.run(f'"{wine.winpath(exe)}" a＂b c＂d').code == 0
    report = read_report(appdir / "report.txt")
    assert (report["argc"], report["arg0"], report["arg1"]) == ("2", "a?b", "c?d")
    assert report["probe.value"].startswith("Café_") and not {"Ω", "日", "😀"} & set(report["probe.value"])
    assert "Code page = UTF-8" in subprocess.run([str(OUT / "veltrix"), "inspect", str(OUT / "veltrix-x64.exe")],
                                                 capture_output=True, text=True, check=True).stdout
