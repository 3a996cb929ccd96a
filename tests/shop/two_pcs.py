#!/usr/bin/env python3
"""Two PCs of one shop, each the real program with its own data folder and
machine key, through their local bridges:

  PC A hosts (shop_host), restarts (shop_restart) on its own PostgreSQL
  server and opens a pairing; PC B joins with A's LAN address and the code
  typed in lower case with blanks, restarts, and sells; A finds the sale.

Then: once A has ended its ports are free while its database server still
answers (the server holds none of the program's sockets); the database
password (read back from A's sealed link with A's machine key) appears in no
process's arguments, no reply, no program output and not in the server's
log. Meant to run inside a network namespace of its own (the CMake rule runs
it through tests/e2e/support/test-network): nothing leaves loopback.

Skipped (77) without the PostgreSQL server programs.

Usage: two_pcs.py <kavrelo>
"""
import datetime
import glob
import json
import os
import pwd
import shutil
import signal
import socket
import sqlite3
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

SKIP = 77
DAY = datetime.date.today().isoformat()


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def port_free(port):
    with socket.socket() as s:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            s.bind(("127.0.0.1", port))
            return True
        except OSError:
            return False


def wait_for(what, check, seconds=120):
    deadline = time.time() + seconds
    while time.time() < deadline:
        if check():
            return
        time.sleep(0.1)
    raise AssertionError(f"timed out waiting for {what}")


class Refused(Exception):
    pass


class Lost(Exception):
    pass


class Pc:
    def __init__(self, binary, root, name, db_port):
        self.binary, self.name = binary, name
        self.root = os.path.join(root, name)
        os.makedirs(os.path.join(self.root, "run"), mode=0o700)
        self.port, self.lan_port = free_port(), free_port()
        self.secret = f"two-pcs-{name}-secret"
        self.replies = []
        self.log_path = os.path.join(self.root, "program.log")
        self.env = dict(os.environ)
        self.env.update({
            "HOME": self.root,
            "XDG_DATA_HOME": os.path.join(self.root, "data"),
            "XDG_CONFIG_HOME": os.path.join(self.root, "config"),
            "XDG_RUNTIME_DIR": os.path.join(self.root, "run"),
            "KR_MACHINE_KEY_DIR": os.path.join(self.root, "key"),
            "KR_BRIDGE_SECRET": self.secret,
            "KR_SHOP_DB_PORT": str(db_port),
            "SERVER_HOST": "127.0.0.1",
            "SERVER_PORT": str(self.lan_port),
            "DATABASE_URL": "", "POSTGRES_URL": "", "KR_AUTH_SECRET": "", "DISPLAY": "", "WAYLAND_DISPLAY": "",
        })
        self.proc = None

    @property
    def data(self):
        return os.path.join(self.root, "data", "kavrelo")

    def start(self):
        """Starts the program on its ports.

        The ports are picked free and bound a moment later by the program; with
        other tests running beside, another process can take one in between. The
        program then ends on "Address already in use": every start is made before
        the other PC knows these ports, so it is tried again on new ones."""
        for attempt in range(5):
            offset = os.path.getsize(self.log_path) if os.path.exists(self.log_path) else 0
            log = open(self.log_path, "ab")
            self.proc = subprocess.Popen([self.binary, "--serve", f"127.0.0.1:{self.port}"], env=self.env,
                                         stdout=log, stderr=log)
            try:
                self.wait_serving()
                return
            except AssertionError:
                if attempt == 4 or self.proc.poll() is None or not self._lost_port_since(offset):
                    raise
            self.port, self.lan_port = free_port(), free_port()
            self.env["SERVER_PORT"] = str(self.lan_port)

    def _lost_port_since(self, offset):
        with open(self.log_path, "rb") as f:
            f.seek(offset)
            return b"Address already in use" in f.read()

    def wait_serving(self):
        def up():
            if self.proc.poll() is not None:
                raise AssertionError(f"{self.name} ended with {self.proc.returncode}:\n{self.output()[-3000:]}")
            try:
                self.call("app_get_info")
                return True
            except (Lost, Refused):
                return False
        wait_for(f"{self.name} to serve", up)

    def call(self, name, args=None):
        req = urllib.request.Request(
            f"http://127.0.0.1:{self.port}/__kr/invoke/{name}", data=json.dumps(args or {}).encode(),
            headers={"Authorization": f"Bearer {self.secret}", "Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=300) as r:
                text = r.read().decode()
        except urllib.error.HTTPError as e:
            text = e.read().decode()
            self.replies.append(text)
            raise Refused(json.loads(text) if text else f"status {e.code}")
        except (urllib.error.URLError, ConnectionError, TimeoutError, OSError) as e:
            raise Lost(str(e))
        self.replies.append(text)
        return json.loads(text) if text else None

    def restart(self, token):
        """shop_restart: the process is replaced by a fresh start of itself.

        It binds its ports again, which another process may have taken in
        the moment between (see start): it then ends on "Address already in
        use", and is started again on new ones. Each restart is made before
        the other PC knows this one's ports."""
        offset = os.path.getsize(self.log_path)
        try:
            self.call("shop_restart", {"authToken": token})
        except Lost:
            pass
        try:
            self.wait_serving()
        except AssertionError:
            if self.proc.poll() is None or not self._lost_port_since(offset):
                raise
            self.port, self.lan_port = free_port(), free_port()
            self.env["SERVER_PORT"] = str(self.lan_port)
            self.start()

    def sign_in(self, key="6829"):
        return self.call("auth_login", {"passkey": key})["token"]

    def choose_keys(self):
        first = self.call("auth_login", {"passkey": "6829"})
        tok = first["token"]
        self.call("users_update", {"id": first["id"], "patch": {"passkey": f"{self.name}-own-key"}, "authToken": tok})
        self.call("users_update", {"id": first["id"], "patch": {"passkey": "6829"}, "authToken": tok})
        self.call("users_update", {"id": "cashier-1", "patch": {"passkey": "9473"}, "authToken": tok})
        return first["id"]

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout=60)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()

    def output(self):
        with open(self.log_path, "rb") as f:
            return f.read().decode(errors="replace")


def server_programs():
    found = sorted(glob.glob("/usr/lib/postgresql/*/bin/pg_ctl"))
    return os.path.dirname(found[-1]) if found else None


def run_as():
    if os.geteuid() != 0:
        return []
    return ["runuser", "-u", os.environ.get("KR_POSTGRES_RUN_AS") or "postgres", "--"]


def link_password(pc):
    """The database password sealed in the PC's link, opened with its machine key."""
    from cryptography.hazmat.primitives.ciphers.aead import AESGCM
    with open(os.path.join(pc.data, "shop-link.json")) as f:
        sealed = json.load(f)["sealed"]
    blob = bytes.fromhex(sealed[len("dpapi-machine:"):])
    with open(os.path.join(pc.root, "key", "machine.key"), "rb") as f:
        key = f.read()
    clear = AESGCM(key).decrypt(blob[1:13], blob[13:], blob[:1])
    return json.loads(clear)["password"]


def process_arguments():
    out = []
    for cmdline in glob.glob("/proc/[0-9]*/cmdline"):
        try:
            with open(cmdline, "rb") as f:
                out.append(f.read().decode(errors="replace"))
        except OSError:
            pass
    return out


def main():
    binary = os.path.realpath(sys.argv[1])
    bin_dir = server_programs()
    if not bin_dir:
        print("[two-pcs] no PostgreSQL server programs: skipped")
        return SKIP
    if os.geteuid() == 0:
        try:
            pwd.getpwnam(os.environ.get("KR_POSTGRES_RUN_AS") or "postgres")
        except KeyError:
            print("[two-pcs] no account to run PostgreSQL as: skipped")
            return SKIP
    root = tempfile.mkdtemp(prefix="kr-two-pcs-")
    os.chmod(root, 0o711)  # the server's account passes through to A's folder
    db_port = free_port()
    a, b = Pc(binary, root, "a", db_port), Pc(binary, root, "b", db_port)
    for pc in (a, b):
        os.makedirs(pc.root, exist_ok=True)
        os.chmod(pc.root, 0o711)
    cluster = os.path.join(a.data, "shop-db")
    arguments_seen = []
    try:
        # PC A works alone first: its keys, then an article in its file.
        a.start()
        a.choose_keys()
        a.stop()
        db = sqlite3.connect(os.path.join(a.data, "pos.sqlite"))
        db.execute("INSERT INTO products (id, name, stock, cost, price) VALUES ('p1', 'Article partagé', 50, 1, 10)")
        db.commit()
        db.close()
        a.start()
        token = a.sign_in()

        hosted = a.call("shop_host", {"authToken": token})
        assert hosted["tables"] > 0 and hosted["rows"] > 0, hosted
        status = a.call("shop_link_status", {"authToken": token})
        assert (status["role"], status["nextRole"], status["restartNeeded"]) == ("alone", "host", True), status
        arguments_seen += process_arguments()
        a.restart(token)
        token = a.sign_in()
        status = a.call("shop_link_status", {"authToken": token})
        assert (status["role"], status["restartNeeded"], status["databasePort"]) == ("host", False, db_port), status
        pairing = a.call("shop_pairing_open", {"authToken": token, "storeName": "  Épicerie des deux PC  "})
        code = pairing["code"]
        arguments_seen += process_arguments()

        # PC B joins A with the code typed loosely, and restarts into A's shop.
        b.start()
        b.choose_keys()
        b_token = b.sign_in()
        joined = b.call("shop_join", {"authToken": b_token, "address": f"127.0.0.1:{a.lan_port}",
                                      "code": code.lower().replace("-", " ")})
        assert joined == {"storeName": "Épicerie des deux PC"}, joined
        try:
            b.call("shop_join", {"authToken": b_token, "address": f"127.0.0.1:{a.lan_port}", "code": code})
            raise AssertionError("a second join was taken")
        except Refused as e:
            assert str(e) == "shop:already-linked", e
        b.restart(b_token)
        # A's keys open B now: both PCs sign with the shop's secret.
        b_token = b.sign_in()
        status = b.call("shop_link_status", {"authToken": b_token})
        assert (status["role"], status["address"]) == ("member", "127.0.0.1"), status

        cashier = b.call("auth_login", {"passkey": "9473"})
        manager_id = b.call("auth_login", {"passkey": "6829"})["id"]
        b.call("shift_ensure_active", {"registerId": "x", "userId": manager_id, "userName": "x", "openingFloat": 100,
                                       "businessDate": DAY, "authToken": b_token})
        session = b.call("session_start", {"registerId": "x", "businessDate": DAY, "authToken": cashier["token"]})
        sale = {"id": "att-two-pcs-1", "items": [{"id": "p1", "name": "Article partagé", "quantity": 2, "price": 10}],
                "subtotal": 20, "discount": 0, "total": 20, "paymentMethod": "cash", "clientNumber": 1,
                "cashierName": "x", "cashierId": cashier["id"], "businessDate": DAY, "sessionId": session["id"]}
        cart = {"registerId": "r", "activeClient": 1, "discount": 0, "clientCarts": {}, "updatedAt": "t"}
        posted = b.call("sales_finalize_register_checkout",
                        {"payload": {"sale": sale, "session": cart, "authToken": cashier["token"]}})
        found = a.call("sale_find", {"id": posted["id"], "authToken": a.call("auth_login", {"passkey": "6829"})["token"]})
        assert found and found["id"] == posted["id"] and found["total"] == 20, found
        arguments_seen += process_arguments()

        # A ends: its ports are free at once, its database server still answers.
        password = link_password(a)
        a.stop()
        b.stop()
        for port in (a.port, a.lan_port):
            assert port_free(port), f"port {port} is still held after A ended"
        with socket.create_connection(("127.0.0.1", db_port), timeout=10):
            pass

        texts = [pc.output() for pc in (a, b)] + a.replies + b.replies + arguments_seen
        with open(os.path.join(a.data, "shop-db.log"), "rb") as f:
            texts.append(f.read().decode(errors="replace"))
        leaks = [t[:200] for t in texts if password in t]
        assert not leaks, f"the database password was seen in: {leaks}"
        print(f"[two-pcs] hosted ({hosted['tables']} tables, {hosted['rows']} rows), joined, sold on B, found on A")
        return 0
    except AssertionError as e:
        print(f"[two-pcs] {e}", file=sys.stderr)
        for pc in (a, b):
            print(f"---- {pc.name}\n{pc.output()[-4000:]}", file=sys.stderr)
        return 1
    finally:
        for pc in (a, b):
            pc.stop()
        if os.path.exists(os.path.join(cluster, "PG_VERSION")):
            subprocess.run(run_as() + [os.path.join(bin_dir, "pg_ctl"), "--pgdata", cluster, "stop", "--mode",
                                       "immediate"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
