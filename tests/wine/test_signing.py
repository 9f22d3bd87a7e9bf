"""Signing in the build: the Maven plugin's <sign> block with a test
certificate authority, a loopback RFC 3161 timestamp server, a PKCS#12 and a
JKS file and a SoftHSM PKCS#11 token; the signed exe checked by osslsigncode
offline, run under Wine, and its signature removed again."""
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

from harness import OUT, ROOT, RUNTIME, shell
from packing import inspect, mvn
from test_maven import EXE, configure, copy_sample

sys.path.insert(0, str(ROOT / "tests"))
from signing import PASSWORD, Pki, TimestampServer, closed_port_url  # noqa: E402

SOFTHSM = Path("/usr/lib/softhsm/libsofthsm2.so")
PIN = "4321"
SYSTEM_CAS = "/etc/ssl/certs/ca-certificates.crt"


@pytest.fixture(scope="module")
def pki(tmp_path_factory):
    return Pki(tmp_path_factory.mktemp("pki"))


@pytest.fixture(scope="module")
def timestamps(pki):
    with TimestampServer(pki) as server:
        yield server


@pytest.fixture(scope="module")
def token(pki, tmp_path_factory):
    """A SoftHSM token holding the code-signing key and its certificate (put
    there by keytool through Java's PKCS#11 provider): the variables that
    find it and the SunPKCS11 configuration jsign opens it with."""
    folder = tmp_path_factory.mktemp("token")
    (folder / "tokens").mkdir()
    conf = folder / "softhsm2.conf"
    conf.write_text(f"directories.tokendir = {folder / 'tokens'}\nobjectstore.backend = file\nlog.level = ERROR\n")
    env = dict(os.environ, SOFTHSM2_CONF=str(conf))
    subprocess.run(["softhsm2-util", "--init-token", "--free", "--label", "veltrix", "--pin", PIN, "--so-pin", "5678"],
                   env=env, check=True, capture_output=True)
    cfg = folder / "pkcs11.cfg"
    cfg.write_text(f"name = SoftHSM\nlibrary = {SOFTHSM}\nslotListIndex = 0\n")
    subprocess.run(["keytool", "-importkeystore", "-srckeystore", str(pki.p12), "-srcstoretype", "PKCS12",
                    "-srcstorepass", PASSWORD, "-destkeystore", "NONE", "-deststoretype", "PKCS11", "-providerClass",
                    "sun.security.pkcs11.SunPKCS11", "-providerArg", str(cfg), "-deststorepass", PIN, "-noprompt"],
                   env=env, check=True, capture_output=True)
    return {"SOFTHSM2_CONF": str(conf)}, cfg


def trust(wine, exe):
    """WinVerifyTrust's answer about `exe`, as a hex HRESULT."""
    return wine.call([str(OUT / "tools" / "trustcheck.exe"), wine.winpath(exe)]).stdout.decode().strip()


def sign_block(**settings):
    return "<sign>" + "".join(f"<{k}>{v}</{k}>" for k, v in settings.items()) + "</sign>"


def test_a_signed_build_with_its_runtime_verifies_runs_and_unsigns_to_the_unsigned_build(wine, pki, timestamps):
    """mvn package with <sign> on the sample, its runtime inside: osslsigncode
    accepts it with the test CA and the timestamp's, it runs under Wine, and
    with its signature removed it is the unsigned build's bytes. The runtime
    it unpacks on the first start still carries its vendor's signature."""
    project = copy_sample(wine.drive_c / "signed", edit=configure(
        sign_block(keystore=pki.p12, storepass="env:CODESIGN_PASS", tsaurl=timestamps.url)))
    done = mvn(project, "package", f"-Dveltrix.runtime={RUNTIME}", env={"CODESIGN_PASS": PASSWORD})
    assert f"veltrix: signed {EXE}, with a timestamp" in done.output
    exe = project / "target" / EXE
    verified, said = pki.verify(exe)
    assert verified, said
    facts = inspect(exe)["Signature"]
    assert facts["Signer"] == "O=Veltrix Tests, CN=Veltrix Test Signer" and facts["Timestamp"].endswith(" UTC")
    signed = exe.read_bytes()

    code, output, _ = shell(wine, exe, ["signed", "user"], merge=True, timeout=300)
    assert code == 0, output
    assert "Hello, Signed user, from Veltrix and commons-lang3" in output
    user = os.environ.get("USER") or "root"
    runtimes = wine.drive_c / "users" / user / "AppData" / "Local" / "Veltrix" / "runtimes"
    unpacked = runtimes / inspect(exe)["Embedded runtime"]["Digest"] / "bin" / "server" / "jvm.dll"
    assert unpacked.read_bytes() == (RUNTIME / "bin" / "server" / "jvm.dll").read_bytes()
    vendor = subprocess.run(["osslsigncode", "verify", "-CAfile", SYSTEM_CAS, "-TSA-CAfile", SYSTEM_CAS, "-ignore-crl",
                             "-ignore-cdp", "-in", str(unpacked)], capture_output=True, text=True, timeout=120)
    assert vendor.returncode == 0 and "Signature verification: ok" in vendor.stdout, vendor.stdout + vendor.stderr

    # Windows's own check of the signature: it holds, and one byte changed
    # after signing breaks it (Wine takes any root: the chain is osslsigncode's).
    tampered = project / "target" / "tampered.exe"
    changed = bytearray(signed)
    changed[len(changed) // 2] ^= 1
    tampered.write_bytes(changed)
    assert trust(wine, exe) == "00000000"
    assert trust(wine, tampered) == "80096010"  # TRUST_E_BAD_DIGEST

    mvn(project, "package", f"-Dveltrix.runtime={RUNTIME}", "-Dveltrix.sign.skip")
    assert inspect(exe)["Signature"] == {"Signed": "no"}
    assert trust(wine, exe) == "800b0100"  # TRUST_E_NOSIGNATURE
    removed = project / "target" / "removed.exe"
    (project / "target" / "signed.exe").write_bytes(signed)
    subprocess.run(["osslsigncode", "remove-signature", "-in", str(project / "target" / "signed.exe"), "-out",
                    str(removed)], check=True, capture_output=True)
    assert removed.read_bytes() == exe.read_bytes()


def encrypted_server(folder, password):
    """A settings.xml whose server "codesign" holds `password` encrypted as
    Maven encrypts it, and the settings-security.xml with its master key:
    the mvn flags that use them."""
    def encrypt(*args):
        out = subprocess.run(["mvn", "-B", *args], capture_output=True, text=True, check=True).stdout
        return re.search(r"\{[^}]+\}", out).group(0)
    security = folder / "settings-security.xml"
    security.write_text(f"<settingsSecurity><master>{encrypt('--encrypt-master-password', 'master-key')}</master>"
                        "</settingsSecurity>")
    settings = folder / "settings.xml"
    secret = encrypt("--encrypt-password", password, f"-Dsettings.security={security}")
    settings.write_text(f"<settings><servers><server><id>codesign</id><password>{secret}</password></server>"
                        "</servers></settings>")
    assert password not in settings.read_text()
    return ["-s", str(settings), f"-Dsettings.security={security}"]


def after_plugin_start(output):
    """What a build printed from the plugin's start on: Maven's own -X dump of
    the environment and the system properties comes before it."""
    return output[output.index("--- veltrix-maven-plugin:"):]


@pytest.mark.parametrize("row", ["p12-server", "jks-property", "pkcs11-variable", "first-timestamp-server-down",
                                 "skip"])
def test_keystores_password_sources_and_timestamp_servers(tmp_path, pki, timestamps, token, row):
    env, flags = {}, []
    settings = {"keystore": pki.p12, "tsaurl": timestamps.url}
    if row == "p12-server":
        settings["server"] = "codesign"
        flags = encrypted_server(tmp_path, PASSWORD)
    elif row == "jks-property":
        settings.update(keystore=pki.jks, storetype="JKS", alias="codesign")
        flags = [f"-Dveltrix.sign.storepass={PASSWORD}"]
    elif row == "pkcs11-variable":
        env, cfg = token
        env = dict(env, VELTRIX_SIGN_STOREPASS=PIN)
        settings.update(keystore=cfg, storetype="PKCS11", alias="codesign")
    elif row == "first-timestamp-server-down":
        settings.update(storepass="env:CODESIGN_PASS", tsaurl=f"{closed_port_url()},{timestamps.url}", tsretries=1,
                        tsretrywait=1)
        env = {"CODESIGN_PASS": PASSWORD}
    elif row == "skip":
        settings["storepass"] = "env:CODESIGN_PASS"
        flags = ["-Dveltrix.sign.skip"]
    project = copy_sample(tmp_path, edit=configure(sign_block(**settings)))
    asked = timestamps.requests
    done = mvn(project, "-X", "package", *flags, env=env)
    exe = project / "target" / EXE
    if row == "skip":
        assert inspect(exe)["Signature"] == {"Signed": "no"} and timestamps.requests == asked
        return
    verified, said = pki.verify(exe)
    assert verified, said
    assert inspect(exe)["Signature"]["Timestamp"] != "none" and timestamps.requests == asked + 1
    secret = PIN if row == "pkcs11-variable" else PASSWORD
    # The plugin never shows the password, -X included; from settings.xml it shows nowhere at all.
    assert secret not in after_plugin_start(done.output)
    if row == "p12-server":
        assert secret not in done.output


@pytest.mark.parametrize("row, said", [
    ("wrong-password", "veltrix: sign: the password of keystore {p12} is wrong"),
    ("wrong-pin", "veltrix: sign: the password of keystore {cfg} is wrong"),
    ("missing-alias", "veltrix: sign: keystore {p12} has no key named nobody (it has codesign)"),
    ("missing-keystore", "veltrix: sign: keystore {missing} does not exist"),
    ("password-in-pom", "veltrix: sign: <sign><storepass> holds a password in the build file; name where it is instead"
                        " (env:NAME or file:PATH), or give it through VELTRIX_SIGN_STOREPASS, -Dveltrix.sign.storepass"
                        " or a settings.xml server"),
    ("unknown-server", "veltrix: sign: <server> nowhere is not among settings.xml's servers"),
    ("timestamp-servers-down", "veltrix: sign: no timestamp server gave a timestamp (tried {down1}, {down2})"),
])
def test_a_signing_mistake_fails_the_build_with_one_line_and_leaves_no_unsigned_exe(tmp_path, pki, token, row, said):
    token_env, cfg = token
    env = {"CODESIGN_PASS": PASSWORD}
    down1, down2 = closed_port_url(), closed_port_url()
    settings = {"keystore": pki.p12, "storepass": "env:CODESIGN_PASS", "timestamp": "false"}
    if row == "wrong-password":
        env["CODESIGN_PASS"] = "not-the-password"
    elif row == "wrong-pin":
        settings.update(keystore=cfg, storetype="PKCS11", alias="codesign")
        env = dict(token_env, CODESIGN_PASS="0000")
    elif row == "missing-alias":
        settings["alias"] = "nobody"
    elif row == "missing-keystore":
        settings["keystore"] = tmp_path / "missing.p12"
    elif row == "password-in-pom":
        settings["storepass"] = PASSWORD
    elif row == "unknown-server":
        settings["server"] = "nowhere"
    elif row == "timestamp-servers-down":
        settings.update(timestamp="true", tsaurl=f"{down1},{down2}", tsretries=1, tsretrywait=1)
    project = copy_sample(tmp_path, edit=configure(sign_block(**settings)))
    done = mvn(project, "package", env=env, check=False)
    assert done.returncode != 0
    failure = [line for line in done.output.splitlines() if line.startswith("[ERROR] Failed to execute goal")][0]
    expected = said.format(p12=pki.p12, cfg=cfg, missing=tmp_path / "missing.p12", down1=down1, down2=down2)
    assert f": {expected}" in failure, failure
    assert PASSWORD not in done.output
    assert not (project / "target" / EXE).exists()
    assert not list((project / "target").glob("*.signing"))


def readme_block(after):
    text = (ROOT / "README.md").read_text()
    start = text.index("```", text.index(after))
    start = text.index("\n", start) + 1
    return text[start:text.index("```", start)]


def test_the_readmes_signing_command_lines_work_as_written(tmp_path, pki, timestamps, token):
    """Each command line of the README's Signing section, run by bash in a
    folder holding what it names; the public timestamp server it names is
    this test's loopback one, and `jsign` is jsign's own jar from Maven
    Central."""
    token_env, cfg = token
    jsign_jar = Path.home() / ".m2/repository/net/jsign/jsign/7.1/jsign-7.1.jar"
    shutil.copy(pki.p12, tmp_path / "codesign.p12")
    shutil.copy(pki.chain, tmp_path / "codesign-chain.pem")
    shutil.copy(cfg, tmp_path / "pkcs11.cfg")
    unsigned = copy_sample(tmp_path / "build")
    mvn(unsigned, "package")
    exe = unsigned / "target" / EXE
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    (bin_dir / "jsign").write_text(f'#!/bin/sh\nexec java -jar "{jsign_jar}" "$@"\n')
    (bin_dir / "jsign").chmod(0o755)
    for heading in ["A PKCS#12 file, with osslsigncode:", "A PKCS#12 file, with jsign:", "A PKCS#11 token, with jsign"]:
        command = readme_block(heading).replace("http://timestamp.digicert.com", timestamps.url.rstrip("/"))
        shutil.copy(exe, tmp_path / "app.exe")
        env = dict(os.environ, **token_env, PATH=f"{bin_dir}:{os.environ['PATH']}", CODESIGN_PASSWORD=PASSWORD,
                   TOKEN_PIN=PIN)
        asked = timestamps.requests
        done = subprocess.run(["bash", "-e", "-c", command], cwd=tmp_path, env=env, capture_output=True, text=True,
                              timeout=300)
        assert done.returncode == 0, f"{heading}\n{command}\n{done.stdout}{done.stderr}"
        signed = tmp_path / ("app-signed.exe" if (tmp_path / "app-signed.exe").exists() else "app.exe")
        verified, said = pki.verify(signed)
        assert verified, f"{heading}\n{said}"
        assert timestamps.requests == asked + 1, heading
        (tmp_path / "app-signed.exe").unlink(missing_ok=True)

    # The <sign> snippet, in the sample's POM, with the keystore beside it
    # and its password in a settings.xml server.
    snippet = readme_block("<!-- sign snippet -->").replace("http://timestamp.digicert.com", timestamps.url)
    project = copy_sample(tmp_path / "snippet", edit=configure(snippet))
    shutil.copy(pki.p12, project / "codesign.p12")
    mvn(project, "package", *encrypted_server(tmp_path, PASSWORD))
    verified, said = pki.verify(project / "target" / EXE)
    assert verified, said
