#!/usr/bin/env python3
"""Two programs on one PostgreSQL database race on the money paths.

Two `kavrelo --serve` processes, each with a data folder of its own (two PCs,
so two registers), share one fresh database of the throw-away server of
scripts/with-postgres, with their own connection pools, locks and bridges.
Each race sends one call to each program at the same instant, for --rounds
rounds (8):

  - stock: both sell 2 of an article that has 3, negative stock refused:
    at most one sale, the stock never below 0 and equal to what was sold;
  - refund: both refund the same line of one sale: one return line at most;
  - supplier payment: both pay 70 on a debt of 100: never more than owed;
  - drawer: both managers take 60 % of one drawer to the safe: never more
    than it holds;
  - handover: a contested handover of one drawer answered by a manager on
    each program: one decision, one session on the drawer;
  - closure: a manager closes the day on one program while the other sells
    (a database of its own each round, since a day closes once): the sale is
    sealed by the closure or refused, never left unsealed in a closed day.

After every round: no number given twice, every drawer session's cash equal
to its movements, and no call left hanging: every call answers within a
minute, and a call refused for a lock (a deadlock broken by the server, a
lock wait cut short) succeeds when sent again.

Prints "[two-programs] rounds=R races=N calls=C violations=0". Needs the
throw-away server (KR_TEST_PG_URL); without it the test is skipped (exit 77),
except when KR_TEST_PG_REQUIRED=1.

Usage: two_programs.py <kavrelo> [--rounds N] [--report FILE]
"""
import argparse
import datetime
import json
import os
import sys
import tempfile
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kr_program import (Lost, PgDb, Program, Refused, pg_create_database, pg_drop_database, pg_server,  # noqa: E402
                        report_figures)

SKIP = 77
DAY = datetime.date.today().isoformat()
# Refusals that say the database itself stopped a call (a lock): the call is
# sent again and must then go through.
LOCK_WORDS = ("deadlock", "lock timeout", "could not obtain lock", "canceling statement", "Erreur de la base")


class Pc:
    """One program and its signed-in people."""

    def __init__(self, binary, root, url, name):
        self.name = name
        self.program = Program(binary, root, f"two-programs-secret-{name}", database_url=url, call_timeout=60)

    def start(self):
        assert self.program.start(wait=120), f"{self.name} did not start"

    def call(self, name, args):
        return self.program.call(name, args)


class Shop:
    def __init__(self, binary, server, tag):
        self.binary, self.server = binary, server
        self.db_name = f"kr_two_{os.getpid()}_{tag}"
        self.url = pg_create_database(server, self.db_name)
        self.db = PgDb(self.url)
        self.root = tempfile.mkdtemp(prefix="kr-two-programs-")
        self.a = Pc(binary, os.path.join(self.root, "a"), self.url, "A")
        self.b = Pc(binary, os.path.join(self.root, "b"), self.url, "B")

    def set_up(self, light_closure=False):
        a, b = self.a, self.b
        a.start()
        first = a.call("auth_login", {"passkey": "6829"})
        tok = first["token"]
        self.manager_id = first["id"]
        # The seeded codes must be changed before the shop is used.
        a.call("users_update", {"id": first["id"], "patch": {"passkey": "two-own-key"}, "authToken": tok})
        a.call("users_update", {"id": first["id"], "patch": {"passkey": "6829"}, "authToken": tok})
        a.call("users_update", {"id": "cashier-1", "patch": {"passkey": "9473"}, "authToken": tok})
        for name, code in (("Caissier B", "5151"), ("Caissier C", "6262")):
            a.call("users_create", {"user": {"name": name, "role": "cashier", "passkey": code}, "authToken": tok})
        self.db.execute("INSERT INTO app_settings (key, value_json, updated_at) VALUES ('cash_control_mode', ?, 'x') "
                        "ON CONFLICT (key) DO UPDATE SET value_json = excluded.value_json",
                        json.dumps("light" if light_closure else "strict"))
        options = a.call("pos_options_get", {"authToken": tok})
        options["allowNegativeStock"] = False
        a.call("pos_options_save", {"options": options, "authToken": tok})
        b.start()
        for pc, cashier in ((a, "9473"), (b, "5151")):
            pc.manager = pc.call("auth_login", {"passkey": "6829"})["token"]
            who = pc.call("auth_login", {"passkey": cashier})
            pc.cashier, pc.cashier_id = who["token"], who["id"]
            pc.call("shift_ensure_active", {"registerId": "x", "userId": self.manager_id, "userName": "x",
                                            "openingFloat": 100, "businessDate": DAY, "authToken": pc.manager})
            s = pc.call("session_start", {"registerId": "x", "businessDate": DAY, "authToken": pc.cashier})
            pc.session_id, pc.register_id = s["id"], s["registerId"]
        third = a.call("auth_login", {"passkey": "6262"})
        self.third, self.third_id = third["token"], third["id"]

    def tear_down(self, keep):
        for pc in (self.a, self.b):
            pc.program.stop()
        if not keep:
            pg_drop_database(self.server, self.db_name)
            os.system(f"rm -rf '{self.root}'")


def checkout(pc, token, cashier_id, session_id, attempt, lines):
    total = round(sum(l["quantity"] * l["price"] for l in lines), 2)
    sale = {"id": attempt, "items": lines, "subtotal": total, "discount": 0, "total": total,
            "paymentMethod": "cash", "clientNumber": 1, "cashierName": "x", "cashierId": cashier_id,
            "businessDate": DAY, "sessionId": session_id}
    session = {"registerId": "r", "activeClient": 1, "discount": 0, "clientCarts": {}, "updatedAt": "t"}
    return pc.call("sales_finalize_register_checkout", {"payload": {"sale": sale, "session": session,
                                                                    "authToken": token}})


class Races:
    def __init__(self, binary, server, rounds):
        self.binary, self.server, self.rounds = binary, server, rounds
        self.calls = self.retried = 0
        self.violations = []
        self.outcomes = {}

    # ---- two calls at once ----
    def both(self, first, second):
        """Runs the two calls together; answers (reply or None, refusal or None) of each."""
        gate = threading.Barrier(2)
        out = [None, None]

        def run(i, fn):
            gate.wait()
            out[i] = self.send(fn)

        threads = [threading.Thread(target=run, args=(0, first)), threading.Thread(target=run, args=(1, second))]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        return out

    def send(self, fn):
        """One call; a lock refusal is sent again once. Answers (reply, refusal)."""
        for attempt in (1, 2):
            self.calls += 1
            try:
                return fn(), None
            except Lost as e:
                self.bad(f"a call hung or was lost: {e}")
                return None, "lost"
            except Refused as e:
                text = str(e.args[0])
                if attempt == 1 and any(w in text for w in LOCK_WORDS):
                    self.retried += 1
                    continue
                if any(w in text for w in LOCK_WORDS):
                    self.bad(f"a call refused for a lock failed again when sent again: {text}")
                return None, text
        return None, "unreachable"

    def bad(self, what):
        self.violations.append(f"round {self.round}, {self.race}: {what}")

    def note(self, results):
        key = f"{self.race}: " + " / ".join("ok" if r[1] is None else str(r[1])[:60] for r in results)
        self.outcomes[key] = self.outcomes.get(key, 0) + 1

    # ---- the races on one shared shop ----
    def stock(self, shop, r):
        pid = f"st-{r}"
        shop.db.execute("INSERT INTO products (id, name, stock, cost, price) VALUES (?, ?, 3, 1, 5)", pid, "Stock " + pid)
        line = [{"id": pid, "name": "Stock " + pid, "quantity": 2, "price": 5}]
        a, b = shop.a, shop.b
        res = self.both(lambda: checkout(a, shop.a_holder[0], shop.a_holder[1], shop.a_holder[2], f"sa-{r}", line),
                        lambda: checkout(b, b.cashier, b.cashier_id, b.session_id, f"sb-{r}", line))
        self.note(res)
        sold = sum(1 for x in res if x[1] is None)
        stock = shop.db.rows("SELECT stock FROM products WHERE id = ?", pid)[0][0]
        if sold > 1:
            self.bad(f"both sold 2 of 3 ({pid})")
        if stock < 0 or abs(stock - (3 - 2 * sold)) > 1e-9:
            self.bad(f"stock of {pid} is {stock} after {sold} sale(s)")

    def refund(self, shop, r):
        a, b = shop.a, shop.b
        sale_id = f"rs-{r}"
        lines = [{"id": "p1", "name": "Article p1", "quantity": 1, "price": 10},
                 {"id": "p2", "name": "Article p2", "quantity": 1, "price": 4}]
        reply, refusal = self.send(lambda: checkout(a, shop.a_holder[0], shop.a_holder[1], shop.a_holder[2], sale_id, lines))
        if refusal:
            self.bad(f"the sale to refund was refused: {refusal}")
            return

        def back(pc, key):
            return lambda: pc.call("sales_refund_items", {"saleId": sale_id, "itemIds": ["p1"], "reason": "Produit défectueux",
                                                          "attemptId": key, "authToken": pc.manager})

        res = self.both(back(a, f"ra-{r}"), back(b, f"rb-{r}"))
        self.note(res)
        returned = shop.db.rows("SELECT COALESCE(SUM(l.quantity), 0) FROM customer_return_lines l JOIN customer_returns c "
                                "ON c.id = l.return_id WHERE c.source_sale_id = ? AND l.product_id = 'p1'", sale_id)[0][0]
        if returned > 1 + 1e-9:
            self.bad(f"the line of {sale_id} was refunded {returned} times")

    def supplier_payment(self, shop, r):
        sid = f"sup-{r}"
        shop.db.execute("INSERT INTO contacts (id, type, name, balance) VALUES (?, 'supplier', ?, -100)", sid, "Grossiste " + sid)

        def pay(pc):
            return lambda: pc.call("supplier_payment_create", {
                "supplierId": sid, "amount": 70, "method": "transfer", "userId": "x", "userName": "x",
                "businessDate": DAY, "authToken": pc.manager})

        res = self.both(pay(shop.a), pay(shop.b))
        self.note(res)
        paid = shop.db.rows("SELECT COALESCE(SUM(amount), 0) FROM supplier_payments WHERE supplier_id = ?", sid)[0][0]
        balance = shop.db.rows("SELECT balance FROM contacts WHERE id = ?", sid)[0][0]
        if paid > 100 + 0.005 or abs(balance - (-100 + paid)) > 0.005:
            self.bad(f"{sid} paid {paid} on a debt of 100, balance {balance}")

    def drawer(self, shop, r):
        reg = shop.a.register_id
        locations = shop.a.call("cash_locations_list", {"authToken": shop.a.manager})
        held = next((l.get("balance") for l in locations if l.get("id") == reg), None)
        if held is None or held <= 1:
            self.bad(f"the drawer {reg} shows {held}")
            return
        amount = round(held * 0.6, 2)

        def take(pc, tid):
            return lambda: pc.call("cash_transfer_create", {"transfer": {
                "id": tid, "fromLocation": reg, "toLocation": "safe-main", "amount": amount, "actorId": "x",
                "actorName": "x", "occurredAt": "x", "note": ""}, "authToken": pc.manager})

        res = self.both(take(shop.a, f"ta-{r}"), take(shop.b, f"tb-{r}"))
        self.note(res)
        if sum(1 for x in res if x[1] is None) > 1:
            self.bad(f"both took {amount} of the {held} the drawer held")

    def handover(self, shop, r):
        a, b = shop.a, shop.b
        token, _, session = shop.a_holder
        counted = shop.db.rows("SELECT expected_cash FROM work_sessions WHERE id = ?", session)[0][0]
        ended, refusal = self.send(lambda: a.call("session_end", {"sessionId": session, "actualCash": counted,
                                                                  "handsOver": True, "authToken": token}))
        if refusal:
            self.bad(f"the drawer could not be handed over: {refusal}")
            return
        pending = a.call("handover_get_pending", {"authToken": a.manager})
        hid = pending["id"] if isinstance(pending, dict) and "id" in pending else pending["handover"]["id"]
        nxt = shop.a_other
        a.call("handover_respond", {"handoverId": hid, "decision": "recount", "recountedAmount": 1,
                                    "note": "il manque", "authToken": nxt[0]})

        def resolve(pc):
            return lambda: pc.call("handover_manager_resolve", {"handoverId": hid, "action": "resolve",
                                                                "resolutionAmount": 1, "note": "compté",
                                                                "authToken": pc.manager})

        res = self.both(resolve(a), resolve(b))
        self.note(res)
        active = shop.db.rows("SELECT id, user_id FROM work_sessions WHERE register_id = ? AND status = 'active'", a.register_id)
        if len(active) != 1:
            self.bad(f"{len(active)} active sessions on the drawer after its handover")
            return
        moves = shop.db.rows("SELECT COUNT(*) FROM cash_movements WHERE type = 'handover' AND session_id = ?",
                             active[0][0])[0][0]
        if moves != 1:
            self.bad(f"the handover {hid} was booked {moves} times")
        if active[0][1] != nxt[1]:
            self.bad("the drawer went to somebody else than the contesting cashier")
        shop.a_other = shop.a_holder
        shop.a_holder = (nxt[0], nxt[1], active[0][0])

    # ---- the closure, on a shop of its own ----
    def closure(self, r):
        shop = Shop(self.binary, self.server, f"c{r}")
        failed = True
        try:
            shop.set_up(light_closure=True)
            shop.db.execute("INSERT INTO products (id, name, stock, cost, price) VALUES ('p1', 'Article p1', 50, 1, 10)")
            a, b = shop.a, shop.b
            draft = a.call("closure_draft_get", {"businessDate": DAY, "authToken": a.manager})
            registers = [{"registerId": x["registerId"], "carried": 0} for x in draft["registers"]]
            line = [{"id": "p1", "name": "Article p1", "quantity": 1, "price": 10}]
            res = self.both(lambda: a.call("closure_finalize", {"closureId": f"cl-{r}", "businessDate": DAY, "note": "fin",
                                                                "registers": registers, "authToken": a.manager}),
                            lambda: checkout(b, b.cashier, b.cashier_id, b.session_id, f"cs-{r}", line))
            self.note(res)
            if res[0][1] is not None:
                self.bad(f"the closure was refused: {res[0][1]}")
            loose = shop.db.rows("SELECT COUNT(*) FROM cash_movements WHERE business_date = ? AND closure_id IS NULL", DAY)[0][0]
            if loose:
                self.bad(f"{loose} cash movement(s) of the closed day left unsealed")
            self.check_shop(shop)
            failed = False
        finally:
            shop.tear_down(keep=failed or bool(self.violations))
            if failed or self.violations:
                print(f"[two-programs] shop kept: database {shop.db_name}, folders {shop.root}")

    # ---- after every round ----
    def check_shop(self, shop):
        q = shop.db.rows
        for sql, what in [
            ("SELECT number FROM customer_returns GROUP BY number HAVING COUNT(*) > 1", "a return number given twice"),
            ("SELECT register_id FROM work_sessions WHERE status = 'active' GROUP BY register_id HAVING COUNT(*) > 1",
             "two active sessions on one register"),
            ("SELECT s.id FROM work_sessions s WHERE s.opening_cash IS NOT NULL AND abs(s.expected_cash - s.opening_cash "
             "- COALESCE((SELECT SUM(CASE WHEN m.type IN ('sale','add') THEN m.amount WHEN m.type IN "
             "('remove','return') THEN -m.amount ELSE 0 END) FROM cash_movements m WHERE m.session_id = s.id), 0)) > 0.005",
             "a drawer session's cash is not its opening and movements"),
        ]:
            for row in q(sql):
                self.bad(f"{what}: {row[0]}")
        numbers = sorted(int(n.rsplit("-", 1)[1]) for (n,) in q("SELECT number FROM customer_returns"))
        if numbers != list(range(1, len(numbers) + 1)):
            self.bad(f"return numbers with a gap: {numbers}")

    def run(self):
        shop = Shop(self.binary, self.server, "main")
        failed = True
        try:
            shop.set_up()
            shop.db.execute("INSERT INTO products (id, name, stock, cost, price) VALUES "
                            "('p1', 'Article p1', 500, 1, 10), ('p2', 'Article p2', 500, 1, 4)")
            shop.a_holder = (shop.a.cashier, shop.a.cashier_id, shop.a.session_id)
            shop.a_other = (shop.third, shop.third_id, None)
            for r in range(self.rounds):
                self.round = r
                for race in (self.stock, self.refund, self.supplier_payment, self.drawer, self.handover):
                    self.race = race.__name__
                    race(shop, r)
                self.race = "checks"
                self.check_shop(shop)
                if self.violations:
                    break
            failed = False
        finally:
            shop.tear_down(keep=failed or bool(self.violations))
            if failed or self.violations:
                print(f"[two-programs] shop kept: database {shop.db_name}, folders {shop.root}")
        for r in range(self.rounds):
            if self.violations:
                break
            self.round, self.race = r, "closure"
            self.closure(r)
        return self.violations


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("binary")
    ap.add_argument("--rounds", type=int, default=8)
    ap.add_argument("--report", default="")
    a = ap.parse_args()
    server = pg_server()
    if not server:
        if os.environ.get("KR_TEST_PG_REQUIRED") == "1":
            print("[two-programs] PostgreSQL test server missing", file=sys.stderr)
            return 1
        print("[two-programs] no PostgreSQL test server: skipped")
        return SKIP
    races = Races(a.binary, server, a.rounds)
    violations = races.run()
    for v in violations:
        print("[two-programs] violation:", v)
    for what, n in sorted(races.outcomes.items()):
        print(f"[two-programs] {n} x {what}")
    print(f"[two-programs] rounds={a.rounds} races=6 calls={races.calls} retried={races.retried} "
          f"violations={len(violations)}")
    report_figures(a.report, "two_programs", {"rounds": a.rounds, "calls": races.calls, "retried": races.retried,
                                              "violations": len(violations)})
    return 1 if violations else 0


if __name__ == "__main__":
    sys.exit(main())
