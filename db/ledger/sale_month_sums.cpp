#include "db/ledger/sale_month_sums.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <thread>
#include <utility>

#include "db/error.h"
#include "db/ledger/general_ledger.h"
#include "db/read/reader.h"
#include "db/util/date_format.h"
#include "db/util/ids.h"

namespace kr::ledger {

namespace {

constexpr const char* kSqliteSumsTable = R"sql(
CREATE TABLE IF NOT EXISTS ledger_sale_months (
  month TEXT PRIMARY KEY,
  recipe INTEGER NOT NULL,
  token TEXT,
  sums TEXT
))sql";

// What a sale's journal is made of, unchanged between OLD and NEW.
constexpr const char* kSameJournal =
    "{n}.id = {o}.id AND {n}.timestamp = {o}.timestamp AND {n}.total IS NOT DISTINCT FROM {o}.total AND "
    "{n}.stamp_duty IS NOT DISTINCT FROM {o}.stamp_duty AND {n}.items_json IS NOT DISTINCT FROM {o}.items_json AND "
    "{n}.payment_method IS NOT DISTINCT FROM {o}.payment_method";

constexpr const char* kSqliteTriggers = R"sql(
DROP TRIGGER IF EXISTS sales_forget_month_sums_insert;
CREATE TRIGGER sales_forget_month_sums_insert AFTER INSERT ON sales FOR EACH ROW
BEGIN DELETE FROM ledger_sale_months WHERE month = substr(NEW.timestamp, 1, 7); END;
DROP TRIGGER IF EXISTS sales_forget_month_sums_update;
CREATE TRIGGER sales_forget_month_sums_update AFTER UPDATE ON sales FOR EACH ROW
WHEN NEW.id IS NOT OLD.id OR NEW.timestamp IS NOT OLD.timestamp OR NEW.total IS NOT OLD.total
  OR NEW.stamp_duty IS NOT OLD.stamp_duty OR NEW.items_json IS NOT OLD.items_json
  OR NEW.payment_method IS NOT OLD.payment_method
BEGIN DELETE FROM ledger_sale_months WHERE month IN (substr(OLD.timestamp, 1, 7), substr(NEW.timestamp, 1, 7)); END;
DROP TRIGGER IF EXISTS sales_forget_month_sums_delete;
CREATE TRIGGER sales_forget_month_sums_delete AFTER DELETE ON sales FOR EACH ROW
BEGIN DELETE FROM ledger_sale_months WHERE month = substr(OLD.timestamp, 1, 7); END;
)sql";

// The table and the work of the statement triggers below: they run over the
// rows each statement wrote, so that a bulk copy pays once.
std::string pg_functions() {
  const std::string same_old = fmt::format(fmt::runtime(kSameJournal), fmt::arg("n", "n"), fmt::arg("o", "o"));
  return fmt::format(R"sql(
CREATE TABLE IF NOT EXISTS ledger_sale_months (
  month TEXT PRIMARY KEY,
  recipe BIGINT NOT NULL,
  token TEXT,
  sums TEXT
);
CREATE OR REPLACE FUNCTION kr_sales_forget_inserted_months() RETURNS trigger LANGUAGE plpgsql AS $kr$
BEGIN
  DELETE FROM ledger_sale_months WHERE month IN (SELECT substr(timestamp, 1, 7) FROM kr_new_sales);
  RETURN NULL;
END
$kr$;
CREATE OR REPLACE FUNCTION kr_sales_forget_updated_months() RETURNS trigger LANGUAGE plpgsql AS $kr$
BEGIN
  DELETE FROM ledger_sale_months WHERE month IN (
    SELECT substr(o.timestamp, 1, 7) FROM kr_old_sales o WHERE NOT EXISTS (SELECT 1 FROM kr_new_sales n WHERE {0})
    UNION
    SELECT substr(n.timestamp, 1, 7) FROM kr_new_sales n WHERE NOT EXISTS (SELECT 1 FROM kr_old_sales o WHERE {0}));
  RETURN NULL;
END
$kr$;
CREATE OR REPLACE FUNCTION kr_sales_forget_deleted_months() RETURNS trigger LANGUAGE plpgsql AS $kr$
BEGIN
  DELETE FROM ledger_sale_months WHERE month IN (SELECT substr(timestamp, 1, 7) FROM kr_old_sales);
  RETURN NULL;
END
$kr$;
CREATE OR REPLACE FUNCTION kr_sales_forget_all_months() RETURNS trigger LANGUAGE plpgsql AS $kr$
BEGIN
  DELETE FROM ledger_sale_months;
  RETURN NULL;
END
$kr$;
)sql",
                     same_old);
}

// The triggers, each made once and then left as it is: ALTER TABLE may not
// run while the sales have deferred trigger events pending (the change
// journal's notes of the opening's own writes to them, such as receipt codes
// filled in), and a trigger left alone takes no lock on the tills' table at
// every opening. A change to a trigger's definition drops it first.
struct PgTrigger {
  const char* name;
  const char* create;
};
constexpr PgTrigger kPgTriggers[] = {
    {"sales_forget_month_sums_insert",
     "CREATE TRIGGER sales_forget_month_sums_insert AFTER INSERT ON sales REFERENCING NEW TABLE AS kr_new_sales "
     "FOR EACH STATEMENT EXECUTE FUNCTION kr_sales_forget_inserted_months()"},
    {"sales_forget_month_sums_update",
     "CREATE TRIGGER sales_forget_month_sums_update AFTER UPDATE ON sales "
     "REFERENCING OLD TABLE AS kr_old_sales NEW TABLE AS kr_new_sales "
     "FOR EACH STATEMENT EXECUTE FUNCTION kr_sales_forget_updated_months()"},
    {"sales_forget_month_sums_delete",
     "CREATE TRIGGER sales_forget_month_sums_delete AFTER DELETE ON sales REFERENCING OLD TABLE AS kr_old_sales "
     "FOR EACH STATEMENT EXECUTE FUNCTION kr_sales_forget_deleted_months()"},
    {"sales_forget_month_sums_truncate",
     "CREATE TRIGGER sales_forget_month_sums_truncate AFTER TRUNCATE ON sales "
     "FOR EACH STATEMENT EXECUTE FUNCTION kr_sales_forget_all_months()"},
};

void install_pg_triggers(db::Connection& c) {
  for (const auto& t : kPgTriggers) {
    // 'A': fires always, also while a merge copies rows in as a replica.
    const auto enabled = c.optional(
        "SELECT tgenabled::text FROM pg_trigger WHERE tgrelid = 'sales'::regclass AND tgname = $1 AND NOT tgisinternal",
        {std::string(t.name)}, [](const db::Row& r) { return r.text(0); });
    if (!enabled) c.batch(t.create);
    if (enabled != "A") c.batch(std::string("ALTER TABLE sales ENABLE ALWAYS TRIGGER ") + t.name);
  }
}

bool is_month_text(std::string_view m) {
  if (m.size() != 7 || m[4] != '-') return false;
  for (const std::size_t i : {0u, 1u, 2u, 3u, 5u, 6u})
    if (m[i] < '0' || m[i] > '9') return false;
  const int month = (m[5] - '0') * 10 + (m[6] - '0');
  return month >= 1 && month <= 12;
}

// "code debit credit" per line, the amounts in hexadecimal so that they
// read back to the same doubles.
std::string encode(const AccountTally& t) {
  std::string out;
  for (const auto& s : t.sums()) out += fmt::format("{} {:a} {:a}\n", s.code, s.debit, s.credit);
  return out;
}

std::optional<std::vector<MonthAccountSum>> decode(std::string_view text) {
  std::vector<MonthAccountSum> out;
  while (!text.empty()) {
    const auto eol = text.find('\n');
    if (eol == std::string_view::npos) return std::nullopt;
    const std::string line(text.substr(0, eol));
    text.remove_prefix(eol + 1);
    const auto sp = line.find(' ');
    if (sp == std::string::npos || sp == 0) return std::nullopt;
    char* rest = nullptr;
    const double debit = std::strtod(line.c_str() + sp + 1, &rest);
    if (!rest || *rest != ' ') return std::nullopt;
    char* last = nullptr;
    const double credit = std::strtod(rest + 1, &last);
    if (!last || *last != '\0') return std::nullopt;
    out.push_back({line.substr(0, sp), debit, credit});
  }
  return out;
}

// How long keeping waits for the writes to the sales under way when it
// starts: a till's sale takes milliseconds; an import or a merge that holds
// its transaction longer leaves the months to a later report.
constexpr auto kWritersWait = std::chrono::seconds(1);
// Each look at the server's locks briefly holds its lock tables, which the
// tills take locks in: the looks are spaced out as the wait goes on.
constexpr auto kWritersFirstPoll = std::chrono::milliseconds(1);
constexpr auto kWritersLastPoll = std::chrono::milliseconds(50);

// Whether every transaction that holds a writing lock on the sales now has
// ended within kWritersWait, as a concurrent index build waits for them.
// Unlike a table lock taken for the same end, this holds up no till (new
// writers do not queue behind it) and is not stopped by a vacuum or an
// analyze of the sales, which take no writing lock. It waits on a reader,
// off this program's writer.
bool pg_sales_writers_ended(db::DbState& db) {
  return db::read_only(db, [&](db::Connection& c) {
    const std::string writers = c.one(
        "SELECT COALESCE(string_agg(DISTINCT virtualtransaction, ','), '') FROM pg_locks "
        "WHERE locktype = 'relation' AND database = (SELECT oid FROM pg_database WHERE datname = current_database()) "
        "AND relation = 'sales'::regclass AND pid <> pg_backend_pid() "
        "AND mode IN ('RowExclusiveLock', 'ShareRowExclusiveLock', 'ExclusiveLock', 'AccessExclusiveLock')",
        {}, [](const db::Row& r) { return r.text(0); });
    if (writers.empty()) return true;
    const auto deadline = std::chrono::steady_clock::now() + kWritersWait;
    for (auto poll = kWritersFirstPoll;; poll = std::min(2 * poll, kWritersLastPoll)) {
      const bool open = c.one(
          "SELECT EXISTS (SELECT 1 FROM pg_locks WHERE locktype = 'virtualxid' AND virtualxid = ANY (string_to_array($1::text, ',')))",
          {writers}, [](const db::Row& r) { return r.boolean(0); });
      if (!open) return true;
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(poll);
    }
  });
}

// A month that cannot be kept: its sales are derived by every report.
constexpr std::string_view kNotKept = "-";

void keep(db::DbState& db, std::string_view before_month) {
  std::string cap(before_month);
  const std::string this_month = now_timestamp_text().substr(0, 7);
  if (this_month < cap) cap = this_month;
  std::vector<std::string> missing;
  db::read_only(db, [&](db::Connection& c) {
    const auto months = history_months(c, cap);
    if (months.empty()) return;
    std::set<std::string, std::less<>> done;
    c.each(c.render("SELECT month FROM ledger_sale_months WHERE month < {p1} AND recipe = {p2} AND sums IS NOT NULL"),
           {cap, kSaleJournalRecipe}, [&](const db::Row& r) { done.insert(r.text(0)); });
    for (const auto& m : months)
      if (!done.contains(m)) missing.push_back(m);
  });
  if (missing.empty()) return;
  const std::string token = new_id("month-sums");
  // Every write to the sales that starts after the placeholders are in sees
  // them and deletes the placeholder of its month; every write already under
  // way is waited for (on SQLite the writer's lock does it), so the
  // snapshot below holds it.
  const bool postgres = db.run_writer([&](db::Connection& c) {
    db::Transaction tx(c, db::TxMode::Immediate);
    const std::string sql = c.render(
        "INSERT INTO ledger_sale_months (month, recipe, token, sums) VALUES ({p1}, {p2}, {p3}, NULL) "
        "ON CONFLICT (month) DO UPDATE SET recipe = excluded.recipe, token = excluded.token, sums = NULL");
    for (const auto& m : missing) c.execute(sql, {m, kSaleJournalRecipe, token});
    tx.commit();
    return c.is_postgres();
  });
  if (postgres && !pg_sales_writers_ended(db)) fail("writes to the sales still under way");
  std::vector<std::pair<std::string, std::string>> sums;
  db::read_only(db, [&](db::Connection& c) {
    for (const auto& m : missing) {
      AccountTally tally;
      bool keepable = true;
      each_sale_journal(c, {m, month_end(m)}, " ", "\x7f", [&](LedgerJournal&& j) {
        if (!is_date_text(j.postingDate) || !j.postingDate.starts_with(m)) keepable = false;
        tally.add(j);
      });
      sums.emplace_back(m, keepable ? encode(tally) : std::string(kNotKept));
    }
  });
  db.run_writer([&](db::Connection& c) {
    db::Transaction tx(c, db::TxMode::Immediate);
    const std::string sql = c.render(
        "UPDATE ledger_sale_months SET sums = {p1} WHERE month = {p2} AND token = {p3} AND recipe = {p4} AND "
        "sums IS NULL");
    for (const auto& [m, text] : sums) c.execute(sql, {text, m, token, kSaleJournalRecipe});
    tx.commit();
  });
}

}  // namespace

void install_sale_month_sums(db::Connection& c) {
  if (c.is_sqlite()) {
    c.batch(kSqliteSumsTable);
    c.batch(kSqliteTriggers);
  } else {
    c.batch(pg_functions());
    install_pg_triggers(c);
  }
}

std::string month_end(std::string_view month) {
  std::string end(month);
  ++end.back();
  return end;
}

std::string next_month(std::string_view month) {
  int year = std::atoi(std::string(month.substr(0, 4)).c_str());
  int m = std::atoi(std::string(month.substr(5, 2)).c_str()) + 1;
  if (m > 12) m = 1, ++year;
  return fmt::format("{:04d}-{:02d}", year, m);
}

std::vector<std::string> history_months(db::Connection& c, std::string_view before_month) {
  if (!is_month_text(before_month)) return {};
  // Ordered and limited rather than MIN(): one step into the timestamps'
  // index however many sales lie in the range.
  const auto first = c.optional(c.render("SELECT timestamp FROM sales WHERE timestamp >= {p1} AND timestamp < {p2} "
                                         "ORDER BY timestamp LIMIT 1"),
                                {std::string(kLedgerOrigin), std::string(before_month)},
                                [](const db::Row& r) { return r.text(0); });
  if (!first) return {};
  // The origin's month holds timestamps before the origin, which no report reads.
  const std::string m0 = first->substr(0, 7);
  if (!is_month_text(m0) || m0 <= kLedgerOrigin.substr(0, 7)) return {};
  std::vector<std::string> out;
  for (std::string m = m0; m < before_month; m = next_month(m)) out.push_back(m);
  return out;
}

SalePlan plan_sale_reading(db::Connection& c, const KeptMonths& kept, std::string_view boundary,
                           std::vector<TimestampWindow> wanted) {
  const std::string origin(kLedgerOrigin);
  SalePlan plan;
  std::vector<TimestampWindow> windows = wanted;
  const auto overlaps = [](const TimestampWindow& a, const TimestampWindow& b) {
    return a.from < b.before && b.from < a.before;
  };
  const auto months = history_months(c, boundary);
  windows.push_back({origin, months.empty() ? std::string(boundary) : months.front()});
  for (const auto& m : months) {
    const TimestampWindow own{m, month_end(m)};
    const auto it = kept.find(m);
    if (it != kept.end() &&
        std::none_of(wanted.begin(), wanted.end(), [&](const auto& w) { return overlaps(own, w); })) {
      plan.kept.push_back(&*it);
    } else {
      windows.push_back(own);
    }
    // Timestamps between two months belong to neither: they are derived.
    windows.push_back({own.before, next_month(m)});
  }
  // Nothing before the origin is read, and each sale once.
  for (auto& w : windows) w.from = std::max(w.from, origin);
  std::erase_if(windows, [](const TimestampWindow& w) { return w.before <= w.from; });
  std::sort(windows.begin(), windows.end(),
            [](const TimestampWindow& a, const TimestampWindow& b) { return a.from < b.from; });
  for (auto& w : windows) {
    if (!plan.windows.empty() && w.from <= plan.windows.back().before) {
      plan.windows.back().before = std::max(plan.windows.back().before, w.before);
    } else {
      plan.windows.push_back(std::move(w));
    }
  }
  return plan;
}

KeptMonths kept_sale_months(db::Connection& c, std::string_view before_month) {
  KeptMonths out;
  c.each(c.render("SELECT month, sums FROM ledger_sale_months WHERE month < {p1} AND recipe = {p2} AND "
                  "sums IS NOT NULL AND sums <> {p3}"),
         {std::string(before_month), kSaleJournalRecipe, std::string(kNotKept)}, [&](const db::Row& r) {
           if (auto sums = decode(r.text(1))) out.emplace(r.text(0), std::move(*sums));
         });
  return out;
}

void keep_sale_months(db::DbState& db, std::string_view before_month) {
  try {
    keep(db, before_month);
  } catch (const Error& e) {
    std::fprintf(stderr, "[ledger] the sums of past months were not kept: %s\n", e.what());
  }
}

}  // namespace kr::ledger
