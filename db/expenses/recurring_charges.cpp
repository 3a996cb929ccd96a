/*
 * Turns recurring charges into dated obligations and tracks what is paid on them. A charge's
 * schedule is walked from its start date up to a horizon, and dates without a row are inserted as
 * pending occurrences carrying the charge's amount at that moment. Paid, partial and outstanding
 * are not stored: they are worked out on each read from the payments whose expense still stands,
 * so reversing an expense reopens its obligation. Settling writes an expense and a payment row in
 * one transaction, and voiding is refused while live money is on the occurrence. Both recheck the
 * balance inside their transaction, because what was listed earlier may have changed.
 */
#include "db/expenses/recurring_charges.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

#include <fmt/format.h>

#include "db/cash/cash_locks.h"
#include "db/error.h"
#include "db/sales/money.h"
#include "db/expenses/expenses.h"
#include "db/util/bounds.h"
#include "db/util/calendar.h"
#include "db/util/date_format.h"
#include "db/util/ids.h"
#include "db/util/text_positions.h"
#include "db/util/utf8.h"

namespace kr::expenses {

namespace {

// Half a cent. Balances are sums of floating-point amounts, so a remainder up to this counts as
// nothing owed, and a payment may exceed the balance by no more than this.
constexpr double kTolerance = 0.005;
// Bounds the rows one run creates for a single charge. Dates already stored do not count, so a
// longer backlog, say 700 missing weeks, is filled by two runs: 500, then 200.
constexpr int kMaxPerChargePerRun = 500;
// What an overdue notice's id adds around a charge's id: "overhead:" + "obl-" + "-YYYY-MM-DD".
constexpr std::size_t kDerivedIdExtra = 9 + 4 + 11;

// The order matters: charge_row reads these columns by position and recurring_charge_store binds
// its sixteen values in the same order. A new column has to be added in all three places.
constexpr std::string_view kChargeColumns =
    "id, label, category, supplier_id, supplier_name, amount, payment_method, frequency, interval_count, start_date, "
    "end_date, note, active, created_at, created_by, created_by_name";

// The live paid sum of occurrence `o`: payments whose expense is neither
// reversed nor a reversal.
constexpr std::string_view kPaidSum =
    "COALESCE((SELECT SUM(p.amount) FROM recurring_charge_payments p JOIN expenses e ON e.id = p.expense_id "
    "WHERE p.occurrence_id = o.id AND e.reversed_by IS NULL AND e.reversal_of IS NULL), 0)";

std::string trimmed(std::string_view s) { return std::string(trim_unicode_white_space(s)); }

// None for text that does not parse, so each caller picks its own refusal. Surrounding white space
// is accepted.
std::optional<CalendarDate> date_of(std::string_view text) {
  try {
    return parse_date_with_format(trim_unicode_white_space(text), "%Y-%m-%d");
  } catch (const Error&) {
    return std::nullopt;
  }
}

// Returns the parsed date written anew, not the text sent, so surrounding blanks never reach the
// table. The label opens the refusal message.
std::string date_field(std::string_view text, std::string_view label) {
  auto d = date_of(text);
  if (!d) fail(fmt::format("{} doit utiliser le format AAAA-MM-JJ", label));
  return date_text(*d);
}

// Moves by whole months and keeps the day where the target month has it, else takes that month's
// last day: 2024-01-31 plus 1 month is 2024-02-29. None when the result leaves the calendar's year
// range.
std::optional<CalendarDate> add_months(const CalendarDate& d, std::int64_t months) {
  // Months counted from year 0 with January as 0, so crossing a year needs no special case:
  // 2024-11 plus 3 is 2024 * 12 + 10 + 3 = 24301, which is year 2025, remainder 1, February.
  const std::int64_t index = static_cast<std::int64_t>(d.year) * 12 + (d.month - 1) + months;
  // Integer division truncates toward zero, so a negative index is rounded down by hand: -1 gives
  // year -1 and then month 12, not month 0 of year 0.
  const std::int64_t year = index >= 0 ? index / 12 : -((-index + 11) / 12);
  const auto month = static_cast<std::uint32_t>(index - year * 12 + 1);
  // Checked before the narrowing cast to 32 bits below.
  if (year < kMinCalendarYear || year > kMaxCalendarYear) return std::nullopt;
  return CalendarDate{static_cast<std::int32_t>(year), month, std::min(d.day, days_in_month(year, month))};
}

// Reads by position; the query must select kChargeColumns in its order.
RecurringCharge charge_row(const db::Row& r) {
  RecurringCharge c;
  c.id = r.text(0);
  c.label = r.text(1);
  c.category = r.text(2);
  c.supplier_id = r.opt_text(3);
  c.supplier_name = r.opt_text(4);
  c.amount = r.real(5);
  c.payment_method = r.text(6);
  c.frequency = r.text(7);
  c.interval_count = r.i64(8);
  c.start_date = r.text(9);
  c.end_date = r.opt_text(10);
  c.note = r.text(11);
  c.active = r.boolean(12);
  c.created_at = r.text(13);
  c.created_by = r.text(14);
  c.created_by_name = r.text(15);
  return c;
}

std::string money2(double x) { return fmt::format("{:.2f}", x); }

}  // namespace

// Creates the charge, or replaces the one with the same id. The checks run before the transaction,
// except the supplier lookup, which needs the database. Occurrences already generated keep their
// amount_due, while their label, category, supplier and payment method are read from the charge
// and so follow the edit.
void recurring_charge_store(db::DbState& db, RecurringCharge& c) {
  c.label = trimmed(c.label);
  c.category = trimmed(c.category);
  c.note = trimmed(c.note);
  if (c.label.empty()) fail("Le libellé de la charge est obligatoire");
  if (c.category.empty()) fail("La catégorie de la charge est obligatoire");
  // The finite test comes first because NaN compares false with everything and would pass `<= 0`.
  if (!std::isfinite(c.amount) || c.amount <= 0) fail("Le montant de la charge doit être positif");
  require_amount(c.amount);
  if (c.payment_method != "cash" && c.payment_method != "card" && c.payment_method != "bank")
    fail("Mode de règlement non pris en charge");
  if (c.frequency != "weekly" && c.frequency != "monthly" && c.frequency != "quarterly" && c.frequency != "yearly")
    fail("Périodicité non prise en charge");
  if (c.interval_count < 1 || c.interval_count > 60) fail("L'intervalle doit être compris entre 1 et 60");
  c.start_date = date_field(c.start_date, "La date de début");
  // A blank end date means the charge has no end, the same as none given.
  if (c.end_date && trim_unicode_white_space(*c.end_date).empty()) c.end_date.reset();
  if (c.end_date) {
    c.end_date = date_field(*c.end_date, "La date de fin");
    // Both texts have just been through date_field, so the dereferences hold. An end equal to the
    // start is allowed and yields a single occurrence.
    if (*date_of(*c.end_date) < *date_of(c.start_date)) fail("La date de fin précède la date de début");
  }
  require_id(c.id);
  // The charge's id is carried inside the ids of its occurrences ("obl-<id>-<date>") and
  // of their overdue notices ("overhead:obl-…"): a longer one would make obligations that
  // no payment, cancel or mark-read could name.
  if (c.id.size() > kMaxIdBytes - kDerivedIdExtra) fail("Identifiant de charge trop long : " +
                                                         std::to_string(kMaxIdBytes - kDerivedIdExtra) +
                                                         " octets au plus");
  require_name(c.label);
  require_name(c.category);
  require_name(c.note);
  if (c.supplier_id) require_id(*c.supplier_id);
  if (c.supplier_name) require_name(*c.supplier_name);
  // The transaction works on a copy, so if it fails the caller's charge does not take the
  // looked-up supplier name; the trimmed texts and rewritten dates are already in it by then.
  RecurringCharge out = c;
  db.transact(db::TxMode::Immediate, [&](db::Connection& conn) {
    // With a supplier id, the contact's current name replaces whatever name was sent. Without one,
    // the sent name is kept as free text.
    if (out.supplier_id) {
      auto name = conn.optional(conn.render("SELECT name FROM contacts WHERE id = {p1}"), {*out.supplier_id},
                                [](const db::Row& r) { return r.text(0); });
      if (!name) fail("Fournisseur introuvable");
      out.supplier_name = std::move(*name);
    }
    // The update list leaves out created_at, created_by and created_by_name, so editing a charge
    // keeps its first creation stamp in the table. The active flag is bound as a boolean on
    // PostgreSQL and as 0 or 1 otherwise.
    conn.execute(
        conn.render("INSERT INTO recurring_charges (" + std::string(kChargeColumns) +
                    ") VALUES ({p1}, {p2}, {p3}, {p4}, {p5}, {p6}, {p7}, {p8}, {p9}, {p10}, {p11}, {p12}, {p13}, "
                    "{p14}, {p15}, {p16}) ON CONFLICT(id) DO UPDATE SET label = excluded.label, category = "
                    "excluded.category, supplier_id = excluded.supplier_id, supplier_name = excluded.supplier_name, "
                    "amount = excluded.amount, payment_method = excluded.payment_method, frequency = "
                    "excluded.frequency, interval_count = excluded.interval_count, start_date = excluded.start_date, "
                    "end_date = excluded.end_date, note = excluded.note, active = excluded.active"),
        {out.id, out.label, out.category, out.supplier_id, out.supplier_name, out.amount, out.payment_method,
         out.frequency, out.interval_count, out.start_date, out.end_date, out.note,
         conn.is_postgres() ? db::Value(out.active) : db::Value(static_cast<std::int64_t>(out.active ? 1 : 0)),
         out.created_at, out.created_by, out.created_by_name});
  });
  c = std::move(out);
}

std::vector<RecurringCharge> recurring_charges_select(db::DbState& db) {
  return db.run([](db::Connection& c) {
    return c.list("SELECT " + std::string(kChargeColumns) + " FROM recurring_charges ORDER BY active DESC, label", {},
                  charge_row);
  });
}

namespace {

// One step along the schedule. None for an unknown frequency, a count beyond 32 bits, a date
// outside the calendar, or a step that does not move forward; walkers take none as the end of the
// schedule.
std::optional<CalendarDate> next_due(const CalendarDate& from, const std::string& frequency,
                                     std::int64_t interval_count) {
  // A stored count of 0 or less is read as 1, since a step of zero would stay on the same date.
  const std::int64_t n = std::max<std::int64_t>(interval_count, 1);
  if (n > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  std::optional<CalendarDate> next;
  if (frequency == "weekly") next = civil_from_days(days_from_civil(from) + 7 * n);
  else if (frequency == "monthly") next = add_months(from, n);
  else if (frequency == "quarterly") next = add_months(from, 3 * n);
  else if (frequency == "yearly") next = add_months(from, 12 * n);
  // The loop in missing_occurrences relies on this: each step is strictly later, so the walk
  // reaches the horizon or ends.
  if (!next || !(*next > from)) return std::nullopt;
  return next;
}

}  // namespace

// Text form of next_due for callers outside this unit; an unreadable date gives none instead of an
// error.
std::optional<std::string> recurring_next_date(const std::string& d, const std::string& frequency,
                                               std::int64_t interval_count) {
  const auto from = date_of(d);
  if (!from) return std::nullopt;
  const auto next = next_due(*from, frequency, interval_count);
  if (!next) return std::nullopt;
  return date_text(*next);
}

// Three months ahead, with the day clamped as in add_months: 2024-11-30 gives 2025-02-28. An
// unreadable `today` comes back unchanged, and horizon_date then refuses it if it is used as a
// horizon.
std::string recurring_horizon(const std::string& today) {
  const auto d = date_of(today);
  if (!d) return today;
  const auto h = add_months(*d, 3);
  return h ? date_text(*h) : today;
}

namespace {

// The same query as recurring_charges_select, on a connection already inside a transaction, so the
// charges and the occurrences are read under one hold.
std::vector<RecurringCharge> charges_on(db::Connection& c) {
  return c.list("SELECT " + std::string(kChargeColumns) + " FROM recurring_charges ORDER BY active DESC, label", {},
                charge_row);
}

// An occurrence to insert. The amount is copied from the charge now, which fixes what this due
// date will ask for.
struct Candidate {
  std::string charge_id, due_date;
  double amount;
};

// `date_text` of a schedule's date without a format call per date: a
// charge of years walks thousands of them on every listing.
std::string schedule_date_text(const CalendarDate& d) {
  // Values the fixed ten-byte layout cannot hold go to the general formatter. Two digits each are
  // written for century, year, month and day: 2024 becomes 20 and 24.
  if (d.year < 0 || d.year > 9999 || d.month > 12 || d.day > 31) return date_text(d);
  char b[10];
  const auto two = [](char* p, std::uint32_t v) {
    p[0] = static_cast<char>('0' + v / 10);
    p[1] = static_cast<char>('0' + v % 10);
  };
  two(b, static_cast<std::uint32_t>(d.year) / 100);
  two(b + 2, static_cast<std::uint32_t>(d.year) % 100);
  b[4] = '-';
  two(b + 5, d.month);
  b[7] = '-';
  two(b + 8, d.day);
  return std::string(b, sizeof b);
}

// The dates each charge already has, as views of texts the caller keeps
// while this lives: by charge, each charge's dates sorted once all are in.
class StoredDates {
 public:
  // A charge's position in charges_ is also its index in dates_, so both must grow together. Only
  // views are stored: the texts behind them must neither move nor change while this object is in
  // use.
  void add(std::string_view charge, std::string_view date) {
    std::size_t at = charges_.find(charge);
    if (at == TextPositions::npos) {
      at = dates_.size();
      charges_.add(charge);
      dates_.emplace_back();
    }
    dates_[at].push_back(date);
  }
  // Must be called after the last add and before `of` is used for a search, because
  // missing_occurrences does a binary search. Lists that arrive in date order, as from the
  // obligations listing, skip the sort.
  void seal() {
    for (auto& d : dates_)
      if (!std::is_sorted(d.begin(), d.end())) std::sort(d.begin(), d.end());
  }
  // The charge's dates, sorted; empty for a charge without any.
  const std::vector<std::string_view>& of(std::string_view charge) const {
    static const std::vector<std::string_view> none;
    const std::size_t at = charges_.find(charge);
    return at == TextPositions::npos ? none : dates_[at];
  }

 private:
  TextPositions charges_;
  std::vector<std::vector<std::string_view>> dates_;
};

// The occurrences the active charges still lack up to the horizon, the
// dates each charge already has skipped, so the cap counts only what this
// run creates.
std::vector<Candidate> missing_occurrences(const std::vector<RecurringCharge>& charges, const StoredDates& stored,
                                           const CalendarDate& horizon) {
  std::vector<Candidate> candidates;
  for (const auto& ch : charges) {
    // An inactive charge gets no new occurrences; those it already has stay.
    if (!ch.active) continue;
    auto day = date_of(ch.start_date);
    if (!day) fail("La date de début doit utiliser le format AAAA-MM-JJ");
    std::optional<CalendarDate> end;
    if (ch.end_date) {
      end = date_of(*ch.end_date);
      if (!end) fail("La date de fin doit utiliser le format AAAA-MM-JJ");
    }
    const auto& have = stored.of(ch.id);
    int made = 0;
    // The walk restarts from the start date each time, so gaps in the middle are filled too, not
    // just dates after the latest stored one.
    while (day && made < kMaxPerChargePerRun) {
      // The horizon and the end date are both inclusive.
      if (*day > horizon || (end && *day > *end)) break;
      std::string text = schedule_date_text(*day);
      // Compared as text, so a stored date matches only in the same YYYY-MM-DD form. Cancelled
      // occurrences are among the stored dates, and their dates are therefore not generated again.
      if (!std::binary_search(have.begin(), have.end(), std::string_view(text))) {
        candidates.push_back({ch.id, std::move(text), ch.amount});
        ++made;
      }
      day = next_due(*day, ch.frequency, ch.interval_count);
    }
  }
  return candidates;
}

// The same with the stored dates read once from the table.
std::vector<Candidate> missing_occurrences(db::Connection& c, const std::vector<RecurringCharge>& charges,
                                           const CalendarDate& horizon) {
  // All rows are collected before any view is taken: growing the vector moves its strings and
  // would leave earlier views dangling.
  std::vector<std::pair<std::string, std::string>> rows;
  c.each("SELECT charge_id, due_date FROM recurring_charge_occurrences", {},
         [&](const db::Row& r) { rows.emplace_back(r.text(0), r.text(1)); });
  StoredDates stored;
  for (const auto& [charge, date] : rows) stored.add(charge, date);
  stored.seal();
  return missing_occurrences(charges, stored, horizon);
}

// Another till generating meanwhile: the unique (charge, date) makes its
// rows and ours one set.
std::uint64_t insert_occurrences(db::Connection& c, const std::vector<Candidate>& candidates,
                                 const std::string& generated_at) {
  const std::string sql = c.render(
      "INSERT INTO recurring_charge_occurrences (id, charge_id, due_date, amount_due, status, generated_at) "
      "VALUES ({p1}, {p2}, {p3}, {p4}, 'pending', {p5}) ON CONFLICT DO NOTHING");
  std::uint64_t inserted = 0;
  // The id is built from the charge and the date, for example "obl-c1-2024-03-01", so two tills
  // generating the same date produce the same id. A row that already exists is skipped and leaves
  // the count as it was.
  for (const auto& k : candidates)
    inserted += static_cast<std::uint64_t>(
        c.execute(sql, {"obl-" + k.charge_id + "-" + k.due_date, k.charge_id, k.due_date, k.amount, generated_at}));
  return inserted;
}

// Callers run this before opening their transaction, so a bad horizon is refused without taking a
// write hold.
CalendarDate horizon_date(const std::string& text) {
  const auto horizon = date_of(text);
  if (!horizon) fail("L'horizon doit utiliser le format AAAA-MM-JJ");
  return *horizon;
}

}  // namespace

// Returns how many occurrences were added. Reading the charges, reading the stored dates and
// inserting share one transaction, so the set of missing dates matches what is in the table.
std::uint64_t recurring_occurrences_generate(db::DbState& db, const std::string& horizon_text,
                                             const std::string& generated_at) {
  const CalendarDate horizon = horizon_date(horizon_text);
  return db.transact(db::TxMode::Immediate, [&](db::Connection& c) {
    return insert_occurrences(c, missing_occurrences(c, charges_on(c), horizon), generated_at);
  });
}

// Generates what is missing up to the horizon and returns the listing, in one transaction. `today`
// serves only to mark obligations overdue; it does not limit what is generated.
std::vector<RecurringObligation> recurring_obligations_refresh(db::DbState& db, const std::string& horizon_text,
                                                               const std::string& generated_at,
                                                               const std::string& today) {
  const CalendarDate horizon = horizon_date(horizon_text);
  return db.transact(db::TxMode::Immediate, [&](db::Connection& c) {
    // The listing holds every occurrence's charge and date: nearly always
    // nothing is missing and it is the answer as it stands, without a
    // second read of the occurrences. Otherwise the missing ones go in and
    // the listing is read again with them.
    auto list = recurring_obligations_select(c, today);
    // Holds views into the strings of `list`, which must stay untouched until the missing dates
    // are worked out.
    StoredDates stored;
    for (const auto& o : list) stored.add(o.charge_id, o.due_date);
    stored.seal();
    const auto missing = missing_occurrences(charges_on(c), stored, horizon);
    if (missing.empty()) return list;
    insert_occurrences(c, missing, generated_at);
    return recurring_obligations_select(c, today);
  });
}

// Derives status and balance from the amounts: 100 due with 40 paid is partial with 60 left; with
// 99.996 paid, the 0.004 left is within tolerance and it is paid with 0. Cancelled wins over any
// amount, and an overpayment gives 0, not a negative balance.
std::pair<std::string, double> obligation_balance_state(double amount_due, double paid, bool cancelled) {
  if (cancelled) return {"cancelled", 0};
  const double outstanding = std::max(0.0, amount_due - paid);
  if (outstanding <= kTolerance) return {"paid", 0};
  return {paid > kTolerance ? "partial" : "pending", outstanding};
}

// Lists every occurrence that has a charge, by due date then label, whatever its status. It takes
// an open connection so that refresh can run it before and after inserting.
std::vector<RecurringObligation> recurring_obligations_select(db::Connection& c, const std::string& today) {
  auto list = c.list(
      "SELECT o.id, o.charge_id, ch.label, ch.category, ch.supplier_id, ch.supplier_name, ch.payment_method, "
      "o.due_date, o.amount_due, o.status, o.cancelled_reason, " +
          std::string(kPaidSum) +
          " FROM recurring_charge_occurrences o JOIN recurring_charges ch ON ch.id = o.charge_id "
          "ORDER BY o.due_date, ch.label",
      {}, [&](const db::Row& r) {
        RecurringObligation o;
        o.id = r.text(0);
        o.charge_id = r.text(1);
        o.label = r.text(2);
        o.category = r.text(3);
        o.supplier_id = r.opt_text(4);
        o.supplier_name = r.opt_text(5);
        o.payment_method = r.text(6);
        o.due_date = r.text(7);
        o.amount_due = r.real(8);
        o.cancelled_reason = r.opt_text(10);
        o.amount_paid = r.real(11);
        // Only "cancelled" is taken from the stored status; the others come from the amounts.
        auto [status, outstanding] = obligation_balance_state(o.amount_due, o.amount_paid, r.text(9) == "cancelled");
        o.status = std::move(status);
        o.outstanding = outstanding;
        // Dates compare as text, which for YYYY-MM-DD is calendar order. An obligation due today
        // is not yet overdue, and an empty `today` marks nothing overdue.
        o.overdue = o.outstanding > kTolerance && o.due_date < today;
        return o;
      });
  // Each payment goes straight to its occurrence, found by a view of the
  // listed id; payments come in time order, so each occurrence's stay in it.
  TextPositions by_id(list.size());
  for (const auto& o : list) by_id.add(o.id);
  // Payments whose expense was reversed are listed too, flagged by the last column, although
  // amount_paid leaves them out. The PostgreSQL text casts the flag to bigint because a bare 0 or
  // 1 is a 32-bit integer there and it is read below as 64-bit.
  c.each(c.pick("SELECT p.id, p.occurrence_id, p.expense_id, p.amount, p.paid_at, p.user_name, CASE WHEN "
                 "e.reversed_by IS NULL THEN 0 ELSE 1 END FROM recurring_charge_payments p JOIN expenses e ON e.id = "
                 "p.expense_id ORDER BY p.paid_at, p.id",
                 "SELECT p.id, p.occurrence_id, p.expense_id, p.amount, p.paid_at, p.user_name, CASE WHEN "
                 "e.reversed_by IS NULL THEN 0::bigint ELSE 1::bigint END FROM recurring_charge_payments p JOIN "
                 "expenses e ON e.id = p.expense_id ORDER BY p.paid_at, p.id"),
          {}, [&](const db::Row& r) {
            const std::size_t at = by_id.find(r.text_view(1));
            if (at == TextPositions::npos) return;
            list[at].payments.push_back(
                RecurringPayment{r.text(0), r.text(1), r.text(2), r.real(3), r.text(4), r.text(5), r.i64(6) != 0});
          });
  return list;
}

std::vector<RecurringObligation> recurring_obligation_find(db::DbState& db, const std::string& today) {
  return db.run([&](db::Connection& c) { return recurring_obligations_select(c, today); });
}

namespace {

// Expects the occurrence to exist, since the query yields no row otherwise; both callers look the
// row up first. The alias `o` is the one kPaidSum refers to.
double live_paid(db::Connection& c, const std::string& occurrence_id) {
  return c.one(c.render("SELECT " + std::string(kPaidSum) +
                        " FROM recurring_charge_occurrences o WHERE o.id = {p1}"),
               {occurrence_id}, [](const db::Row& r) { return r.real(0); });
}

struct StoredPayment {
  std::string occurrence_id;
  double amount;
  std::string user_id;
  std::string expense_id;
};

std::optional<StoredPayment> payment_by_id(db::Connection& c, const std::string& id) {
  return c.optional(
      c.render("SELECT occurrence_id, amount, user_id, expense_id FROM recurring_charge_payments WHERE id = {p1}"),
      {id}, [](const db::Row& r) { return StoredPayment{r.text(0), r.real(1), r.text(2), r.text(3)}; });
}

// The payment already stored under the request's id, answered with its
// expense; other content under that id is refused.
std::optional<Expense> replayed_payment(db::Connection& c, const std::string& payment_id, const ObligationPayment& p) {
  auto stored = payment_by_id(c, payment_id);
  if (!stored) return std::nullopt;
  // Occurrence, amount and user must all match for a request to count as the same one. Timestamp
  // and register are not compared, so a retry stamped later still gets the first answer.
  if (stored->occurrence_id != p.occurrence_id || std::fabs(stored->amount - p.amount) > 1e-6 ||
      stored->user_id != p.user_id)
    fail("Cet identifiant de règlement est déjà utilisé");
  return expense_by_id(c, stored->expense_id);
}

}  // namespace

// Pays all or part of an obligation and returns the expense it wrote. The checks against the
// listing give early refusals and supply the expense's fields; the balance that decides is read
// again inside the transaction.
Expense recurring_obligation_settle(db::DbState& db, const ObligationPayment& given) {
  // Paid on the cent, as every drawer movement, and compared so when sent again.
  if (!std::isfinite(given.amount) || !(sales::round_cents(given.amount) > 0))
    fail("Le montant du règlement doit être positif");
  require_amount(given.amount);
  ObligationPayment p = given;
  p.amount = sales::round_cents(p.amount);
  require_id(p.occurrence_id);
  if (p.register_id) require_id(*p.register_id);
  std::optional<std::string> payment_id;
  if (p.request_id) {
    require_id(*p.request_id);
    // Deriving the payment id from the request id is what lets a repeated request find its first
    // payment.
    payment_id = "rcpay-req-" + *p.request_id;
    // Looked up before the balance checks: once a first try has paid the full amount, its repeat
    // would otherwise be refused as already settled.
    auto again = db.run([&](db::Connection& c) { return replayed_payment(c, *payment_id, p); });
    if (again) return std::move(*again);
  }
  // The date part of the timestamp, or empty if it is too short. It only feeds the overdue flag,
  // which is not used here.
  const std::string today = p.timestamp.size() >= 10 ? p.timestamp.substr(0, 10) : std::string();
  const auto list = recurring_obligation_find(db, today);
  const auto it = std::find_if(list.begin(), list.end(), [&](const auto& o) { return o.id == p.occurrence_id; });
  if (it == list.end()) fail("Échéance introuvable");
  if (it->status == "cancelled") fail("Cette échéance est annulée");
  if (it->outstanding <= kTolerance) fail("Cette échéance est déjà réglée");
  // With 60.00 outstanding, 60.00 passes and 60.01 is refused, as it exceeds 60.005.
  if (p.amount > it->outstanding + kTolerance)
    fail(fmt::format("Le règlement dépasse le solde dû ({})", money2(it->outstanding)));

  Expense e;
  // With a request id the expense id is fixed as well, "expense-rcpay-req-<request>"; without one,
  // both ids are made from the clock and a unique suffix.
  e.id = payment_id ? "expense-" + *payment_id : "expense-" + now_unix_text() + "-" + unique_id_suffix();
  e.timestamp = p.timestamp;
  e.business_date = p.business_date;
  e.category = it->category;
  e.amount = p.amount;
  e.payment_method = it->payment_method;
  e.note = fmt::format("{} · échéance {}", it->label, it->due_date);
  e.supplier_id = it->supplier_id;
  e.supplier_name = it->supplier_name;
  e.user_id = p.user_id;
  e.user_name = p.user_name;
  e.register_id = p.register_id;
  expense_validate(e);
  const std::string pay_id = payment_id ? *payment_id : "rcpay-" + now_unix_text() + "-" + unique_id_suffix();

  return db.transact(db::TxMode::Immediate, [&](db::Connection& c) -> Expense {
    if (payment_id) {
      // Tries of one request queue here, before the day's and the
      // obligation's locks: one sent again while the first still waits
      // finds it paid and answers it, instead of a refusal.
      cash::lock_key(c, "obligation-payment:" + *payment_id, cash::KeyTaken::Now);
      if (auto again = replayed_payment(c, *payment_id, p)) return std::move(*again);
    }
    if (c.is_postgres()) {
      // The day's closure key (cash: the register's open day and the
      // register key) before the occurrence row.
      if (e.payment_method == "cash" && e.register_id) {
        // Cash belongs to the business day of the register's open shift, which may differ from the
        // date on the expense, so that day is the one locked. With no open shift, only the
        // register key is taken.
        if (auto day = c.optional("SELECT business_date FROM shifts WHERE register_id = $1 AND status = 'open' "
                                  "ORDER BY opened_at DESC LIMIT 1",
                                  {*e.register_id}, [](const db::Row& r) { return r.text(0); }))
          cash::lock_closure_day_shared(c, *day);
        cash::lock_register_key(c, *e.register_id);
      } else {
        cash::lock_closure_day_shared(c, e.business_date);
      }
    }
    // 'pending' here means not cancelled: paid and partial are never written to this column, so a
    // settled obligation still matches and is stopped by the balance check below.
    std::string sql =
        c.render("SELECT amount_due FROM recurring_charge_occurrences WHERE id = {p1} AND status = 'pending'");
    // Holds the row until commit, so a second payment or a void of the same occurrence waits and
    // then sees this payment.
    if (c.is_postgres()) sql += " FOR UPDATE";
    const auto due = c.optional(sql, {p.occurrence_id}, [](const db::Row& r) { return r.real(0); });
    if (!due) fail("Échéance introuvable ou annulée");
    // Summed after the row is locked; the listing's figure may predate another till's payment. The
    // balance can be negative, hence the floor at 0 in the message.
    const double balance = *due - live_paid(c, p.occurrence_id);
    if (p.amount > balance + kTolerance)
      fail(fmt::format("Le règlement dépasse le solde dû ({})", money2(std::max(0.0, balance))));
    Expense out = e;
    // Written before the payment row, which refers to it by id. Both are in this transaction, so a
    // failure in either leaves neither.
    expense_write(c, out, false);
    c.execute(c.render("INSERT INTO recurring_charge_payments (id, occurrence_id, expense_id, amount, paid_at, "
                       "user_id, user_name) VALUES ({p1}, {p2}, {p3}, {p4}, {p5}, {p6}, {p7})"),
              {pay_id, p.occurrence_id, out.id, p.amount, p.timestamp, p.user_id, p.user_name});
    return out;
  });
}

// Cancels an occurrence, giving a reason. One whose payments have all been reversed can be
// cancelled, and cancelling again replaces the reason.
void recurring_obligation_void(db::DbState& db, const std::string& occurrence_id, const std::string& reason) {
  const std::string why = trimmed(reason);
  std::size_t chars = 0;
  // Counts characters, not bytes, by skipping UTF-8 continuation bytes: "été" is 5 bytes but 3
  // characters, and is long enough.
  for (const unsigned char ch : why) chars += (ch & 0xC0) != 0x80;
  if (chars < 3) fail("Le motif doit contenir au moins 3 caractères");
  require_name(why);
  require_id(occurrence_id);
  // The check and the update under one hold, so a payment landing between
  // them can never leave a cancelled obligation with money on it.
  db.transact(db::TxMode::Immediate, [&](db::Connection& c) {
    std::string sql = c.render("SELECT id FROM recurring_charge_occurrences WHERE id = {p1}");
    if (c.is_postgres()) sql += " FOR UPDATE";
    if (!c.exists(sql, {occurrence_id})) fail("Échéance introuvable");
    if (live_paid(c, occurrence_id) > kTolerance)
      fail("Cette échéance a déjà été réglée : annulez d'abord la dépense correspondante");
    // The row is kept, not deleted: its date still counts as stored, so the next generation does
    // not bring the obligation back.
    c.execute(c.render("UPDATE recurring_charge_occurrences SET status = 'cancelled', cancelled_reason = {p2} "
                       "WHERE id = {p1}"),
              {occurrence_id, why});
  });
}

}  // namespace kr::expenses
