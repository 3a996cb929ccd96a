#include "db/open/posting_guards.h"

#include <array>
#include <fmt/format.h>
#include <stdexcept>

namespace kr::db {

namespace {

constexpr std::array<PostingTable, 8> kPostingTables{{
    {"cash_movements", "business_date", "business_date", "timestamp"},
    {"expenses", "business_date", "business_date", "timestamp"},
    {"sales", "business_date", "business_date", "timestamp"},
    {"supplier_payments", "business_date", "business_date", "timestamp"},
    {"purchase_receipts", "document_date", "document_date", "created_at"},
    // An empty document date on a return counts as missing.
    {"purchase_returns", "document_date", "NULLIF(document_date, '')", "created_at"},
    {"shifts", "business_date", "business_date", "opened_at"},
    {"work_sessions", "business_date", "business_date", "start_time"},
}};

constexpr std::string_view kSealed = "document scelle par une cloture";

std::string prefixed_business_date(const PostingTable& t, std::string_view prefix) {
  if (t.business_date.starts_with("NULLIF(")) return fmt::format("NULLIF({}{}, '')", prefix, t.date_column);
  return fmt::format("{}{}", prefix, t.business_date);
}

// A table whose rows of a closed day are sealed whole, and what may still
// change on them.
struct WholeSeal {
  std::string_view table;
  // Columns a later write is meant to change on a sealed row.
  std::vector<std::string_view> free;
  // Columns the opening may fill in when they were never known (NULL).
  std::vector<std::string_view> filled_once;
};

// The refunded lines of a sale are what its refunds and exchanges mark on it;
// its receipt code is derived from its id. A session's unknown opening cash
// is worked out by the opening's back-fill.
const std::vector<WholeSeal>& whole_seals() {
  static const std::vector<WholeSeal> seals{
      {"work_sessions", {}, {"opening_cash"}},
      {"shifts", {}, {}},
      {"cash_movements", {}, {}},
      {"sales", {"refunded_items_json", "fully_refunded", "receipt_code"}, {}},
  };
  return seals;
}

bool listed(const std::vector<std::string_view>& names, std::string_view name) {
  for (auto n : names)
    if (n == name) return true;
  return false;
}

// A closure stamped the old row and its own day is no longer open: a row of
// an earlier day stamped by a later closure while its own day stayed open is
// still that day's to close.
std::string sealed_day_condition(const WholeSeal& w) {
  return fmt::format(
      "OLD.closure_id IS NOT NULL AND EXISTS (SELECT 1 FROM business_days WHERE business_date = {} AND state <> "
      "'open')",
      dated_row_day(w.table, "OLD.")->day);
}

std::vector<std::string> sqlite_columns(Connection& c, std::string_view table) {
  return c.list("SELECT name FROM pragma_table_info(?1) ORDER BY cid", {std::string(table)},
                [](const Row& r) { return r.text(0); });
}

}  // namespace

std::optional<RowDay> dated_row_day(std::string_view table, std::string_view prefix) {
  for (const auto& t : kPostingTables) {
    if (t.table == table) return RowDay{posting_day_expression(t, prefix), posting_day_columns(t)};
  }
  if (table == "customer_returns") {
    return RowDay{fmt::format("COALESCE({0}business_date, substr({0}issued_at, 1, 10))", prefix),
                  {"business_date", "issued_at"}};
  }
  return std::nullopt;
}

std::span<const PostingTable> posting_tables() { return kPostingTables; }

std::string merge_sealed_day_sql(std::string_view day) {
  return fmt::format("COALESCE(({}) = ANY (string_to_array(current_setting('{}', true), ',')), false)", day,
                     kMergeSealedDaysSetting);
}

std::string posting_day_expression(const PostingTable& t, std::string_view prefix) {
  return fmt::format("COALESCE({0}posting_day, {1}, substr({0}{2}, 1, 10))", prefix, prefixed_business_date(t, prefix),
                     t.time_column);
}

std::vector<std::string> posting_day_columns(const PostingTable& t) {
  return {"posting_day", std::string(t.date_column), std::string(t.time_column)};
}

std::string day_guard_sql(std::string_view table) {
  for (const auto& t : kPostingTables) {
    if (t.table == table) return posting_day_expression(t, "NEW.");
  }
  throw std::logic_error("not a posting table: " + std::string(table));
}

namespace {

void sqlite_whole_seals(Connection& c) {
  for (const auto& w : whole_seals()) {
    std::string changed;
    for (const auto& col : sqlite_columns(c, w.table)) {
      if (listed(w.free, col)) continue;
      const std::string differs = fmt::format("NEW.\"{0}\" IS NOT OLD.\"{0}\"", col);
      changed += (changed.empty() ? "" : " OR ") +
                 (listed(w.filled_once, col) ? fmt::format("(OLD.\"{}\" IS NOT NULL AND {})", col, differs) : differs);
    }
    c.batch(fmt::format(
        "DROP TRIGGER IF EXISTS {0}_sealed_whole;"
        "CREATE TRIGGER {0}_sealed_whole BEFORE UPDATE ON {0} FOR EACH ROW WHEN {1} AND ({2}) "
        "BEGIN SELECT RAISE(ABORT, '{3}'); END;",
        w.table, sealed_day_condition(w), changed, kSealed));
  }
  // Customer returns are append-only and carry no stamp of their own: the
  // state of their day keeps new ones out of a closed day.
  c.batch(fmt::format(
      "DROP TRIGGER IF EXISTS customer_returns_respects_day_state;"
      "CREATE TRIGGER customer_returns_respects_day_state BEFORE INSERT ON customer_returns FOR EACH ROW "
      "WHEN EXISTS (SELECT 1 FROM business_days WHERE business_date = {0} AND state <> 'open') "
      "BEGIN SELECT RAISE(ABORT, '{1}'); END;",
      dated_row_day("customer_returns", "NEW.")->day, kDayClosed));
}

void pg_whole_seals(Connection& c) {
  for (const auto& w : whole_seals()) {
    std::string free = "ARRAY[]::text[]";
    std::string filled;
    std::vector<std::string_view> ignored(w.free);
    for (auto col : w.filled_once) {
      ignored.push_back(col);
      filled += fmt::format(" OR (OLD.{0} IS NOT NULL AND NEW.{0} IS DISTINCT FROM OLD.{0})", col);
    }
    if (!ignored.empty()) {
      free = "ARRAY[";
      for (std::size_t i = 0; i < ignored.size(); ++i) free += fmt::format("{}'{}'", i ? ", " : "", ignored[i]);
      free += "]";
    }
    c.batch(fmt::format(R"(CREATE OR REPLACE FUNCTION kr_seal_closed_day_{0}() RETURNS trigger LANGUAGE plpgsql AS $kr$
BEGIN
  IF {1} AND ((to_jsonb(NEW) - {2}) IS DISTINCT FROM (to_jsonb(OLD) - {2}){3}) THEN
    RAISE EXCEPTION '{4}';
  END IF;
  RETURN NEW;
END
$kr$;
CREATE OR REPLACE TRIGGER {0}_sealed_whole BEFORE UPDATE ON {0} FOR EACH ROW EXECUTE FUNCTION kr_seal_closed_day_{0}();)",
                        w.table, sealed_day_condition(w), free, filled, kSealed));
  }
  c.batch(fmt::format(R"(CREATE OR REPLACE FUNCTION kr_guard_day_customer_returns() RETURNS trigger LANGUAGE plpgsql AS $kr$
BEGIN
  IF EXISTS (SELECT 1 FROM business_days WHERE business_date = {0} AND state <> 'open') AND NOT {2} THEN
    RAISE EXCEPTION '{1}';
  END IF;
  RETURN NEW;
END
$kr$;
CREATE OR REPLACE TRIGGER customer_returns_respects_day_state BEFORE INSERT ON customer_returns FOR EACH ROW
EXECUTE FUNCTION kr_guard_day_customer_returns();)",
                      dated_row_day("customer_returns", "NEW.")->day, kDayClosed,
                      merge_sealed_day_sql(dated_row_day("customer_returns", "NEW.")->day)));
}

}  // namespace

void sqlite_posting_guards(Connection& c) {
  for (const auto& t : kPostingTables) {
    c.batch(fmt::format(
        "DROP TRIGGER IF EXISTS {0}_sealed_by_closure;"
        "CREATE TRIGGER {0}_sealed_by_closure BEFORE UPDATE OF {1}, posting_day, closure_id ON {0} FOR EACH ROW "
        "WHEN OLD.closure_id IS NOT NULL AND (NEW.{1} IS NOT OLD.{1} OR NEW.posting_day IS NOT OLD.posting_day "
        "OR NEW.closure_id IS NOT OLD.closure_id) BEGIN SELECT RAISE(ABORT, '{2}'); END;"
        "DROP TRIGGER IF EXISTS {0}_sealed_delete;"
        "CREATE TRIGGER {0}_sealed_delete BEFORE DELETE ON {0} FOR EACH ROW WHEN OLD.closure_id IS NOT NULL "
        "BEGIN SELECT RAISE(ABORT, '{2}'); END;",
        t.table, t.date_column, kSealed));
  }
  // An upsert that meets its row already stored turns into an update, which
  // the seal governs: the day guard is for rows that are new to the day, so a
  // refund re-saving a sale of a closed day is not taken for a sale added to
  // it.
  for (const auto& t : kPostingTables) {
    c.batch(fmt::format(
        "DROP TRIGGER IF EXISTS {0}_respects_day_state;"
        "CREATE TRIGGER {0}_respects_day_state BEFORE INSERT ON {0} FOR EACH ROW "
        "WHEN NOT EXISTS (SELECT 1 FROM {0} WHERE id = NEW.id) "
        "AND EXISTS (SELECT 1 FROM business_days WHERE business_date = {1} AND state <> 'open') "
        "BEGIN SELECT RAISE(ABORT, '{2}'); END;",
        t.table, posting_day_expression(t, "NEW."), kDayClosed));
  }
  sqlite_whole_seals(c);
}

void pg_posting_guards(Connection& c) {
  c.batch(fmt::format(R"(CREATE OR REPLACE FUNCTION kr_seal_stamped_document() RETURNS trigger LANGUAGE plpgsql AS $kr$
DECLARE
  old_value text;
  new_value text;
BEGIN
  IF TG_OP = 'DELETE' THEN
    IF OLD.closure_id IS NOT NULL THEN
      RAISE EXCEPTION '{0}';
    END IF;
    RETURN OLD;
  END IF;
  IF OLD.closure_id IS NULL THEN
    RETURN NEW;
  END IF;
  EXECUTE format('SELECT ($1).%I::text', TG_ARGV[0]) INTO old_value USING OLD;
  EXECUTE format('SELECT ($1).%I::text', TG_ARGV[0]) INTO new_value USING NEW;
  IF old_value IS DISTINCT FROM new_value OR NEW.posting_day IS DISTINCT FROM OLD.posting_day
     OR NEW.closure_id IS DISTINCT FROM OLD.closure_id THEN
    RAISE EXCEPTION '{0}';
  END IF;
  RETURN NEW;
END
$kr$;)",
                      kSealed));
  for (const auto& t : kPostingTables) {
    c.batch(fmt::format(
        "CREATE OR REPLACE TRIGGER {0}_sealed_by_closure BEFORE UPDATE OR DELETE ON {0} FOR EACH ROW "
        "EXECUTE FUNCTION kr_seal_stamped_document('{1}');",
        t.table, t.date_column));
  }
  for (const auto& t : kPostingTables) {
    c.batch(fmt::format(R"(CREATE OR REPLACE FUNCTION kr_guard_day_{0}() RETURNS trigger LANGUAGE plpgsql AS $kr$
BEGIN
  IF NOT EXISTS (SELECT 1 FROM {0} WHERE id = NEW.id)
     AND EXISTS (SELECT 1 FROM business_days WHERE business_date = {1} AND state <> 'open') AND NOT {3} THEN
    RAISE EXCEPTION '{2}';
  END IF;
  RETURN NEW;
END
$kr$;
CREATE OR REPLACE TRIGGER {0}_respects_day_state BEFORE INSERT ON {0} FOR EACH ROW EXECUTE FUNCTION kr_guard_day_{0}();)",
                        t.table, posting_day_expression(t, "NEW."), kDayClosed,
                        merge_sealed_day_sql(posting_day_expression(t, "NEW."))));
  }
  pg_whole_seals(c);
}

}  // namespace kr::db
