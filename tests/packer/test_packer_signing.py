"""A packed launcher signed by osslsigncode: what veltrix inspect says of
the signature, and that removing it gives back the packed bytes."""
import json
import subprocess
import sys
from pathlib import Path

import pytest

from conftest import OUT, PROBE, pack

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
from signing import PASSWORD, Pki, TimestampServer  # noqa: E402


@pytest.fixture(scope="module")
def pki(tmp_path_factory):
    return Pki(tmp_path_factory.mktemp("pki"))


def inspected(exe):
    text = subprocess.run([str(OUT / "veltrix"), "inspect", str(exe)], capture_output=True, text=True, check=True)
    shown = json.loads(subprocess.run([str(OUT / "veltrix"), "inspect", "--json", str(exe)], capture_output=True,
                                      text=True, check=True).stdout)
    return text.stdout.split("[Signature]\n", 1)[1], shown["Signature"]


def sign(pki, exe, out, timestamp_url=None):
    command = ["osslsigncode", "sign", "-pkcs12", str(pki.p12), "-pass", PASSWORD, "-h", "sha256", "-in", str(exe),
               "-out", str(out)]
    if timestamp_url:
        command += ["-ts", timestamp_url]
    subprocess.run(command, check=True, capture_output=True)
    return out


@pytest.mark.parametrize("timestamped", [True, False], ids=["timestamped", "not-timestamped"])
def test_inspect_names_the_signer_and_the_timestamp(tmp_path, pki, timestamped):
    exe = pack(tmp_path, {"MainClass": "vxtest.Probe"}, archives=[PROBE])
    assert inspected(exe) == ("Signed = no\n", {"Signed": "no"})
    with TimestampServer(pki) as server:
        signed = sign(pki, exe, tmp_path / "signed.exe", server.url if timestamped else None)
        assert server.requests == (1 if timestamped else 0)
    assert pki.verify(signed)[0], pki.verify(signed)[1]
    text, shown = inspected(signed)
    assert shown["Signed"] == "yes"
    assert shown["Signer"] == "O=Veltrix Tests, CN=Veltrix Test Signer"
    if timestamped:
        # The time the timestamp server wrote, as osslsigncode reads it.
        said = [line for line in pki.verify(signed)[1].splitlines() if "Timestamp time:" in line][0]
        stamp = subprocess.run(["date", "-u", "-d", said.split("Timestamp time:")[1].strip(), "+%Y-%m-%d %H:%M:%S UTC"],
                               capture_output=True, text=True, check=True).stdout.strip()
        assert shown["Timestamp"] == stamp
    else:
        assert shown["Timestamp"] == "none"
    assert text == f"Signed = yes\nSigner = {shown['Signer']}\nTimestamp = {shown['Timestamp']}\n"


def test_removing_the_signature_gives_back_the_packed_bytes(tmp_path, pki):
    exe = pack(tmp_path, {"MainClass": "vxtest.Probe"}, archives=[PROBE])
    with TimestampServer(pki) as server:
        signed = sign(pki, exe, tmp_path / "signed.exe", server.url)
    removed = tmp_path / "removed.exe"
    subprocess.run(["osslsigncode", "remove-signature", "-in", str(signed), "-out", str(removed)], check=True,
                   capture_output=True)
    assert removed.read_bytes() == exe.read_bytes()


def test_a_damaged_signature_is_named_and_nothing_more(tmp_path, pki):
    exe = pack(tmp_path, {"MainClass": "vxtest.Probe"}, archives=[PROBE])
    signed = sign(pki, exe, tmp_path / "signed.exe")
    data = bytearray(signed.read_bytes())
    table = len(exe.read_bytes())  # the certificate table follows the image
    data[table + 9] = 0x84  # the ContentInfo's length now claims more than is there
    signed.write_bytes(data)
    assert inspected(signed) == ("Signed = yes\nProblem = its signature is not well-formed DER\n",
                                 {"Signed": "yes", "Problem": "its signature is not well-formed DER"})
