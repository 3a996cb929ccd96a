#!/usr/bin/env python3
"""Two programs open one new PostgreSQL database; both are stopped with
SIGTERM, either while they start or as soon as they serve. Each must end by
itself, with exit code 0 (or the signal's own default ending, when it lands
before the program has taken charge of it), never killed by a fault. A
program whose front-end port another process holds ends on its own fatal
code, 101, once its database is open: it used to crash there.

Needs the throw-away server of scripts/with-postgres (KR_TEST_PG_URL); without
it the test is skipped (exit 77), except when KR_TEST_PG_REQUIRED=1.

Usage: stop_during_start.py <kavrelo> [--rounds N]
"""
import argparse
import os
import signal
import socket
import subprocess
import sys
import tempfile
import threading

SKIP = 77
SERVING = "Kavrelo is serving on"
AUTH_SECRET = "5a" * 32


class Program:
    def __init__(self, binary, url, folder, port=0):
        env = dict(os.environ)
        env.update({
            "HOME": folder,
            "XDG_DATA_HOME": os.path.join(folder, "data"),
            "XDG_CONFIG_HOME": os.path.join(folder, "config"),
            "XDG_RUNTIME_DIR": folder,
            "KR_MACHINE_KEY_DIR": os.path.join(folder, "key"),
            "KR_BRIDGE_SECRET": "stop-test-secret",
            "KR_AUTH_SECRET": AUTH_SECRET,
            "DATABASE_URL": url,
            "SERVER_HOST": "127.0.0.1",
            "SERVER_PORT": "0",
            "DISPLAY": "",
            "WAYLAND_DISPLAY": "",
        })
        self.output = []
        self.serving = threading.Event()
        self.proc = subprocess.Popen([binary, "--serve", f"127.0.0.1:{port}"], env=env, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, text=True, errors="replace")
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.proc.stdout:
            self.output.append(line)
            if SERVING in line:
                self.serving.set()
        self.serving.set()  # ended: nobody waits for a line that cannot come

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)

    def wait(self):
        try:
            code = self.proc.wait(timeout=120)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            return "did not end within 120 s after SIGTERM"
        self.reader.join(timeout=10)
        if code in (0, -signal.SIGTERM):
            return None
        return f"ended with {code}"


def psql(url, sql):
    env = dict(os.environ, PGOPTIONS="-c client_min_messages=warning")
    subprocess.run(["psql", url, "-v", "ON_ERROR_STOP=1", "-q", "-c", sql], check=True, stdout=subprocess.DEVNULL, env=env)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("--rounds", type=int, default=12)
    args = parser.parse_args()
    server = os.environ.get("KR_TEST_PG_URL", "")
    if not server:
        if os.environ.get("KR_TEST_PG_REQUIRED") == "1":
            print("[stop-test] PostgreSQL test server missing", file=sys.stderr)
            return 1
        print("[stop-test] no PostgreSQL test server: skipped")
        return SKIP
    base = server[: server.rfind("/") + 1]
    failures = []
    for n in range(args.rounds):
        name = f"kr_stop_{os.getpid()}_{n}"
        psql(server, f"DROP DATABASE IF EXISTS {name}")
        psql(server, f"CREATE DATABASE {name}")
        when = "while starting" if n % 2 == 0 else "once serving"
        try:
            with tempfile.TemporaryDirectory() as a, tempfile.TemporaryDirectory() as b:
                programs = [Program(args.binary, base + name, a), Program(args.binary, base + name, b)]
                for p in programs:
                    if when == "once serving":
                        p.serving.wait(timeout=120)
                    p.stop()
                for i, p in enumerate(programs):
                    problem = p.wait()
                    if problem:
                        failures.append(f"round {n} ({when}), program {i + 1}: {problem}\n" + "".join(p.output[-30:]))
        finally:
            psql(server, f"DROP DATABASE IF EXISTS {name} WITH (FORCE)")
    name = f"kr_stop_{os.getpid()}_taken"
    psql(server, f"DROP DATABASE IF EXISTS {name}")
    psql(server, f"CREATE DATABASE {name}")
    try:
        with tempfile.TemporaryDirectory() as folder, socket.socket() as held:
            held.bind(("127.0.0.1", 0))
            held.listen(1)
            program = Program(args.binary, base + name, folder, held.getsockname()[1])
            code = program.proc.wait(timeout=120)
            program.reader.join(timeout=10)
            if code != 101:
                failures.append(f"a start on a taken port ended with {code}\n" + "".join(program.output[-30:]))
    finally:
        psql(server, f"DROP DATABASE IF EXISTS {name} WITH (FORCE)")
    for f in failures:
        print("[stop-test] " + f, file=sys.stderr)
    print(f"[stop-test] {args.rounds} rounds, {len(failures)} faulty ending(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
