/*
 * Installs the table of kept monthly sums for sales, with the triggers that empty it month by
 * month, and supplies the sales-specific parts of planning, reading and keeping them. The table
 * ledger_sale_months is the shared state: keeping fills it, the triggers delete from it on writes
 * to sales, and a report reads what is left. The two dialects reach the same result for this table
 * by different means, row triggers on SQLite and statement triggers on PostgreSQL. Installation
 * has to come before the other calls that use the table.
 */
#include "db/ledger/sale_month_sums.h"

#include <fmt/format.h>

#include <utility>

#include "db/error.h"
#include "db/ledger/general_ledger.h"
#include "db/read/reader.h"
#include "db/schema/always_triggers.h"

namespace kr::ledger {

namespace {

// One row per month, so a single DELETE by month forgets all that is kept for it. token and sums
// accept NULL: a row can stand for a month before its sums are stored.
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

// Each trigger is dropped and created again, so an opening replaces a definition stored earlier.
// IS NOT compares NULL as a value: a total going from NULL to 5 fires, where <> would yield NULL
// and leave the old sums in place. An update names both months, since a sale moved from 2024-01-31
// to 2024-02-01 changes January and February. The columns compared here and those of kSameJournal
// must stay the same list.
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
// rows each statement wrote, so that a bulk copy pays once. A customer
// return's journal takes the lines of the sale it returns: a write to a
// sale also forgets the months of its returns (other_month_sums.h), here
// rather than in triggers of their own, which every checkout would run.
std::string pg_functions() {
  const std::string same_old = fmt::format(fmt::runtime(kSameJournal), fmt::arg("n", "n"), fmt::arg("o", "o"));
  // This text passes through fmt::format, so a literal brace in the SQL would have to be doubled.
  // The update function compares the statement's rows as two sets: a row with an equal on the
  // other side adds no month. A sale moved from 2024-01 to 2024-02 has no equal in either set, so
  // the first SELECT gives 2024-01 and the second 2024-02.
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
  DELETE FROM ledger_other_months WHERE month IN (
    SELECT substr(d.issued_at, 1, 7) FROM kr_new_sales n JOIN customer_returns d ON d.source_sale_id = n.id);
  RETURN NULL;
END
$kr$;
CREATE OR REPLACE FUNCTION kr_sales_forget_updated_months() RETURNS trigger LANGUAGE plpgsql AS $kr$
BEGIN
  DELETE FROM ledger_sale_months WHERE month IN (
    SELECT substr(o.timestamp, 1, 7) FROM kr_old_sales o WHERE NOT EXISTS (SELECT 1 FROM kr_new_sales n WHERE {0})
    UNION
    SELECT substr(n.timestamp, 1, 7) FROM kr_new_sales n WHERE NOT EXISTS (SELECT 1 FROM kr_old_sales o WHERE {0}));
  DELETE FROM ledger_other_months WHERE month IN (
    SELECT substr(d.issued_at, 1, 7) FROM customer_returns d WHERE d.source_sale_id IN (
      SELECT o.id FROM kr_old_sales o WHERE NOT EXISTS (SELECT 1 FROM kr_new_sales n WHERE {0})
      UNION
      SELECT n.id FROM kr_new_sales n WHERE NOT EXISTS (SELECT 1 FROM kr_old_sales o WHERE {0})));
  RETURN NULL;
END
$kr$;
CREATE OR REPLACE FUNCTION kr_sales_forget_deleted_months() RETURNS trigger LANGUAGE plpgsql AS $kr$
BEGIN
  DELETE FROM ledger_sale_months WHERE month IN (SELECT substr(timestamp, 1, 7) FROM kr_old_sales);
  DELETE FROM ledger_other_months WHERE month IN (
    SELECT substr(d.issued_at, 1, 7) FROM kr_old_sales o JOIN customer_returns d ON d.source_sale_id = o.id);
  RETURN NULL;
END
$kr$;
CREATE OR REPLACE FUNCTION kr_sales_forget_all_months() RETURNS trigger LANGUAGE plpgsql AS $kr$
BEGIN
  DELETE FROM ledger_sale_months;
  DELETE FROM ledger_other_months;
  RETURN NULL;
END
$kr$;
)sql",
                     same_old);
}

// The names kr_new_sales and kr_old_sales must match those the function bodies read. PostgreSQL
// allows transition tables only on a trigger for a single event, hence one trigger per event.
// TRUNCATE offers no such tables, so its function cannot tell the months and clears them all.
constexpr db::AlwaysTrigger kPgTriggers[] = {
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

const MonthSumsTable kSaleMonths{"ledger_sale_months", kSaleJournalRecipe, {"sales"}};

}  // namespace

void install_sale_month_sums(db::Connection& c) {
  if (c.is_sqlite()) {
    c.batch(kSqliteSumsTable);
    c.batch(kSqliteTriggers);
  } else {
    // The functions go in first: PostgreSQL refuses a CREATE TRIGGER whose function does not
    // exist.
    c.batch(pg_functions());
    db::install_always_triggers(c, "sales", kPgTriggers);
  }
}

std::vector<std::string> history_months(db::Connection& c, std::string_view before_month) {
  // The bounds compare as text. With before_month "2024-03", a timestamp "2024-02-29..." sorts
  // below it and "2024-03-01..." above it, being longer with the same start, so March stays out.
  // Sales stamped before kLedgerOrigin do not count as the first one.
  if (!is_month_text(before_month)) return {};
  // Ordered and limited rather than MIN(): one step into the timestamps'
  // index however many sales lie in the range.
  const auto first = c.optional(c.render("SELECT timestamp FROM sales WHERE timestamp >= {p1} AND timestamp < {p2} "
                                         "ORDER BY timestamp LIMIT 1"),
                                {std::string(kLedgerOrigin), std::string(before_month)},
                                [](const db::Row& r) { return r.text(0); });
  return months_from(first, before_month);
}

SalePlan plan_sale_reading(db::Connection& c, const KeptMonths& kept, std::string_view boundary,
                           std::vector<TimestampWindow> wanted) {
  // The history is queried afresh here while `kept` was read earlier; both belong in one
  // transaction, or a write between them could forget a month the plan still takes from `kept`.
  return plan_month_reading(history_months(c, boundary), kept, boundary, std::move(wanted));
}

KeptMonths kept_sale_months(db::Connection& c, std::string_view before_month) {
  return read_kept_months(c, kSaleMonths, before_month);
}

void keep_sale_months(db::DbState& db, std::string_view before_month) {
  // The history is listed up to the cap keep_months passes in, not up to before_month directly.
  keep_months(
      db, kSaleMonths, before_month, [](db::Connection& c, const std::string& cap) { return history_months(c, cap); },
      [](db::Connection& c, const std::string& m) {
        // Journals are handed to `take` one at a time, so no list of the month's sales is built
        // here. Whatever sale column this derivation depends on must also be compared by the
        // update triggers, or a change to it would leave outdated sums kept.
        return month_sums_of(m, [&](FunctionRef<void(LedgerJournal&&)> take) {
          each_sale_journal(c, {m, month_end(m)}, " ", "\x7f", take);
        });
      });
}

}  // namespace kr::ledger
