/*
 * Records payments to suppliers, places them on invoices, and lets credit with a supplier settle
 * an invoice. An invoice's open balance is not stored here but computed from its total, payments,
 * returns, refunds and credit, so a new allocation row is enough to lower it. The writers share
 * one pattern: check and round the input, open an immediate transaction, answer a resend, lock,
 * read, then write. Reads that decide a refusal come after the locks, and that order must stay, or
 * two tills could spend the same remainder.
 */
#include "db/purchases/supplier_payments.h"

#include <cmath>
#include <set>

#include <fmt/format.h>

#include "db/cash/cash_locks.h"
#include "db/cash/cash_movements.h"
#include "db/cash/cash_operations.h"
#include "db/error.h"
#include "db/purchases/purchase_cash.h"
#include "db/requests/write_requests.h"
#include "db/sales/money.h"
#include "db/util/bounds.h"
#include "db/util/coded_text.h"
#include "db/util/clock.h"
#include "db/util/ids.h"
#include "db/util/utf8.h"

namespace kr::purchases {

namespace {

// Half a cent: amounts are doubles, so differences smaller than this count as rounding noise,
// while a real difference of 0.01 still counts.
constexpr double kMoneyTolerance = 0.005;

std::string trimmed(const std::string& s) { return std::string(trim_ascii_white_space(s)); }

// The open balance of the receipt `r` from its parts, each read through an
// index on the invoice's id.
constexpr std::string_view kOpenBalance =
    "r.total - r.amount_paid"
    " - COALESCE((SELECT SUM(a.amount) FROM purchase_payment_allocations a WHERE a.purchase_id = r.id), 0)"
    " - COALESCE((SELECT SUM(x.total) FROM purchase_returns x WHERE x.source_purchase_id = r.id), 0)"
    " + COALESCE((SELECT SUM(f.amount) FROM purchase_refund_details f JOIN purchase_returns x "
    "ON x.id = f.return_id WHERE x.source_purchase_id = r.id), 0)"
    " - COALESCE((SELECT k.amount FROM purchase_credit_allocations k WHERE k.purchase_id = r.id), 0)";

// An empty document date is treated like a missing one and falls back to the creation stamp. The
// id breaks remaining ties, so the order is the same on each run; the locks and the spread both
// use it.
constexpr std::string_view kSpreadOrder =
    " ORDER BY COALESCE(NULLIF(r.document_date, ''), r.created_at), r.created_at, r.id";

// Prefers the latest open business day, then the day of the most recently opened shift, then the
// fallback. The SELECT has no FROM, so it yields one row even when nothing is open, with a null
// that leads to the fallback.
std::optional<std::string> posting_day_of(db::Connection& c, const std::optional<std::string>& fallback) {
  auto day = c.one(
      "SELECT COALESCE((SELECT business_date FROM business_days WHERE state = 'open' ORDER BY business_date DESC "
      "LIMIT 1), (SELECT business_date FROM shifts WHERE status = 'open' ORDER BY opened_at DESC LIMIT 1))",
      {}, [](const db::Row& r) { return r.opt_text(0); });
  return day ? day : fallback;
}

// PostgreSQL: the supplier's invoices in spread order, or the one invoice.
void lock_invoices(db::Connection& c, const std::string& supplier_id, const std::optional<std::string>& only_id) {
  // SQLite has no row locks; there the writers rely on the immediate transaction, which holds the
  // database's write lock from its start.
  if (!c.is_postgres()) return;
  if (only_id) {
    // The result is ignored: this only takes the lock. An invoice that is missing or belongs to
    // another supplier is refused later, by the spread.
    c.exists("SELECT 1 FROM purchase_receipts WHERE id = $1 AND supplier_id = $2 FOR UPDATE", {*only_id, supplier_id});
    return;
  }
  c.exists("SELECT 1 FROM purchase_receipts r WHERE r.supplier_id = $1" + std::string(kSpreadOrder) + " FOR UPDATE",
           {supplier_id});
}

// Taken after the invoices by each writer here that locks both; reversing the two in one of them
// could deadlock two tills.
void lock_contact(db::Connection& c, const std::string& supplier_id) {
  if (c.is_postgres()) c.exists("SELECT 1 FROM contacts WHERE id = $1 FOR UPDATE", {supplier_id});
}

// Shapes a cash payment as invoice terms, so that the purchase cash helpers can find its shift,
// session and rows to lock by register and day.
InvoiceTerms cash_terms(const SupplierPaymentInput& in) {
  InvoiceTerms t;
  t.payment_method = "cash";
  t.register_id = in.register_id;
  t.business_date = in.business_date;
  return t;
}

}  // namespace

std::vector<OpenInvoice> supplier_open_invoices(db::Connection& c, const std::string& supplier_id,
                                                const std::optional<std::string>& only_id) {
  // The table must keep the alias r, which both the balance expression and the order clause refer
  // to.
  std::string sql = "SELECT r.id, " + std::string(kOpenBalance) + " FROM purchase_receipts r WHERE r.supplier_id = {p1}";
  if (only_id) sql += " AND r.id = {p2}";
  sql += kSpreadOrder;
  std::vector<db::Value> params{supplier_id};
  if (only_id) params.emplace_back(*only_id);
  return c.list(c.render(sql), params, [](const db::Row& r) { return OpenInvoice{r.text(0), r.real(1)}; });
}

// Walks the invoices in order and gives each the smaller of its open balance and what is left.
// With 100 to place on invoices open at 60 and 70, the shares are 60 and 40. Without a target, a
// rest that no invoice can take is not an error: it simply gets no allocation row.
void supplier_payment_spread(db::Connection& c, const std::string& payment_id, const std::string& supplier_id,
                             double amount, const std::optional<std::string>& target) {
  const auto invoices = supplier_open_invoices(c, supplier_id, target);
  if (target && invoices.empty()) fail("Facture introuvable pour ce fournisseur");
  const std::string share = c.render(
      "INSERT INTO purchase_payment_allocations (payment_id, purchase_id, amount) VALUES ({p1}, {p2}, {p3}) "
      "ON CONFLICT(payment_id, purchase_id) DO UPDATE SET amount = purchase_payment_allocations.amount + "
      "excluded.amount");
  double left = amount;
  for (const OpenInvoice& inv : invoices) {
    if (left < kMoneyTolerance) break;
    // Below half a cent an invoice is settled: sums of cents leave a few
    // 1e-15 on one paid in parts, which took a share of 0,00 of the next
    // payment and listed it against the invoice.
    const double open = inv.open < kMoneyTolerance ? 0.0 : inv.open;
    // Checked before the share is written. With 50.00 open, 50.01 is refused, as the excess of
    // 0.01 is above the tolerance.
    if (target && left - open > kMoneyTolerance) fail("Le règlement dépasse le solde de cette facture");
    const double placed = std::min(open, left);
    // Skips settled and overpaid invoices, whose open balance was set to 0 above, so they get no
    // row of 0.
    if (placed > 0) {
      c.execute(share, {payment_id, inv.id, placed});
      left -= placed;
    }
  }
}

// Validates outside the transaction, then does everything else inside it: a refusal thrown at any
// later step, even by the spread after the contact was updated, undoes the drawer movement and the
// balance together.
SupplierPaymentResult supplier_payment_post(db::DbState& db, const SupplierPaymentInput& given) {
  // Paid on the cent, as a customer's credit: below half of one the payment
  // would read 0,00 while it moved the drawer or the supplier's account.
  if (!std::isfinite(given.amount) || !(sales::round_cents(given.amount) > 0)) fail("Payment amount must be positive");
  // The input is copied so that the rounded amount replaces the given one before the request is
  // built; a resend is then compared on the same cent.
  SupplierPaymentInput in = given;
  in.amount = sales::round_cents(in.amount);
  if (in.method != "transfer" && in.method != "cheque" && in.method != "cash") fail("Unknown payment method");
  const bool cash = in.method == "cash";
  if (cash && (trimmed(in.register_id).empty() || trimmed(in.business_date).empty()))
    fail("Register and business date are required for a cash payment");
  require_amount(in.amount);
  require_id(in.supplier_id);
  require_id(in.register_id);
  require_name(in.note);
  if (in.purchase_id) require_id(*in.purchase_id);
  const std::string payment_id = new_id("vfp");
  const std::string movement_id = new_id("cash");
  const std::string timestamp = now_timestamp_text();
  const InvoiceTerms terms = cash_terms(in);
  // The user's name is not among the fields compared, but the user's id is.
  const db::WriteRequest request = db::write_request(
      in.request_id, "supplier-payment",
      {{"supplier", in.supplier_id}, {"amount", in.amount}, {"method", in.method}, {"note", in.note},
       {"user", in.user_id}, {"register", in.register_id}, {"day", in.business_date}, {"invoice", in.purchase_id.value_or("")}});
  return db.transact(db::TxMode::Immediate, [&](db::Connection& c) {
    return db::write_once<SupplierPaymentResult>(c, request, [&] {
      // A payment by transfer or cheque takes the shop's open day, else its
      // local day, and is booked on it: the guards of closed days and final
      // periods check that day, and the books read the payment's business day
      // (dated by its UTC time, one paid just after midnight east of UTC
      // landed in the day before, closed and final).
      const std::optional<std::string> cash_day = cash ? std::optional(in.business_date) : std::nullopt;
      // An open day wins over the fallback for cash too, so the posting day of a cash payment can
      // differ from the business date the till sent.
      const std::optional<std::string> posting_day =
          posting_day_of(c, cash ? cash_day : std::optional(local_date_today()));
      if (c.is_postgres()) {
        // The set drops a day that appears twice and yields the days in ascending order, so two
        // payments that touch the same pair of days lock them in the same sequence.
        std::set<std::string> days;
        if (posting_day) days.insert(*posting_day);
        if (cash_day) days.insert(*cash_day);
        for (const auto& d : days) cash::lock_closure_day_shared(c, d);
        if (cash) {
          cash::lock_register_key(c, in.register_id);
          lock_purchase_cash_rows(c, terms);
        }
        lock_invoices(c, in.supplier_id, in.purchase_id);
        lock_contact(c, in.supplier_id);
      }
      auto contact = c.optional(
          c.render("SELECT " + std::string(contacts::kContactColumns) + " FROM contacts WHERE id = {p1}"),
          {in.supplier_id}, contacts::contact_row_map);
      if (!contact) fail("Supplier not found");
      if (contact->type != "supplier") fail("Only a supplier can be paid this way");
      // Written as a negation so that a balance that is not a number is refused along with zero
      // and positive ones.
      if (!(contact->balance < 0)) fail("Nothing is owed to this supplier");
      const double owed = -contact->balance;
      // One cent of excess is accepted. The 1e-9 is needed because 100.01 - 100.00 comes out
      // slightly above 0.01 in doubles; without it that payment would be refused. 100.02 against
      // 100.00 fails.
      if (in.amount - owed > 0.01 + 1e-9) fail(fmt::format("Payment exceeds the amount owed ({:.2f})", owed));
      // From here on the writes use this figure and not the input: 100.01 paid on a debt of 100.00
      // is recorded as 100.00, in the drawer, the account and the allocations alike.
      const double recorded = std::min(owed, in.amount);

      SupplierPayment p;
      p.id = payment_id;
      p.supplier_id = contact->id;
      p.supplier_name = contact->name;
      p.amount = recorded;
      p.method = in.method;
      p.note = in.note;
      p.user_id = in.user_id;
      p.user_name = in.user_name;
      p.timestamp = timestamp;
      if (cash) {
        // The shift is mandatory for cash, while the session looked up below may be absent; the
        // movement is then stored without one and no expected cash is changed.
        const auto shift = open_shift_of(c, terms, true);
        if (!shift) fail("kr:day.required");
        // The drawer cannot give more than it holds.
        cash::cash_payout_check(c, in.register_id, recorded);
        const auto session = drawer_session_of(c, terms, true);
        cash::CashMovement m;
        m.id = movement_id;
        m.type = "remove";
        m.amount = recorded;
        m.timestamp = timestamp;
        m.note = coded_note_text("supplier-payment", nlohmann::json{{"name", contact->name}});
        m.userId = in.user_id;
        m.userName = in.user_name;
        m.registerId = in.register_id;
        m.businessDate = in.business_date;
        m.sessionId = session;
        m.shiftId = shift->first;
        m.sourceId = contact->id;
        cash::cash_movement_upsert(c, m);
        // The session's expected cash falls by the same amount as the movement, so the two agree
        // when the drawer is counted.
        if (session)
          c.execute(c.render("UPDATE work_sessions SET expected_cash = expected_cash - {p1} WHERE id = {p2}"),
                    {recorded, *session});
        p.session_id = session;
        p.shift_id = shift->first;
        p.business_date = in.business_date;
        p.cash_movement_id = movement_id;
      } else {
        p.business_date = posting_day;
      }
      double balance = contact->balance + recorded;
      // Snaps a residue of float sums to zero. A leftover of -1e-14 would otherwise still pass the
      // balance test above as a debt.
      if (std::fabs(balance) < kMoneyTolerance) balance = 0;
      c.execute(c.render("UPDATE contacts SET balance = {p1}, lifetime_paid = lifetime_paid + {p2} WHERE id = {p3}"),
                {balance, recorded, contact->id});
      // The contact read earlier is brought in line with the row just updated, because it is
      // returned as part of the reply.
      contact->balance = balance;
      contact->lifetimePaid += recorded;

      supplier_payment_spread(c, p.id, p.supplier_id, recorded, in.purchase_id);
      // The business date and the posting day are stored separately: equal for transfer and
      // cheque, while for cash the first is the till's date and the second the day found open.
      c.execute(c.render("INSERT INTO supplier_payments (id, supplier_id, supplier_name, amount, method, note, user_id, "
                         "user_name, session_id, shift_id, business_date, cash_movement_id, timestamp, posting_day) "
                         "VALUES ({p1}, {p2}, {p3}, {p4}, {p5}, {p6}, {p7}, {p8}, {p9}, {p10}, {p11}, {p12}, {p13}, "
                         "{p14})"),
                {p.id, p.supplier_id, p.supplier_name, p.amount, p.method, p.note, p.user_id, p.user_name, p.session_id,
                 p.shift_id, p.business_date, p.cash_movement_id, p.timestamp, posting_day});
      return SupplierPaymentResult{std::move(*contact), std::move(p)};
    }).value;
  });
}

// Places part of a payment that earlier spreads left over. The contact is neither locked nor
// changed, since the debt was already lowered when the payment was posted.
void supplier_payment_allocate_post(db::DbState& db, const std::string& payment_id, const std::string& purchase_id,
                                    double given, const std::optional<std::string>& request_id) {
  // Placed on the cent, as the payment was: below half of one the share
  // would read 0,00 while it lowered the invoice's open balance.
  if (!std::isfinite(given) || !(sales::round_cents(given) > 0)) fail("Montant invalide");
  require_amount(given);
  const double amount = sales::round_cents(given);
  require_id(payment_id);
  require_id(purchase_id);
  const db::WriteRequest request = db::write_request(
      request_id, "supplier-payment-allocation", {{"payment", payment_id}, {"invoice", purchase_id}, {"amount", amount}});
  db.transact(db::TxMode::Immediate, [&](db::Connection& c) {
    if (db::write_request_earlier(c, request)) return;
    std::string sql = c.render("SELECT supplier_id, amount FROM supplier_payments WHERE id = {p1}");
    // Holding the payment's row makes a second till wait here, so the sum of allocations read
    // below includes whatever the first one placed.
    if (c.is_postgres()) sql += " FOR UPDATE";
    const auto [supplier_id, paid] =
        c.one(sql, {payment_id}, [](const db::Row& r) { return std::pair{r.text(0), r.real(1)}; });
    lock_invoices(c, supplier_id, purchase_id);
    const double allocated =
        c.one(c.render("SELECT COALESCE(SUM(amount), 0) FROM purchase_payment_allocations WHERE payment_id = {p1}"),
              {payment_id}, [](const db::Row& r) { return r.real(0); });
    // For a payment of 100 with 70 already allocated, 30 gives 0 and passes, while 30.01 gives
    // 0.01 and is refused.
    if (allocated - paid + amount > kMoneyTolerance) fail("Montant supérieur au reliquat de ce règlement");
    // Passing the invoice as target also makes the spread refuse an amount above that invoice's
    // open balance, so this step needs no check of its own.
    supplier_payment_spread(c, payment_id, supplier_id, amount, purchase_id);
    // There is no result to replay, so the kept reply is a JSON null; a resend just returns early.
    if (request) db::write_request_keep(c, request, "null");
  });
}

// With invoices open at 80 and -10, a balance of -50 and 10 of unplaced payments, the result is 80
// - 50 - 10 = 20. The overpaid invoice counts as 0 and does not reduce the others.
double supplier_credit_compute(db::Connection& c, const std::string& supplier_id) {
  // One statement, so one snapshot: read apart, a payment allocated by
  // another till between two of them lowered the unplaced payments but not
  // the open invoices, and the credit looked larger by that amount.
  const std::string floor0 = c.is_postgres() ? "GREATEST" : "MAX";
  struct Figures {
    double balance, open, unplaced;
  };
  // The floor needs a function for two values: MAX does this in SQLite but is only an aggregate in
  // PostgreSQL, hence GREATEST there. The casts keep both sums floating even when COALESCE
  // supplies its integer 0.
  const Figures f = c.one(
      c.render("SELECT (SELECT balance FROM contacts WHERE id = {p1}), CAST((SELECT COALESCE(SUM(" + floor0 + "(0, " +
               std::string(kOpenBalance) +
               ")), 0) FROM purchase_receipts r WHERE r.supplier_id = {p1}) AS DOUBLE PRECISION), "
               "CAST((SELECT COALESCE(SUM(p.amount - COALESCE((SELECT SUM(a.amount) FROM purchase_payment_allocations a "
               "WHERE a.payment_id = p.id), 0)), 0) FROM supplier_payments p WHERE p.supplier_id = {p1}) AS DOUBLE "
               "PRECISION)"),
      {supplier_id}, [](const db::Row& r) {
        // A scalar subquery that finds no row gives null instead of an empty result, so an unknown
        // supplier has to be detected here.
        if (r.is_null(0)) fail("Fournisseur introuvable");
        return Figures{r.real(0), r.real(1), r.real(2)};
      });
  // Only a negative balance is subtracted; a positive one adds nothing to the credit.
  const double usable = f.open - std::max(0.0, -f.balance) - f.unplaced;
  return std::isnan(usable) ? 0 : std::max(0.0, usable);
}

double supplier_credit_get(db::DbState& db, const std::string& supplier_id) {
  return db.run([&](db::Connection& c) { return supplier_credit_compute(c, supplier_id); });
}

// Needs no running total of credit used: the allocation lowers the invoice's open balance, and the
// usable credit is derived from it. With 20 usable and 15 applied to an invoice open at 80, the
// invoice drops to 65 and 5 remains usable.
void supplier_credit_apply_post(db::DbState& db, const std::string& supplier_id, const std::string& purchase_id,
                                double given, const std::string& user_id,
                                const std::optional<std::string>& request_id) {
  // On the cent, as a payment: below half of one the credit would read 0,00
  // while it lowered the invoice's open balance.
  if (!std::isfinite(given) || !(sales::round_cents(given) > 0)) fail("Montant invalide");
  require_amount(given);
  const double amount = sales::round_cents(given);
  require_id(supplier_id);
  require_id(purchase_id);
  const db::WriteRequest request =
      db::write_request(request_id, "supplier-credit",
                        {{"supplier", supplier_id}, {"invoice", purchase_id}, {"amount", amount}, {"user", user_id}});
  db.transact(db::TxMode::Immediate, [&](db::Connection& c) {
    if (db::write_request_earlier(c, request)) return;
    std::string sql = c.render("SELECT id FROM purchase_receipts WHERE id = {p1} AND supplier_id = {p2}");
    if (c.is_postgres()) sql += " FOR UPDATE";
    // Run for its failure, not its value: it stops here when the invoice does not exist or is
    // another supplier's.
    c.one(sql, {purchase_id, supplier_id}, [](const db::Row& r) { return r.text(0); });
    lock_contact(c, supplier_id);
    // Computed under the contact's lock, on this transaction's connection. Credit applied to two
    // different invoices of one supplier meets at that lock, as the invoice locks alone would let
    // both use the same credit.
    const double usable = supplier_credit_compute(c, supplier_id);
    const auto invoice = supplier_open_invoices(c, supplier_id, purchase_id);
    const double open = invoice.empty() ? 0 : invoice.front().open;
    // Both limits apply: credit may not exceed what is usable, nor push the invoice below zero,
    // beyond half a cent.
    if (amount > usable + kMoneyTolerance || amount > open + kMoneyTolerance)
      fail("Crédit disponible ou solde de facture insuffisant");
    // One row per invoice, which the balance expression relies on, as it reads the amount without
    // a SUM. A further use adds to that row and overwrites the time and user, so those describe
    // the latest use only.
    c.execute(c.render("INSERT INTO purchase_credit_allocations (purchase_id, amount, updated_at, user_id) VALUES "
                       "({p1}, {p2}, {p3}, {p4}) ON CONFLICT(purchase_id) DO UPDATE SET amount = "
                       "purchase_credit_allocations.amount + excluded.amount, updated_at = excluded.updated_at, "
                       "user_id = excluded.user_id"),
              {purchase_id, amount, now_timestamp_text(), user_id});
    if (request) db::write_request_keep(c, request, "null");
  });
}

std::string write_supplier_payment_json(const SupplierPaymentResult& r) { return json::to_json_text(r); }

}  // namespace kr::purchases
