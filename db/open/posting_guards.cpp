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

}  // namespace

std::span<const PostingTable> posting_tables() { return kPostingTables; }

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
        "DROP TRIGGER IF EXISTS {0}_sealed_by_closure ON {0};"
        "CREATE TRIGGER {0}_sealed_by_closure BEFORE UPDATE OR DELETE ON {0} FOR EACH ROW "
        "EXECUTE FUNCTION kr_seal_stamped_document('{1}');",
        t.table, t.date_column));
  }
  for (const auto& t : kPostingTables) {
    c.batch(fmt::format(R"(CREATE OR REPLACE FUNCTION kr_guard_day_{0}() RETURNS trigger LANGUAGE plpgsql AS $kr$
BEGIN
  IF NOT EXISTS (SELECT 1 FROM {0} WHERE id = NEW.id)
     AND EXISTS (SELECT 1 FROM business_days WHERE business_date = {1} AND state <> 'open') THEN
    RAISE EXCEPTION '{2}';
  END IF;
  RETURN NEW;
END
$kr$;
DROP TRIGGER IF EXISTS {0}_respects_day_state ON {0};
CREATE TRIGGER {0}_respects_day_state BEFORE INSERT ON {0} FOR EACH ROW EXECUTE FUNCTION kr_guard_day_{0}();)",
                        t.table, posting_day_expression(t, "NEW."), kDayClosed));
  }
}

}  // namespace kr::db
