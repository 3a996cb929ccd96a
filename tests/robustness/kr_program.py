"""The real program driven through its local browser bridge, for the
robustness scripts: start it on a data folder of its own (SQLite, or a
PostgreSQL database named by URL), call its commands, kill it; and read the
database it wrote (SQLite through the sqlite3 module, PostgreSQL through psql).
"""
import json
import os
import signal
import socket
import sqlite3
import subprocess
import time
import urllib.error
import urllib.request

# The signing secret the PCs of a test shop share (a shop database needs one).
AUTH_SECRET = "5a" * 32


class Lost(Exception):
    """The call's reply never came: the program died under it, or it hung."""


class Refused(Exception):
    pass


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Program:
    """One PC: a data folder under `root`, on SQLite or on `database_url`."""

    def __init__(self, binary, root, secret, database_url="", call_timeout=30):
        self.binary, self.root, self.secret = binary, root, secret
        self.database_url, self.call_timeout = database_url, call_timeout
        self.proc = None
        os.makedirs(root, exist_ok=True)
        self.log = open(os.path.join(root, "program.log"), "ab")

    def start(self, seam=None, wait=60):
        """Starts the program; False when it died before serving (a seam's kill).

        The port is picked free and bound a moment later by the program; with
        other tests running beside, another process can take it in between. The
        program then ends on "Address already in use", which is no kill: the
        start is tried again on another port."""
        for _ in range(5):
            self.log.flush()
            offset = os.path.getsize(self.log.name)
            started = self._start_once(seam, wait)
            if started or not self._lost_port_since(offset):
                return started
        return False

    def _lost_port_since(self, offset):
        with open(self.log.name, "rb") as f:
            f.seek(offset)
            return b"Address already in use" in f.read()

    def _start_once(self, seam, wait):
        self.port = free_port()
        env = dict(os.environ)
        env.update({
            "HOME": self.root,
            "XDG_DATA_HOME": os.path.join(self.root, "data"),
            "XDG_CONFIG_HOME": os.path.join(self.root, "config"),
            "XDG_RUNTIME_DIR": os.path.join(self.root, "run"),
            "KR_MACHINE_KEY_DIR": os.path.join(self.root, "key"),
            "KR_BRIDGE_SECRET": self.secret,
            # The LAN server on a port of its own: several programs run at once.
            "SERVER_HOST": "127.0.0.1", "SERVER_PORT": "0",
            "DATABASE_URL": self.database_url, "POSTGRES_URL": "", "DISPLAY": "", "WAYLAND_DISPLAY": "",
        })
        if self.database_url:
            env["KR_AUTH_SECRET"] = AUTH_SECRET
        env.pop("KR_TEST_SEAM", None)
        if seam:
            env["KR_TEST_SEAM"] = seam
        os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
        self.proc = subprocess.Popen([self.binary, "--serve", f"127.0.0.1:{self.port}"], env=env,
                                     stdout=self.log, stderr=self.log)
        deadline = time.time() + wait
        while time.time() < deadline:
            if self.proc.poll() is not None:
                return False
            try:
                self.call("app_get_info", {})
                return True
            except (Lost, Refused):
                time.sleep(0.05)
        raise RuntimeError("the program did not start; see " + os.path.join(self.root, "program.log"))

    def alive(self):
        return self.proc is not None and self.proc.poll() is None

    def kill(self):
        if self.alive():
            self.proc.send_signal(signal.SIGKILL)
        if self.proc is not None:
            self.proc.wait()

    def stop(self):
        """SIGTERM, then the program's own ending (killed after a minute)."""
        if self.alive():
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout=60)
            except subprocess.TimeoutExpired:
                self.kill()

    def call(self, name, args, timeout=None):
        req = urllib.request.Request(
            f"http://127.0.0.1:{self.port}/__kr/invoke/{name}", data=json.dumps(args).encode(),
            headers={"Authorization": f"Bearer {self.secret}", "Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=timeout or self.call_timeout) as r:
                text = r.read().decode(errors="replace")
                try:
                    return json.loads(text) if text else None
                except ValueError:
                    raise Lost(f"not the program's answer: {text[:200]}")
        except urllib.error.HTTPError as e:
            text = e.read().decode(errors="replace")
            try:
                raise Refused(json.loads(text) if text else f"status {e.code}")
            except ValueError:
                # Not the program's answer: while it starts, another server on
                # the machine can hold the port picked for it (see start).
                raise Refused(f"status {e.code}: {text[:200]}")
        except (urllib.error.URLError, ConnectionError, TimeoutError, OSError) as e:
            raise Lost(str(e))


class SqliteDb:
    def __init__(self, path):
        self.db = sqlite3.connect(path)

    def rows(self, sql, *params):
        return self.db.execute(sql, params).fetchall()

    def execute(self, sql, *params):
        self.db.execute(sql, params)
        self.db.commit()

    def close(self):
        self.db.close()


def _psql_value(text):
    if text == "":
        return None
    try:
        return int(text)
    except ValueError:
        pass
    try:
        return float(text)
    except ValueError:
        return text


class PgDb:
    """psql on one database. Parameters go in as psql variables (:'p1', ...),
    quoted by psql itself; values come back as int, float, text or None."""

    def __init__(self, url):
        self.url = url

    def _run(self, sql, params):
        quote = lambda v: "'" + str(v).replace("\\", "\\\\").replace("'", "\\'") + "'"
        script = "".join(f"\\set p{i + 1} {quote(v)}\n" for i, v in enumerate(params))
        script += sql.rstrip().rstrip(";") + ";\n"
        env = dict(os.environ, PGOPTIONS="-c client_min_messages=warning")
        out = subprocess.run(["psql", self.url, "-X", "-q", "-A", "-t", "-F", "\t", "-v", "ON_ERROR_STOP=1", "-f", "-"],
                             input=script, capture_output=True, text=True, env=env)
        if out.returncode != 0:
            raise RuntimeError(f"psql: {out.stderr.strip()} in {sql}")
        return out.stdout

    def rows(self, sql, *params):
        # psql variables: ?-style placeholders become :'pN'.
        n = 0
        text = ""
        for ch in sql:
            if ch == "?":
                n += 1
                text += f":'p{n}'"
            else:
                text += ch
        out = self._run(text, params)
        return [tuple(_psql_value(v) for v in line.split("\t")) for line in out.splitlines() if line != ""]

    def execute(self, sql, *params):
        self.rows(sql, *params)

    def close(self):
        pass


def pg_server():
    """The throw-away server of scripts/with-postgres, or None."""
    return os.environ.get("KR_TEST_PG_URL") or None


def pg_create_database(server, name):
    admin = PgDb(server)
    admin.execute(f"DROP DATABASE IF EXISTS {name} WITH (FORCE)")
    admin.execute(f"CREATE DATABASE {name}")
    return server[: server.rfind("/") + 1] + name


def pg_drop_database(server, name):
    PgDb(server).execute(f"DROP DATABASE IF EXISTS {name} WITH (FORCE)")


def report_figures(path, key, figures):
    """Sets `key` in the JSON report at `path` to `figures`, under a lock: the
    robustness tests write one report, and may run at once."""
    import fcntl
    if not path:
        return
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    with open(path + ".lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        report = {}
        if os.path.exists(path):
            with open(path) as f:
                try:
                    report = json.load(f)
                except ValueError:
                    report = {}
        report[key] = figures
        with open(path + ".part", "w") as f:
            json.dump(report, f, indent=1, sort_keys=True)
        os.replace(path + ".part", path)
