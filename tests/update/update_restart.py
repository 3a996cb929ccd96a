#!/usr/bin/env python3
"""Installs an update into the real program and checks that it comes back.

The program runs from an unpacked release folder (a copy of the built
program and a RELEASE of 0.1.18) and serves its local bridge. An HTTPS
server on 127.0.0.1 offers 0.2.0: a gzip tar of the same program with a
RELEASE of 0.2.0, signed for a key pair drawn for this run (openssl's
Ed25519, minisign's prehashed form). A manager's app_update_install must
send rising progress events, swap the folders (the old one kept as
"<folder>.previous") and start the program again with the same arguments:
the bridge answers on the same address with the same secret.

Usage: update_restart.py <kavrelo>
"""
import base64
import hashlib
import http.server
import io
import json
import os
import shutil
import socket
import ssl
import subprocess
import sys
import tarfile
import tempfile
import threading
import time
import urllib.error
import urllib.request


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def openssl(*args):
    subprocess.run(["openssl", *args], check=True, capture_output=True)


def minisign_files(root, package):
    key = os.path.join(root, "sign.pem")
    openssl("genpkey", "-algorithm", "ed25519", "-out", key)
    der = subprocess.run(["openssl", "pkey", "-in", key, "-pubout", "-outform", "DER"], check=True,
                         capture_output=True).stdout
    key_id = os.urandom(8)

    def sign(message):
        path = os.path.join(root, "msg.bin")
        with open(path, "wb") as f:
            f.write(message)
        out = os.path.join(root, "sig.bin")
        openssl("pkeyutl", "-sign", "-inkey", key, "-rawin", "-in", path, "-out", out)
        with open(out, "rb") as f:
            return f.read()

    public = "untrusted comment: test key\n" + base64.b64encode(b"Ed" + key_id + der[-32:]).decode() + "\n"
    sig = sign(hashlib.blake2b(package, digest_size=64).digest())
    trusted = "timestamp:1\tfile:kavrelo.tar.gz"
    glob = sign(sig + trusted.encode())
    signature = ("untrusted comment: sig\n" + base64.b64encode(b"ED" + key_id + sig).decode() + "\ntrusted comment: " +
                 trusted + "\n" + base64.b64encode(glob).decode() + "\n")
    return base64.b64encode(public.encode()).decode(), base64.b64encode(signature.encode()).decode()


def make_package(binary, version):
    buf = io.BytesIO()
    # The fastest gzip level: the package is the whole built program, and the
    # highest level spent most of a loaded machine's run compressing it.
    with tarfile.open(fileobj=buf, mode="w:gz", format=tarfile.USTAR_FORMAT, compresslevel=1) as tar:
        tar.add(binary, arcname="kavrelo")
        info = tarfile.TarInfo("RELEASE")
        data = (version + "\n").encode()
        info.size = len(data)
        info.mode = 0o644
        tar.addfile(info, io.BytesIO(data))
    return buf.getvalue()


def main():
    binary = os.path.abspath(sys.argv[1])
    root = tempfile.mkdtemp(prefix="kr-update-")
    try:
        program_dir = os.path.join(root, "opt", "kavrelo")
        os.makedirs(program_dir)
        shutil.copy2(binary, os.path.join(program_dir, "kavrelo"))
        with open(os.path.join(program_dir, "RELEASE"), "w") as f:
            f.write("0.1.18\n")

        package = make_package(binary, "0.2.0")
        pubkey, signature = minisign_files(root, package)
        cert, key = os.path.join(root, "ca.pem"), os.path.join(root, "ca.key")
        openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2",
                "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key, "-out", cert)
        https_port = free_port()
        base = f"https://127.0.0.1:{https_port}"
        import platform
        manifest = json.dumps({"version": "0.2.0", "notes": "n", "pub_date": "2026-12-01T10:00:00Z",
                               "platforms": {"linux-" + platform.machine(): {"url": base + "/pkg.tar.gz",
                                                                             "signature": signature}}}).encode()

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                body = manifest if self.path == "/stable/latest.json" else package
                self.send_response(200)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        httpd = http.server.HTTPServer(("127.0.0.1", https_port), Handler)
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(cert, key)
        httpd.socket = ctx.wrap_socket(httpd.socket, server_side=True)
        threading.Thread(target=httpd.serve_forever, daemon=True).start()

        port, secret = free_port(), "update-restart-secret"
        env = dict(os.environ)
        env.update({
            "XDG_DATA_HOME": os.path.join(root, "data"), "XDG_CONFIG_HOME": os.path.join(root, "config"),
            "XDG_RUNTIME_DIR": os.path.join(root, "run"), "KR_MACHINE_KEY_DIR": os.path.join(root, "key"),
            "KR_BRIDGE_SECRET": secret, "DATABASE_URL": "", "POSTGRES_URL": "", "DISPLAY": "",
            "WAYLAND_DISPLAY": "", "KR_UPDATE_URL": base, "KR_UPDATE_CA_FILE": cert, "KR_UPDATE_PUBKEY": pubkey,
        })
        os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700)
        # What an install killed before its swap leaves: gone once the program starts.
        stale = program_dir + ".new-999999999"
        os.makedirs(os.path.join(stale, "lib"))
        log = open(os.path.join(root, "program.log"), "wb")
        proc = subprocess.Popen([os.path.join(program_dir, "kavrelo"), "--serve", f"127.0.0.1:{port}"], env=env,
                                stdout=log, stderr=log)

        def call(name, args, timeout=30):
            req = urllib.request.Request(f"http://127.0.0.1:{port}/__kr/invoke/{name}", data=json.dumps(args).encode(),
                                         headers={"Authorization": f"Bearer {secret}",
                                                  "Content-Type": "application/json"})
            with urllib.request.urlopen(req, timeout=timeout) as r:
                text = r.read().decode()
                return json.loads(text) if text else None

        # Generous limits: they only end a run that hangs, and a loaded
        # machine starts and unpacks the program slowly.
        def wait_up():
            deadline = time.time() + 180
            while time.time() < deadline:
                try:
                    return call("app_get_info", {})
                except (urllib.error.URLError, ConnectionError, OSError):
                    time.sleep(0.1)
            raise RuntimeError("the program does not answer")

        try:
            wait_up()
            assert not os.path.exists(stale), "the staged folder of a killed install is still there"
            first = call("auth_login", {"passkey": "6829"})
            call("users_update", {"id": first["id"], "patch": {"passkey": "own-key-1"}, "authToken": first["token"]})
            token = call("auth_login", {"passkey": "own-key-1"})["token"]
            check = call("app_update_check", {})
            assert check["available"] and check["version"] == "0.2.0", check
            pid = proc.pid
            try:
                # The command never answers: the program starts again.
                call("app_update_install", {"authToken": token}, timeout=600)
            except (urllib.error.URLError, ConnectionError, OSError):
                pass
            wait_up()
            with open(os.path.join(program_dir, "RELEASE")) as f:
                assert f.read().strip() == "0.2.0"
            with open(os.path.join(program_dir + ".previous", "RELEASE")) as f:
                assert f.read().strip() == "0.1.18"
            assert proc.poll() is None and proc.pid == pid, "the same process was replaced in place"
            leftovers = [n for n in os.listdir(os.path.join(root, "opt")) if n not in ("kavrelo", "kavrelo.previous")]
            assert not leftovers, leftovers
            print("[update] installed 0.2.0, the program answers again")
            return 0
        finally:
            proc.terminate()
            proc.wait(timeout=30)
            httpd.shutdown()
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
