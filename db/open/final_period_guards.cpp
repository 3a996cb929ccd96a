#include "db/open/final_period_guards.h"

#include <fmt/format.h>

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "db/error.h"
#include "db/open/posting_guards.h"
#include "db/util/day_of.h"

namespace kr::db {

namespace {

// A guarded table: its day over the new and the old row, and the columns
// whose change can move that day.
struct Guarded {
  std::string table;
  std::string new_day, old_day;
  std::string day_columns;
};

// Back-office writes that need no open day, dated by the local day they
// were made on as the ledger and the period's figures date them: a stock
// correction (a stocktake's too) moves the cost of goods, an assembly the
// stock account's journal, a transfer the cash of the safe and the bank.
// Their time is UTC: its date is the day before for the first hours of a
// day east of UTC, and the day after for the evening west of it.
struct TimedTable {
  std::string_view table, time_column;
};
constexpr TimedTable kTimedTables[] = {
    {"stock_adjustments", "created_at"},
    {"assembly_documents", "created_at"},
    {"cash_transfers", "occurred_at"},
};

std::vector<std::string> guarded_table_names() {
  std::vector<std::string> out;
  for (const auto& t : posting_tables()) out.emplace_back(t.table);
  out.emplace_back("customer_returns");
  for (const auto& t : kTimedTables) out.emplace_back(t.table);
  return out;
}

std::vector<Guarded> guarded_tables() {
  std::vector<Guarded> out;
  for (const auto& table : guarded_table_names()) {
    const auto n = final_period_day(table, "NEW."), o = final_period_day(table, "OLD.");
    std::string columns;
    for (const auto& c : n->columns) columns += (columns.empty() ? "" : ", ") + c;
    out.push_back({table, n->day, o->day, columns});
  }
  return out;
}

}  // namespace

std::string timed_row_when(std::string_view table, std::string_view prefix) {
  for (const auto& t : kTimedTables) {
    if (t.table == table) return fmt::format("COALESCE({0}business_date, {0}{1})", prefix, t.time_column);
  }
  throw std::logic_error("not a back-office table dated by its time: " + std::string(table));
}

std::optional<FinalPeriodDay> final_period_day(std::string_view table, std::string_view prefix) {
  for (const auto& t : kTimedTables) {
    if (t.table == table)
      return FinalPeriodDay{fmt::format("substr({}, 1, 10)", timed_row_when(table, prefix)),
                            {std::string(t.time_column), "business_date"}};
  }
  auto day = dated_row_day(table, prefix);
  if (!day) return std::nullopt;
  return FinalPeriodDay{std::move(day->day), std::move(day->columns)};
}

void require_day_not_final(Connection& c, std::string_view date) {
  static const std::string sqlite = "SELECT state FROM accounting_periods WHERE ?1 BETWEEN start_date AND end_date";
  static const std::string pg =
      "SELECT state FROM accounting_periods WHERE $1 BETWEEN start_date AND end_date FOR SHARE";
  bool final = false;
  c.each(c.is_postgres() ? pg : sqlite, {day_of(date)}, [&](const Row& r) {
    final = final || r.text_view(0) == "final";
  });
  if (final) fail(kPeriodClosed);
}

// An upsert that meets its stored row becomes an update, which the update
// guard judges by whether the row's day moves: re-saving a sale of a final
// period (a refund marking its lines) is not a new row on a final day.
void sqlite_final_period_guards(Connection& c) {
  for (const auto& g : guarded_tables()) {
    const std::string final_day = fmt::format(
        "EXISTS (SELECT 1 FROM accounting_periods WHERE state = 'final' AND {} BETWEEN start_date AND end_date)",
        g.new_day);
    c.batch(fmt::format(
        "DROP TRIGGER IF EXISTS {0}_in_final_period;"
        "CREATE TRIGGER {0}_in_final_period BEFORE INSERT ON {0} FOR EACH ROW "
        "WHEN NOT EXISTS (SELECT 1 FROM {0} WHERE id = NEW.id) AND {1} "
        "BEGIN SELECT RAISE(ABORT, '{2}'); END;"
        "DROP TRIGGER IF EXISTS {0}_into_final_period;"
        "CREATE TRIGGER {0}_into_final_period BEFORE UPDATE OF {3} ON {0} FOR EACH ROW "
        "WHEN ({4}) IS NOT ({5}) AND {1} BEGIN SELECT RAISE(ABORT, '{2}'); END;",
        g.table, final_day, kPeriodClosed, g.day_columns, g.new_day, g.old_day));
  }
}

void pg_final_period_guards(Connection& c) {
  for (const auto& g : guarded_tables()) {
    c.batch(fmt::format(R"(CREATE OR REPLACE FUNCTION kr_guard_final_period_{0}() RETURNS trigger LANGUAGE plpgsql AS $kr$
DECLARE
  day text := {1};
  period_state text;
BEGIN
  IF TG_OP = 'UPDATE' THEN
    IF day IS NOT DISTINCT FROM ({2}) THEN
      RETURN NEW;
    END IF;
  ELSIF EXISTS (SELECT 1 FROM {0} WHERE id = NEW.id) THEN
    RETURN NEW;
  END IF;
  -- Not filtered on the state: a period being finalised is waited for, and
  -- read again once it is.
  FOR period_state IN SELECT state FROM accounting_periods WHERE day BETWEEN start_date AND end_date FOR SHARE LOOP
    IF period_state = 'final' THEN
      RAISE EXCEPTION '{3}';
    END IF;
  END LOOP;
  RETURN NEW;
END
$kr$;
CREATE OR REPLACE TRIGGER {0}_in_final_period BEFORE INSERT OR UPDATE OF {4} ON {0} FOR EACH ROW
EXECUTE FUNCTION kr_guard_final_period_{0}();)",
                        g.table, g.new_day, g.old_day, kPeriodClosed, g.day_columns));
  }
}

}  // namespace kr::db
