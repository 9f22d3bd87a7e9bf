"""A code-signing set-up with no network: a test certificate authority made
with openssl, a code-signing certificate and a timestamping certificate
under it, and an RFC 3161 timestamp server on the loopback address
(`openssl ts -reply` behind a few lines of HTTP)."""
import http.server
import subprocess
import threading
from pathlib import Path

PASSWORD = "veltrix-test-pass"
SUBJECT = "CN=Veltrix Test Signer, O=Veltrix Tests"


def openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, capture_output=True)


class Pki:
    """The files under `folder`: ca.crt, codesign.crt/.key/.p12 (with the
    chain, password PASSWORD, alias "codesign"), codesign.jks, tsa.crt/.key."""

    def __init__(self, folder: Path):
        self.folder = folder
        folder.mkdir(parents=True, exist_ok=True)
        (folder / "ext.cnf").write_text(
            "[codesign]\nbasicConstraints = critical,CA:false\nkeyUsage = critical,digitalSignature\n"
            "extendedKeyUsage = codeSigning\n"
            "[tsa]\nbasicConstraints = critical,CA:false\nkeyUsage = critical,digitalSignature\n"
            "extendedKeyUsage = critical,timeStamping\n"
            "[ca]\nbasicConstraints = critical,CA:true\nkeyUsage = critical,keyCertSign,cRLSign\n")
        openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.crt", "-days", "30",
                "-subj", "/CN=Veltrix Test CA", "-extensions", "ca", "-config", "ext.cnf", "-sha256", cwd=folder)
        for name, subject in (("codesign", "/O=Veltrix Tests/CN=Veltrix Test Signer"), ("tsa", "/CN=Veltrix Test TSA")):
            openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", f"{name}.key", "-out", f"{name}.csr", "-subj",
                    subject, cwd=folder)
            openssl("x509", "-req", "-in", f"{name}.csr", "-CA", "ca.crt", "-CAkey", "ca.key", "-CAcreateserial",
                    "-out", f"{name}.crt", "-days", "30", "-sha256", "-extfile", "ext.cnf", "-extensions", name,
                    cwd=folder)
        (folder / "chain.pem").write_bytes((folder / "codesign.crt").read_bytes() + (folder / "ca.crt").read_bytes())
        openssl("pkcs12", "-export", "-inkey", "codesign.key", "-in", "codesign.crt", "-certfile", "ca.crt", "-name",
                "codesign", "-out", "codesign.p12", "-passout", f"pass:{PASSWORD}", cwd=folder)
        subprocess.run(["keytool", "-importkeystore", "-srckeystore", "codesign.p12", "-srcstoretype", "PKCS12",
                        "-srcstorepass", PASSWORD, "-destkeystore", "codesign.jks", "-deststoretype", "JKS",
                        "-deststorepass", PASSWORD, "-destkeypass", PASSWORD, "-noprompt"],
                       cwd=folder, check=True, capture_output=True)
        (folder / "tsa.cnf").write_text(
            "[tsa]\ndefault_tsa = config\n[config]\n"
            f"serial = {folder / 'tsaserial'}\nsigner_cert = {folder / 'tsa.crt'}\ncerts = {folder / 'ca.crt'}\n"
            f"signer_key = {folder / 'tsa.key'}\nsigner_digest = sha256\ndefault_policy = 1.2.3.4.1\n"
            "digests = sha1, sha256, sha384, sha512\naccuracy = secs:1\nordering = yes\ntsa_name = no\n"
            "ess_cert_id_chain = no\ness_cert_id_alg = sha256\n")
        (folder / "tsaserial").write_text("01\n")

    def __getattr__(self, name):
        files = {"ca": "ca.crt", "cert": "codesign.crt", "key": "codesign.key", "p12": "codesign.p12",
                 "jks": "codesign.jks", "chain": "chain.pem"}
        if name in files:
            return self.folder / files[name]
        raise AttributeError(name)

    def verify(self, exe):
        """osslsigncode's offline verification: (passed, its output)."""
        done = subprocess.run(["osslsigncode", "verify", "-CAfile", str(self.ca), "-TSA-CAfile", str(self.ca),
                               "-ignore-crl", "-ignore-cdp", "-in", str(exe)], capture_output=True, text=True)
        text = done.stdout + done.stderr
        return done.returncode == 0 and "Signature verification: ok" in text, text


class TimestampServer:
    """An RFC 3161 timestamp server on 127.0.0.1 while in a with block;
    `url` is where to ask it, `requests` how many it answered."""

    def __init__(self, pki: Pki):
        self.pki, self.requests = pki, 0
        outer = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_POST(self):
                query = self.rfile.read(int(self.headers.get("Content-Length", 0)))
                reply = subprocess.run(["openssl", "ts", "-reply", "-config", str(pki.folder / "tsa.cnf"),
                                        "-queryfile", "/dev/stdin", "-out", "/dev/stdout"],
                                       input=query, capture_output=True)
                outer.requests += 1
                self.send_response(200 if reply.returncode == 0 else 500)
                self.send_header("Content-Type", "application/timestamp-reply")
                self.send_header("Content-Length", str(len(reply.stdout)))
                self.end_headers()
                self.wfile.write(reply.stdout)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}/"

    def __enter__(self):
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        return self

    def __exit__(self, *exc):
        self.server.shutdown()
        self.server.server_close()


def closed_port_url():
    """A loopback URL where nothing listens: a timestamp server that is down."""
    import socket
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return f"http://127.0.0.1:{s.getsockname()[1]}/"
