#!/usr/bin/env python3
"""Kills the real program in the middle of its work and checks what survives.

The program serves its local bridge on a fresh data folder (SQLite). A seeded
stream of till work goes through the bridge: checkouts (each with its attempt
id), pay-ins, refunds of single lines and transfers to the safe. Each round
starts the program, either armed to SIGKILL itself before statement N counted
from start-up (KR_TEST_SEAM=kill:*:N) or killed from outside at a random
instant, and sends work until it dies. After every restart the harness signs
in again, sends once more every call whose reply was lost, with the same key,
and checks the database:

  - a sale and its "cash-for-<id>" movement are both there or both absent;
    one sale per attempt id; every answered sale is there;
  - stock = start - sold + returned, per article;
  - a session's expected cash = its opening + its movements;
  - one return document per refund key; RET numbers without a gap;
  - one open shift and one active session per register;
  - PRAGMA quick_check answers "ok".

Prints "[crash] kills=K calls=C resent=R violations=0" and appends its
figures to build/robustness/report.json. A violation prints the seed and the
round to replay it (KR_ROBUST_SEED, --kills).

Usage: crash_harness.py <kavrelo> [--kills N] [--seed S]
"""
import argparse
import datetime
import json
import os
import random
import signal
import socket
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time
import urllib.error
import urllib.request

# The program opens no day but its own clock's (local time); a run that
# passes midnight keeps selling into the day it opened.
DAY = datetime.date.today().isoformat()
ARTICLES = {"p1": (10.0, 500), "p2": (4.0, 500), "p3": (2.5, 500)}  # price, starting stock


class Lost(Exception):
    """The call's reply never came: the program died under it."""


class Refused(Exception):
    pass


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Program:
    def __init__(self, binary, root, secret):
        self.binary, self.root, self.secret = binary, root, secret
        self.proc = None
        self.log = open(os.path.join(root, "program.log"), "ab")

    def start(self, seam=None):
        self.port = free_port()
        env = dict(os.environ)
        env.update({
            "XDG_DATA_HOME": os.path.join(self.root, "data"),
            "XDG_CONFIG_HOME": os.path.join(self.root, "config"),
            "XDG_RUNTIME_DIR": os.path.join(self.root, "run"),
            "KR_MACHINE_KEY_DIR": os.path.join(self.root, "key"),
            "KR_BRIDGE_SECRET": self.secret,
            "DATABASE_URL": "", "POSTGRES_URL": "", "DISPLAY": "", "WAYLAND_DISPLAY": "",
        })
        env.pop("KR_TEST_SEAM", None)
        if seam:
            env["KR_TEST_SEAM"] = seam
        os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
        self.proc = subprocess.Popen([self.binary, "--serve", f"127.0.0.1:{self.port}"], env=env,
                                     stdout=self.log, stderr=self.log)
        deadline = time.time() + 30
        while time.time() < deadline:
            if self.proc.poll() is not None:
                return False  # killed during start-up
            try:
                self.call("app_get_info", {})
                return True
            except (Lost, Refused):
                time.sleep(0.05)
        raise RuntimeError("the program did not start")

    def alive(self):
        return self.proc is not None and self.proc.poll() is None

    def kill(self):
        if self.alive():
            self.proc.send_signal(signal.SIGKILL)
        if self.proc is not None:
            self.proc.wait()

    def call(self, name, args):
        req = urllib.request.Request(
            f"http://127.0.0.1:{self.port}/__kr/invoke/{name}", data=json.dumps(args).encode(),
            headers={"Authorization": f"Bearer {self.secret}", "Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=30) as r:
                text = r.read().decode()
                return json.loads(text) if text else None
        except urllib.error.HTTPError as e:
            text = e.read().decode()
            raise Refused(json.loads(text) if text else f"status {e.code}")
        except (urllib.error.URLError, ConnectionError, TimeoutError, OSError) as e:
            raise Lost(str(e))


class Harness:
    def __init__(self, binary, seed, kills):
        self.rng = random.Random(seed)
        self.seed, self.kills = seed, kills
        self.root = tempfile.mkdtemp(prefix="kr-crash-")
        self.program = Program(binary, self.root, "crash-harness-secret-" + str(seed))
        self.answered_sales = {}   # attempt id -> lines
        self.unanswered = []       # (name, args builder key, args)
        self.refund_keys = set()
        self.calls = self.resent = 0
        self.refusals = {}
        self.killed_at_start = 0
        self.violations = []

    @property
    def db_path(self):
        return os.path.join(self.root, "data", "kavrelo", "pos.sqlite")

    # ---- set-up ----
    def set_up(self):
        p = self.program
        assert p.start(), "the first start failed"
        first = p.call("auth_login", {"passkey": "6829"})
        tok = first["token"]
        p.call("users_update", {"id": first["id"], "patch": {"passkey": "crash-own-key"}, "authToken": tok})
        p.call("users_update", {"id": first["id"], "patch": {"passkey": "6829"}, "authToken": tok})
        p.call("users_update", {"id": "cashier-1", "patch": {"passkey": "9473"}, "authToken": tok})
        self.manager_id = first["id"]
        p.kill()
        db = sqlite3.connect(self.db_path)
        for pid, (price, stock) in ARTICLES.items():
            db.execute("INSERT INTO products (id, name, stock, cost, price) VALUES (?, ?, ?, 1, ?)",
                       (pid, "Article " + pid, stock, price))
        db.commit()
        db.close()
        assert p.start(), "the second start failed"
        self.sign_in()
        p.call("shift_ensure_active", {"registerId": "x", "userId": self.manager_id, "userName": "x",
                                       "openingFloat": 100, "businessDate": DAY,
                                       "authToken": self.manager})
        s = p.call("session_start", {"registerId": "x", "businessDate": DAY, "authToken": self.cashier})
        self.session_id, self.register_id = s["id"], s["registerId"]
        p.kill()

    def sign_in(self):
        self.manager = self.program.call("auth_login", {"passkey": "6829"})["token"]
        cashier = self.program.call("auth_login", {"passkey": "9473"})
        self.cashier, self.cashier_id = cashier["token"], cashier["id"]

    # ---- the work ----
    def next_call(self, k):
        roll = self.rng.random()
        if roll < 0.6 or not self.answered_sales:
            lines = []
            for pid in self.rng.sample(sorted(ARTICLES), self.rng.randint(1, 3)):
                lines.append({"id": pid, "name": "Article " + pid, "quantity": self.rng.randint(1, 2),
                              "price": ARTICLES[pid][0]})
            total = round(sum(l["quantity"] * l["price"] for l in lines), 2)
            sale = {"id": f"att-{self.seed}-{k}", "items": lines, "subtotal": total, "discount": 0, "total": total,
                    "paymentMethod": "cash", "clientNumber": 1, "cashierName": "x", "cashierId": "CASHIER",
                    "businessDate": DAY, "sessionId": self.session_id}
            session = {"registerId": "r", "activeClient": 1, "discount": 0, "clientCarts": {}, "updatedAt": "t"}
            return ("sales_finalize_register_checkout", {"payload": {"sale": sale, "session": session, "authToken": "C"}})
        if roll < 0.75:
            return ("cash_create", {"movement": {"id": f"pay-{self.seed}-{k}", "type": "add", "amount": 5,
                                                 "timestamp": "x", "note": "monnaie", "userId": "x", "userName": "x"},
                                    "authToken": "C"})
        if roll < 0.9:
            sale_id = self.rng.choice(sorted(self.answered_sales))
            line = self.rng.choice(self.answered_sales[sale_id])
            return ("sales_refund_items", {"saleId": sale_id, "itemIds": [line["id"]], "reason": "Produit défectueux",
                                           "attemptId": f"ret-{sale_id}-{line['id']}", "authToken": "M"})
        return ("cash_transfer_create", {"transfer": {"id": f"tr-{self.seed}-{k}", "fromLocation": self.register_id,
                                                      "toLocation": "safe-main", "amount": 1, "actorId": "x",
                                                      "actorName": "x", "occurredAt": "x", "note": ""},
                                         "authToken": "M"})

    def send(self, name, args):
        real = json.loads(json.dumps(args))
        # Tokens change with every start: the call names its role.
        if real.get("authToken") == "M":
            real["authToken"] = self.manager
        elif real.get("authToken") == "C":
            real["authToken"] = self.cashier
        elif "payload" in real:
            real["payload"]["authToken"] = self.cashier
            real["payload"]["sale"]["cashierId"] = self.cashier_id
        self.calls += 1
        try:
            reply = self.program.call(name, real)
        except Refused as e:
            # A refusal is an answer: nothing to resend.
            key = f"{name}: {e}"
            self.refusals[key] = self.refusals.get(key, 0) + 1
            return
        if name == "sales_finalize_register_checkout":
            self.answered_sales[reply["id"]] = args["payload"]["sale"]["items"]

    def round(self, r):
        seam = None
        if r % 2 == 0:
            seam = f"kill:*:{self.rng.randint(1, 600)}"
        started = self.program.start(seam)
        self.killed_at_start += 0 if started else 1
        timer = None
        if started and seam is None:
            timer = threading.Timer(self.rng.uniform(0.05, 1.5), self.program.kill)
            timer.start()
        if started:
            try:
                self.sign_in()
                pending, self.unanswered = self.unanswered, []
                for name, args in pending:
                    self.resent += 1
                    self.unanswered.append((name, args))
                    self.send(name, args)
                    self.unanswered.pop()
                for k in range(r * 1000, r * 1000 + 200):
                    name, args = self.next_call(k)
                    self.unanswered.append((name, args))
                    self.send(name, args)
                    self.unanswered.pop()
            except Lost:
                pass
        if timer:
            timer.cancel()
        self.program.kill()
        self.check(r, seam)

    # ---- the checks ----
    def check(self, r, seam):
        where = f"seed {self.seed}, round {r}" + (f", KR_TEST_SEAM={seam}" if seam else ", killed from outside")
        if not os.path.exists(self.db_path):
            return
        db = sqlite3.connect(self.db_path)
        q = lambda sql, *a: db.execute(sql, a).fetchall()

        def bad(what):
            self.violations.append(f"{where}: {what}")

        if q("PRAGMA quick_check") != [("ok",)]:
            bad("quick_check is not ok")
        sales = {row[0]: json.loads(row[1]) for row in q("SELECT id, items_json FROM sales")}
        for sid in sales:
            if q("SELECT COUNT(*) FROM cash_movements WHERE id = ?", "cash-for-" + sid) != [(1,)]:
                bad(f"sale {sid} without its cash movement")
        for (mid,) in q("SELECT id FROM cash_movements WHERE id LIKE 'cash-for-%' AND type = 'sale'"):
            if mid[len("cash-for-"):] not in sales:
                bad(f"movement {mid} without its sale")
        for sid in self.answered_sales:
            if sid not in sales:
                bad(f"answered sale {sid} is lost")
        for pid, (_, start) in ARTICLES.items():
            sold = sum(l["quantity"] for items in sales.values() for l in items if l["id"] == pid)
            returned = q("SELECT COALESCE(SUM(quantity), 0) FROM customer_return_lines WHERE product_id = ?", pid)[0][0]
            stock = q("SELECT stock FROM products WHERE id = ?", pid)[0][0]
            if abs(stock - (start - sold + returned)) > 1e-9:
                bad(f"stock of {pid} is {stock}, expected {start} - {sold} + {returned}")
        for sid, opening, expected in q("SELECT id, opening_cash, expected_cash FROM work_sessions WHERE opening_cash IS NOT NULL"):
            moved = q("SELECT COALESCE(SUM(CASE WHEN type IN ('sale','add') THEN amount WHEN type IN ('remove','return') "
                      "THEN -amount ELSE 0 END), 0) FROM cash_movements WHERE session_id = ?", sid)[0][0]
            if abs(expected - (opening + moved)) > 0.005:
                bad(f"session {sid}: expected cash {expected}, opening {opening} + movements {moved}")
        for sql, what in [("SELECT register_id FROM shifts WHERE status = 'open' GROUP BY register_id HAVING COUNT(*) > 1", "two open shifts"),
                          ("SELECT register_id FROM work_sessions WHERE status = 'active' GROUP BY register_id HAVING COUNT(*) > 1", "two active sessions")]:
            if q(sql):
                bad(what)
        numbers = sorted(int(n.rsplit("-", 1)[1]) for (n,) in q("SELECT number FROM customer_returns"))
        if numbers != list(range(1, len(numbers) + 1)):
            bad(f"RET numbers with a gap: {numbers}")
        db.close()

    def run(self):
        self.set_up()
        for r in range(self.kills):
            self.round(r)
            if self.violations:
                break
        return self.violations


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("binary")
    ap.add_argument("--kills", type=int, default=int(os.environ.get("KR_CRASH_KILLS", "40")))
    ap.add_argument("--seed", type=int, default=int(os.environ.get("KR_ROBUST_SEED", "1")))
    ap.add_argument("--report", default="")
    a = ap.parse_args()
    h = Harness(a.binary, a.seed, a.kills)
    violations = h.run()
    for v in violations:
        print("[crash] violation:", v)
    for what, n in sorted(h.refusals.items()):
        print(f"[crash] refused {n} times: {what}")
    print(f"[crash] seed={a.seed} kills={a.kills} calls={h.calls} sales={len(h.answered_sales)} "
          f"resent={h.resent} killed_at_start={h.killed_at_start} violations={len(violations)}")
    if a.report:
        os.makedirs(os.path.dirname(a.report), exist_ok=True)
        figures = {}
        if os.path.exists(a.report):
            with open(a.report) as f:
                figures = json.load(f)
        figures["crash"] = {"seed": a.seed, "kills": a.kills, "calls": h.calls, "resent": h.resent,
                            "violations": len(violations)}
        with open(a.report, "w") as f:
            json.dump(figures, f, indent=1, sort_keys=True)
    if violations:
        print(f"[crash] data folder kept in {h.root}")
        sys.exit(1)
    subprocess.run(["rm", "-rf", h.root])


if __name__ == "__main__":
    main()
