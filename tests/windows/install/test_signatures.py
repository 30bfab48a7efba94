"""The Windows release's Authenticode signatures, checked with osslsigncode against the
throw-away certificate that the test command made and signed the build with: the
program the installers ship, the setup programs, and the uninstaller and the program as
a silent install under Wine writes them. SHA-256 and that certificate, and nothing else:
a byte changed, the signature removed, or a signature by another certificate of the same
name fails the same check. The signing script's timestamp comes from the server it is
given: a stand-in on this machine that answers with openssl's RFC 3161 responder.

Environment: TOVARIN_SIGN_TEST_CA (the certificate, PEM; without it the test is skipped:
the tree was not built for it), TOVARIN_OSSLSIGNCODE, TOVARIN_SIGN_SCRIPT,
TOVARIN_SIGNED_PROGRAM, TOVARIN_INSTALLER, TOVARIN_OLDER_INSTALLER, WINEPREFIX."""

import http.server
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SKIP = 77

CA = os.environ.get("TOVARIN_SIGN_TEST_CA")
if not CA:
    print("TOVARIN_SIGN_TEST_CA is not set: this tree's release files were not signed with a test certificate "
          "(tools/test.sh does that)")
    sys.exit(SKIP)
TOOL = os.environ["TOVARIN_OSSLSIGNCODE"]


def verify(path, ca=CA):
    """osslsigncode's verdict on `path` against the one trusted certificate `ca`."""
    r = subprocess.run([TOOL, "verify", "-CAfile", ca, "-in", path], stdin=subprocess.DEVNULL,
                       capture_output=True, text=True, errors="replace", timeout=60)
    return r.returncode, r.stdout + r.stderr


def certificate_field(certificate, field):
    """`serial` or `subject` of a PEM certificate, as openssl prints it."""
    out = subprocess.run(["openssl", "x509", "-noout", "-" + field, "-in", certificate], check=True,
                         capture_output=True, text=True).stdout
    return out.strip().split("=", 1)[1].strip()


def make_certificate(folder, password):
    """A throw-away signing certificate (the test command's recipe) in `folder`: its
    certificate.pem and signer.p12 encrypted with `password`."""
    os.mkdir(folder)
    subprocess.run([os.path.join(HERE, "make_test_certificate.sh"), folder], check=True,
                   env=dict(os.environ, TOVARIN_SIGN_PASSWORD=password))
    return os.path.join(folder, "certificate.pem"), os.path.join(folder, "signer.p12")


def sign(pkcs12, password, source, out, *options):
    """`source` signed into `out` by the build's signing script."""
    # A proxy of the machine's would never reach the tests' server on 127.0.0.1.
    subprocess.run([os.environ["TOVARIN_SIGN_SCRIPT"], "file", "--tool", TOOL, *options, source, out], check=True,
                   env=dict(os.environ, TOVARIN_SIGN_PKCS12=pkcs12, TOVARIN_SIGN_PASSWORD=password,
                            no_proxy="127.0.0.1", NO_PROXY="127.0.0.1"))


class TimestampServer:
    """An RFC 3161 timestamp server on 127.0.0.1: each query answered by `openssl ts
    -reply` with a timestamping certificate of its own."""

    def __init__(self, folder):
        os.mkdir(folder)
        self.certificate = os.path.join(folder, "certificate.pem")
        key = os.path.join(folder, "key.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                        "-subj", "/CN=tovarin widget test timestamps",
                        "-addext", "basicConstraints=critical,CA:FALSE",
                        "-addext", "keyUsage=critical,digitalSignature",
                        "-addext", "extendedKeyUsage=critical,timeStamping",
                        "-keyout", key, "-out", self.certificate], check=True, capture_output=True)
        config = os.path.join(folder, "tsa.cnf")
        with open(config, "w") as f:
            f.write("[ tsa ]\ndefault_tsa = tsa_config\n[ tsa_config ]\n"
                    f"serial = {folder}/serial\nsigner_cert = {self.certificate}\nsigner_key = {key}\n"
                    "signer_digest = sha256\ndefault_policy = 1.2.3.4.1\ndigests = sha256, sha384, sha512\n"
                    "ess_cert_id_alg = sha256\n")
        self.queries = []
        queries = self.queries

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_POST(self):
                query = self.rfile.read(int(self.headers["Content-Length"]))
                queries.append(self.headers.get("Content-Type"))
                r = subprocess.run(["openssl", "ts", "-reply", "-config", config, "-queryfile", "/dev/stdin",
                                    "-out", "/dev/stdout"], input=query, capture_output=True)
                self.send_response(200 if r.returncode == 0 else 500)
                self.send_header("Content-Type", "application/timestamp-reply")
                self.send_header("Content-Length", str(len(r.stdout)))
                self.end_headers()
                self.wfile.write(r.stdout)

            def log_message(self, *args):
                pass

        self.server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}/"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


def signature_offset(path):
    """Where the PE file's certificate table (the signature) begins."""
    with open(path, "rb") as f:
        data = f.read()
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    magic = struct.unpack_from("<H", data, pe + 24)[0]
    directories = pe + 24 + (112 if magic == 0x20B else 96)
    offset, size = struct.unpack_from("<II", data, directories + 4 * 8)
    return offset if size else None


class ReleaseSignatures(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="tovarin-signatures-")
        # The installer's own uninstaller is written only by an install: silently, under
        # Wine, into a folder of this test's.
        cls.install_dir = os.path.join(cls.tmp, "installed")
        r = subprocess.run(["wine", os.environ["TOVARIN_INSTALLER"], "/S", "/D=Z:" + cls.install_dir.replace("/", "\\")],
                           stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
        if r.returncode != 0:
            raise AssertionError(f"the silent install failed: {r.stdout!r} {r.stderr!r}")
        # The release program without its signature, and a certificate of the same name
        # (the script's) that the build never had.
        cls.unsigned = os.path.join(cls.tmp, "unsigned.exe")
        subprocess.run([TOOL, "remove-signature", "-in", os.environ["TOVARIN_SIGNED_PROGRAM"], "-out", cls.unsigned],
                       check=True, capture_output=True)
        cls.stranger, cls.stranger_pkcs12 = make_certificate(os.path.join(cls.tmp, "stranger"), "stranger")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def assertSignedBy(self, path, certificate, report):
        self.assertIn("Signature verification: ok", report)
        self.assertRegex(report, r"Message digest algorithm\s*:\s*SHA256")
        signer = re.search(r"Signer's certificate:.*?Serial\s*:\s*([0-9A-Fa-f]+)", report, re.S)
        self.assertIsNotNone(signer, report)
        self.assertEqual(signer.group(1).upper(), certificate_field(certificate, "serial").upper(),
                         f"{path} is signed by {certificate}")

    def test_release_files_are_signed_with_the_build_certificate(self):
        files = {
            "the program the installers ship": os.environ["TOVARIN_SIGNED_PROGRAM"],
            "the setup program": os.environ["TOVARIN_INSTALLER"],
            "the older-numbered setup program": os.environ["TOVARIN_OLDER_INSTALLER"],
            "the installed uninstaller": os.path.join(self.install_dir, "uninstall.exe"),
            "the installed program": os.path.join(self.install_dir, "tovarin-widget.exe"),
        }
        for name, path in files.items():
            with self.subTest(name):
                status, report = verify(path)
                self.assertEqual(status, 0, report)
                self.assertSignedBy(path, CA, report)

    def test_verification_fails_without_the_build_signature(self):
        # A byte of the code changed after signing.
        flipped = os.path.join(self.tmp, "flipped.exe")
        shutil.copyfile(os.environ["TOVARIN_SIGNED_PROGRAM"], flipped)
        offset = signature_offset(flipped)
        self.assertIsNotNone(offset, "the program carries a signature")
        with open(flipped, "r+b") as f:
            f.seek(offset // 2)
            byte = f.read(1)
            f.seek(offset // 2)
            f.write(bytes([byte[0] ^ 0x01]))

        stranger_signed = os.path.join(self.tmp, "stranger.exe")
        sign(self.stranger_pkcs12, "stranger", self.unsigned, stranger_signed)
        self.assertEqual(certificate_field(self.stranger, "subject"), certificate_field(CA, "subject"))
        # The stranger's signature is sound in itself: it is the trust that fails.
        status, report = verify(stranger_signed, self.stranger)
        self.assertEqual(status, 0, report)

        cases = [
            ("a byte changed", flipped, r"MISMATCH"),
            ("no signature", self.unsigned, r"No signature found"),
            ("another certificate", stranger_signed, r"self[- ]signed certificate|certificate verify error"),
        ]
        for name, path, reason in cases:
            with self.subTest(name):
                status, report = verify(path)
                self.assertNotEqual(status, 0, report)
                self.assertNotIn("Signature verification: ok", report)
                self.assertRegex(report, reason)

    def test_timestamp_from_the_given_server(self):
        server = TimestampServer(os.path.join(self.tmp, "timestamps"))
        self.addCleanup(server.close)
        stamped = os.path.join(self.tmp, "stamped.exe")
        sign(self.stranger_pkcs12, "stranger", self.unsigned, stamped, "--timestamp", server.url)
        self.assertEqual(server.queries, ["application/timestamp-query"], "one RFC 3161 query")

        r = subprocess.run([TOOL, "verify", "-CAfile", self.stranger, "-TSA-CAfile", server.certificate,
                            "-in", stamped], capture_output=True, text=True, errors="replace", timeout=60)
        report = r.stdout + r.stderr
        self.assertEqual(r.returncode, 0, report)
        self.assertSignedBy(stamped, self.stranger, report)
        self.assertIn("Timestamp Server Signature verification: ok", report)
        stamper = re.search(r"Timestamp verified using:.*?Serial\s*:\s*([0-9A-Fa-f]+)", report, re.S)
        self.assertIsNotNone(stamper, report)
        self.assertEqual(stamper.group(1).upper(), certificate_field(server.certificate, "serial").upper())

        # The signatures the build makes without a server carry no timestamp.
        status, report = verify(os.environ["TOVARIN_SIGNED_PROGRAM"])
        self.assertIn("Timestamp is not available", report)


if __name__ == "__main__":
    unittest.main()
