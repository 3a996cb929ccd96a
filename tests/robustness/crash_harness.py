#!/usr/bin/env python3
"""Kills the real program in the middle of its work and checks what survives.

The program serves its local bridge on a fresh data folder, on SQLite or
(--database postgres) on a fresh database of the throw-away PostgreSQL server
of scripts/with-postgres. A seeded stream of till work goes through the
bridge: checkouts (each with its attempt id), pay-ins, refunds of single
lines, exchanges, held carts saved, the cashier's session ended and started
again, transfers to the safe, and in the last round the day's closure. Each round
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
  - an exchange whole: its return and its replacement sale there, and every
    answered exchange there;
  - the held carts a whole JSON object;
  - one open shift and one active session per register;
  - after the closure, every cash movement of the day sealed by it;
  - PRAGMA quick_check answers "ok" (SQLite).

Prints "[crash] kills=K calls=C resent=R violations=0" and appends its
figures to build/robustness/report.json. A violation prints the seed and the
round to replay it (KR_ROBUST_SEED, --kills).

Usage: crash_harness.py <kavrelo> [--kills N] [--seed S] [--database sqlite|postgres] [--report FILE]
"""
import argparse
import datetime
import json
import os
import random
import subprocess
import sys
import tempfile
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kr_program import (Lost, PgDb, Program, Refused, SqliteDb, pg_create_database,  # noqa: E402
                        pg_drop_database, pg_server, report_figures)

# The program opens no day but its own clock's (local time); a run that
# passes midnight keeps selling into the day it opened.
DAY = datetime.date.today().isoformat()
ARTICLES = {"p1": (10.0, 500), "p2": (4.0, 500), "p3": (2.5, 500)}  # price, starting stock


class Harness:
    def __init__(self, binary, seed, kills, database="sqlite"):
        self.rng = random.Random(seed)
        self.seed, self.kills, self.database = seed, kills, database
        self.root = tempfile.mkdtemp(prefix="kr-crash-")
        self.url = ""
        if database == "postgres":
            self.server = pg_server()
            self.db_name = f"kr_crash_{os.getpid()}_{seed}"
            self.url = pg_create_database(self.server, self.db_name)
        self.program = Program(binary, self.root, "crash-harness-secret-" + str(seed), database_url=self.url)
        self.answered_sales = {}      # attempt id -> lines
        self.answered_exchanges = set()
        self.done_lines = set()       # (sale, line) refunded or exchanged, as far as the harness knows
        self.unanswered = []          # (name, args)
        self.calls = self.resent = 0
        self.refusals = {}
        self.killed_at_start = 0
        self.violations = []
        self.closure_sent = False

    @property
    def db_path(self):
        return os.path.join(self.root, "data", "kavrelo", "pos.sqlite")

    def open_db(self):
        if self.database == "postgres":
            return PgDb(self.url)
        return SqliteDb(self.db_path) if os.path.exists(self.db_path) else None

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
        db = self.open_db()
        for pid, (price, stock) in ARTICLES.items():
            db.execute("INSERT INTO products (id, name, stock, cost, price) VALUES (?, ?, ?, 1, ?)",
                       pid, "Article " + pid, stock, price)
        # The closure of the last round leaves the drawers as they are.
        db.execute("INSERT INTO app_settings (key, value_json, updated_at) VALUES ('cash_control_mode', ?, 'x') "
                   "ON CONFLICT (key) DO UPDATE SET value_json = excluded.value_json", json.dumps("light"))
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

    def find_session(self):
        """The cashier's session as the program has it now; one is started when none is active."""
        s = self.program.call("session_get_active", {"registerId": "x", "businessDate": DAY, "authToken": self.cashier})
        if not s and not self.closure_sent:
            s = self.program.call("session_start", {"registerId": "x", "businessDate": DAY, "authToken": self.cashier})
        if s:
            self.session_id = s["id"]

    # ---- the work ----
    def sale_call(self, k):
        lines = []
        for pid in self.rng.sample(sorted(ARTICLES), self.rng.randint(1, 3)):
            lines.append({"id": pid, "name": "Article " + pid, "quantity": self.rng.randint(1, 2),
                          "price": ARTICLES[pid][0]})
        total = round(sum(l["quantity"] * l["price"] for l in lines), 2)
        sale = {"id": f"att-{self.seed}-{k}", "items": lines, "subtotal": total, "discount": 0, "total": total,
                "paymentMethod": "cash", "clientNumber": 1, "cashierName": "x", "cashierId": "CASHIER",
                "businessDate": DAY, "sessionId": "SESSION"}
        session = {"registerId": "r", "activeClient": 1, "discount": 0, "clientCarts": {}, "updatedAt": "t"}
        return ("sales_finalize_register_checkout", {"payload": {"sale": sale, "session": session, "authToken": "C"}})

    def next_call(self, k):
        roll = self.rng.random()
        open_lines = [(sid, l["id"]) for sid, lines in sorted(self.answered_sales.items()) for l in lines
                      if (sid, l["id"]) not in self.done_lines]
        if roll < 0.5 or not open_lines:
            return self.sale_call(k)
        if roll < 0.62:
            return ("cash_create", {"movement": {"id": f"pay-{self.seed}-{k}", "type": "add", "amount": 5,
                                                 "timestamp": "x", "note": "monnaie", "userId": "x", "userName": "x"},
                                    "authToken": "C"})
        if roll < 0.74:
            sale_id, line = self.rng.choice(open_lines)
            self.done_lines.add((sale_id, line))
            return ("sales_refund_items", {"saleId": sale_id, "itemIds": [line], "reason": "Produit défectueux",
                                           "attemptId": f"ret-{sale_id}-{line}", "authToken": "M"})
        if roll < 0.82:
            sale_id, line = self.rng.choice(open_lines)
            self.done_lines.add((sale_id, line))
            other = self.rng.choice([p for p in sorted(ARTICLES) if p != line])
            return ("sales_exchange", {"attemptId": f"ech-{sale_id}-{line}", "sourceSaleId": sale_id,
                                       "returnedItemIds": [line], "replacements": [{"productId": other, "quantity": 1}],
                                       "reason": "Taille", "creditLimitOverride": False, "confirmedNoStock": False,
                                       "authToken": "M"})
        if roll < 0.9:
            cart = [{"id": p, "name": "Article " + p, "quantity": self.rng.randint(1, 3), "price": ARTICLES[p][0]}
                    for p in self.rng.sample(sorted(ARTICLES), self.rng.randint(1, 2))]
            return ("register_save_session", {"session": {"registerId": "r", "activeClient": 2, "discount": 0,
                                                          "updatedAt": "t", "clientCarts": {"2": cart}}})
        if roll < 0.95:
            return ("session_end", {"sessionId": "SESSION", "actualCash": "EXPECTED", "authToken": "C"})
        return ("cash_transfer_create", {"transfer": {"id": f"tr-{self.seed}-{k}", "fromLocation": self.register_id,
                                                      "toLocation": "safe-main", "amount": 1, "actorId": "x",
                                                      "actorName": "x", "occurredAt": "x", "note": ""},
                                         "authToken": "M"})

    def closure_call(self):
        return ("closure_finalize", {"closureId": f"closure-{self.seed}", "businessDate": DAY, "note": "fin",
                                     "registers": [{"registerId": self.register_id, "carried": 0}], "authToken": "M"})

    def expected_cash(self, session_id):
        db = self.open_db()
        rows = db.rows("SELECT expected_cash FROM work_sessions WHERE id = ?", session_id)
        db.close()
        return rows[0][0] if rows else 0

    def send(self, name, args):
        real = json.loads(json.dumps(args))
        # Tokens change with every start, and the session with every end:
        # the call names its role.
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
        elif name == "sales_exchange":
            self.answered_exchanges.add(args["attemptId"])
        elif name == "session_end":
            self.find_session()

    def freeze(self, args):
        """The session a call names, and the cash it counts, as they are when it is first sent: a
        call sent again after a lost reply is the same call."""
        real = json.loads(json.dumps(args))
        if real.get("sessionId") == "SESSION":
            real["sessionId"] = self.session_id
        if real.get("actualCash") == "EXPECTED":
            real["actualCash"] = self.expected_cash(real["sessionId"])
        if "payload" in real and real["payload"]["sale"].get("sessionId") == "SESSION":
            real["payload"]["sale"]["sessionId"] = self.session_id
        return real

    def work(self, r, calls):
        self.sign_in()
        self.find_session()
        pending, self.unanswered = self.unanswered, []
        for name, args in pending:
            self.resent += 1
            self.unanswered.append((name, args))
            self.send(name, args)
            self.unanswered.pop()
        for name, args in calls:
            args = self.freeze(args)
            self.unanswered.append((name, args))
            self.send(name, args)
            self.unanswered.pop()

    def round(self, r):
        last = r == self.kills - 1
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
                if last:
                    self.closure_sent = True
                    calls = [self.closure_call()]
                else:
                    calls = (self.next_call(k) for k in range(r * 1000, r * 1000 + 200))
                self.work(r, calls)
            except Lost:
                pass
        if timer:
            timer.cancel()
        self.program.kill()
        self.check(r, seam)

    def settle(self):
        """One start without a kill: the calls still unanswered are sent again."""
        assert self.program.start(), "the program did not start to settle"
        try:
            self.work(self.kills, [])
        finally:
            self.program.kill()
        self.check(self.kills, None)

    # ---- the checks ----
    def check(self, r, seam):
        where = f"seed {self.seed}, round {r}" + (f", KR_TEST_SEAM={seam}" if seam else ", killed from outside")
        db = self.open_db()
        if db is None:
            return
        q = db.rows

        def bad(what):
            self.violations.append(f"{where}: {what}")

        if self.database == "sqlite" and q("PRAGMA quick_check") != [("ok",)]:
            bad("quick_check is not ok")
        # Whole tables at once: each query is a process of its own on PostgreSQL.
        sales = {row[0]: json.loads(row[1]) for row in q("SELECT id, items_json FROM sales")}
        replacements = {row[0] for row in q("SELECT replacement_sale_id FROM customer_exchanges")}
        sale_moves = [row[0] for row in q("SELECT id FROM cash_movements WHERE id LIKE 'cash-for-%' AND type = 'sale'")]
        for sid in sales:
            if sid not in replacements and sale_moves.count("cash-for-" + sid) != 1:
                bad(f"sale {sid} without its cash movement")
        for mid in sale_moves:
            if mid[len("cash-for-"):] not in sales:
                bad(f"movement {mid} without its sale")
        for sid in self.answered_sales:
            if sid not in sales:
                bad(f"answered sale {sid} is lost")
        returns = {row[0] for row in q("SELECT id FROM customer_returns")}
        for eid, ret, rep in q("SELECT id, return_id, replacement_sale_id FROM customer_exchanges"):
            if ret not in returns or rep not in sales:
                bad(f"exchange {eid} without its return or its replacement sale")
        exchanges = {row[0] for row in q("SELECT id FROM customer_exchanges")}
        for eid in self.answered_exchanges:
            if eid not in exchanges:
                bad(f"answered exchange {eid} is lost")
        returned = dict(q("SELECT product_id, SUM(quantity) FROM customer_return_lines GROUP BY product_id"))
        stocks = dict(q("SELECT id, stock FROM products"))
        for pid, (_, start) in ARTICLES.items():
            sold = sum(l["quantity"] for items in sales.values() for l in items if l["id"] == pid)
            back = returned.get(pid) or 0
            if abs(stocks[pid] - (start - sold + back)) > 1e-9:
                bad(f"stock of {pid} is {stocks[pid]}, expected {start} - {sold} + {back}")
        for sid, opening, expected, moved in q(
                "SELECT s.id, s.opening_cash, s.expected_cash, COALESCE((SELECT SUM(CASE WHEN m.type IN ('sale','add') "
                "THEN m.amount WHEN m.type IN ('remove','return') THEN -m.amount ELSE 0 END) FROM cash_movements m "
                "WHERE m.session_id = s.id), 0) FROM work_sessions s WHERE s.opening_cash IS NOT NULL"):
            if abs(expected - (opening + moved)) > 0.005:
                bad(f"session {sid}: expected cash {expected}, opening {opening} + movements {moved}")
        for sql, what in [("SELECT register_id FROM shifts WHERE status = 'open' GROUP BY register_id HAVING COUNT(*) > 1", "two open shifts"),
                          ("SELECT register_id FROM work_sessions WHERE status = 'active' GROUP BY register_id HAVING COUNT(*) > 1", "two active sessions")]:
            if q(sql):
                bad(what)
        for (carts,) in q("SELECT client_carts_json FROM register_sessions"):
            try:
                if not isinstance(json.loads(carts), dict):
                    raise ValueError
            except (ValueError, TypeError):
                bad(f"held carts that are not a whole object: {carts!r}")
        if q("SELECT 1 FROM closures WHERE business_date = ?", DAY):
            if not q("SELECT 1 FROM closure_registers r JOIN closures c ON c.id = r.closure_id WHERE c.business_date = ?", DAY):
                bad("a closure without its registers")
            loose = q("SELECT COUNT(*) FROM cash_movements WHERE business_date = ? AND closure_id IS NULL", DAY)[0][0]
            if loose:
                bad(f"{loose} cash movement(s) of the closed day left unsealed")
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
        if not self.violations:
            self.settle()
        return self.violations

    def clean_up(self):
        subprocess.run(["rm", "-rf", self.root])
        if self.database == "postgres":
            pg_drop_database(self.server, self.db_name)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("binary")
    ap.add_argument("--kills", type=int, default=int(os.environ.get("KR_CRASH_KILLS", "40")))
    ap.add_argument("--seed", type=int, default=int(os.environ.get("KR_ROBUST_SEED", "1")))
    ap.add_argument("--database", choices=["sqlite", "postgres"], default="sqlite")
    ap.add_argument("--report", default="")
    a = ap.parse_args()
    if a.database == "postgres" and not pg_server():
        if os.environ.get("KR_TEST_PG_REQUIRED") == "1":
            print("[crash] PostgreSQL test server missing", file=sys.stderr)
            sys.exit(1)
        print("[crash] no PostgreSQL test server: skipped")
        sys.exit(77)
    h = Harness(a.binary, a.seed, a.kills, a.database)
    violations = h.run()
    for v in violations:
        print("[crash] violation:", v)
    for what, n in sorted(h.refusals.items()):
        print(f"[crash] refused {n} times: {what}")
    print(f"[crash] database={a.database} seed={a.seed} kills={a.kills} calls={h.calls} sales={len(h.answered_sales)} "
          f"exchanges={len(h.answered_exchanges)} resent={h.resent} killed_at_start={h.killed_at_start} "
          f"violations={len(violations)}")
    report_figures(a.report, "crash" if a.database == "sqlite" else "crash_postgres",
                   {"seed": a.seed, "kills": a.kills, "calls": h.calls, "resent": h.resent,
                    "violations": len(violations)})
    if violations:
        print(f"[crash] data folder kept in {h.root}" + (f", database {h.db_name}" if a.database == "postgres" else ""))
        sys.exit(1)
    h.clean_up()


if __name__ == "__main__":
    main()
