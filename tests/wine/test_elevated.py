"""An elevated run takes nothing from the user's own folders on names and
sizes alone: the same user's medium-integrity programs may write there. Every
Wine process is an elevated administrator (a full token of high integrity),
so every start here takes the elevated path; these tests swap what such a
program could swap, keeping names, sizes and times."""
import os
import shutil

from harness import PROBE, RUNTIME, extraction_dir, launcher, read_report, wait_until
from test_embedded_runtime import cache, digest_of, embedded, run, variant
from test_sharing import (archives, leave_no_sharing_files, plant_runtime, sharing_app, start,  # noqa: F401
                          wait_for_archive)


def swap_keeping_size_and_time(path, data):
    stat = path.stat()
    path.chmod(0o644)
    path.write_bytes(data[:stat.st_size].ljust(stat.st_size, b"\0"))
    os.utime(path, ns=(stat.st_atime_ns, stat.st_mtime_ns))


def test_an_extracted_jar_swapped_for_other_bytes_is_written_again(wine, appdir):
    exe = launcher(wine, appdir, AppOptions="out=x")
    assert wine.run(wine.winpath(exe)).code == 0
    jar = extraction_dir(wine, exe) / PROBE.name
    swap_keeping_size_and_time(jar, b"PK\x03\x04 someone else's classes")
    (appdir / "report.txt").unlink()
    assert wine.run(wine.winpath(exe)).code == 0
    assert jar.read_bytes() == PROBE.read_bytes() and read_report(appdir / "report.txt")["argc"] == "1"


def test_a_cached_runtime_file_swapped_for_other_bytes_is_unpacked_again(wine, appdir):
    exe = embedded(wine, appdir, runtime=variant(appdir, "swapped"))
    assert run(wine, exe).code == 0
    release = cache(wine) / digest_of(exe) / "release"
    original = release.read_bytes()
    swap_keeping_size_and_time(release, b"JAVA_VERSION=\"99\" someone else's")
    assert run(wine, exe).code == 0
    assert release.read_bytes() == original


def test_a_class_data_archive_no_elevated_helper_made_is_made_again(wine, appdir):
    """The digest an elevated helper keeps (in HKLM, which only
    administrators write) is missing: the archive is not mapped but made
    again, and the next start maps it."""
    exe = sharing_app(wine, appdir)
    folder = extraction_dir(wine, exe)
    start(wine, appdir, exe)
    first = wait_for_archive(folder)
    assert start(wine, appdir, exe)[0]
    assert wine.reg("delete", "HKLM\\Software\\Veltrix\\ClassDataSharing", "/f")[0] == 0
    assert start(wine, appdir, exe) == (False, "hello\n")
    wait_until(lambda: archives(folder) and wine.reg("query", "HKLM\\Software\\Veltrix\\ClassDataSharing")[0] == 0,
               90, f"the archive made again in {folder}, and its digest kept", every=0.5)
    assert archives(folder) == [first]  # made again under its name
    assert start(wine, appdir, exe)[0]


def test_the_archive_helper_refuses_options_no_elevated_run_wrote(wine, appdir):
    """Options in the application's own folder that name the right runtime
    but add an agent of someone else's: the helper loads nothing."""
    exe = sharing_app(wine, appdir)
    folder = extraction_dir(wine, exe)
    start(wine, appdir, exe)
    stem = wait_for_archive(folder).stem
    elsewhere = wine.drive_c / "x"
    shutil.rmtree(elsewhere, ignore_errors=True)
    mark = plant_runtime(elsewhere)
    options = folder / f"{stem}.options"
    runtime, *rest = options.read_text().splitlines()
    agent = wine.winpath(elsewhere / "jre" / "bin" / "server" / "jvm.dll")
    options.write_text("\n".join([runtime, f"-agentpath:{agent}"] + rest) + "\n")
    assert wine.run(f"{wine.winpath(exe)} -vxdumpclassdataarchive user {stem} 1").code == 1
    assert not mark.exists()
