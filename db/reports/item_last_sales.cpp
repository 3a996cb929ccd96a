#include "db/reports/item_last_sales.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <map>
#include <optional>
#include <string_view>
#include <utility>

#include "db/json/record.h"
#include "db/ledger/month_sums_store.h"
#include "db/migrations/migration_registry.h"
#include "db/schema/always_triggers.h"
#include "db/util/ids.h"

namespace kr::reports {
namespace {

// Held while item_last_sales is derived and in step; removing it asks the
// next opening to derive it again from every sale.
constexpr std::string_view kItemLastSalesBuilt = "item-last-sales-v1";
// Held while the table is rightly empty beside sales: the last derivation
// found that none of them sold a line, and every sale written since came
// through the triggers. Without it, such a shop (its history imported
// without lines) would have every sale read again at every opening, since
// an empty table beside sales is also what a copy that left the rows behind
// looks like. Dropped by the first opening that finds a row in the table.
constexpr std::string_view kItemLastSalesNoneSold = "item-last-sales-none-sold-v1";

// The lines a sale sells, as the database reads its items text `items`: the
// members of a JSON array that are objects with a text "name" and a number
// "quantity" above 0 (a text that is no such array sells nothing). SQLite
// names them `{alias}.value`; PostgreSQL hands over their names through
// kr_sold_names.
std::string sqlite_lines(std::string_view items, std::string_view alias) {
  return fmt::format("json_each(CASE WHEN json_valid({0}) AND json_type({0}) = 'array' THEN {0} ELSE '[]' END) {1}",
                     items, alias);
}
std::string sqlite_sold(std::string_view alias) {
  return fmt::format("{0}.type = 'object' AND json_type({0}.value, '$.name') = 'text' AND "
                     "json_type({0}.value, '$.quantity') IN ('integer', 'real') AND "
                     "json_extract({0}.value, '$.quantity') > 0",
                     alias);
}
std::string sqlite_name(std::string_view alias) { return fmt::format("json_extract({}.value, '$.name')", alias); }

// Raising a month's newest time, never lowering it.
constexpr std::string_view kSqliteRaise =
    " ON CONFLICT (name, month) DO UPDATE SET last_sale_at = max(last_sale_at, excluded.last_sale_at)";
constexpr std::string_view kPgRaise =
    " ON CONFLICT (name, month) DO UPDATE SET last_sale_at = excluded.last_sale_at "
    "WHERE item_last_sales.last_sale_at < excluded.last_sale_at";

// What the sales `from` (SQL naming a sale `s`, with its conditions) sell,
// by name and month, with each month's newest time: the rows the table
// holds for them.
std::string derived_rows(db::Connection& c, std::string_view where) {
  if (c.is_sqlite())
    return fmt::format("SELECT {}, substr(s.timestamp, 1, 7), MAX(s.timestamp) FROM sales s, {} WHERE {}{} "
                       "GROUP BY 1, 2",
                       sqlite_name("j"), sqlite_lines("s.items_json", "j"), sqlite_sold("j"),
                       where.empty() ? "" : fmt::format(" AND {}", where));
  return fmt::format("SELECT l.name, substr(s.timestamp, 1, 7), MAX(s.timestamp) FROM sales s "
                     "CROSS JOIN LATERAL kr_sold_names(s.items_json) l(name){} GROUP BY 1, 2",
                     where.empty() ? "" : fmt::format(" WHERE {}", where));
}

std::string fill_from(db::Connection& c, std::string_view where) {
  return fmt::format("INSERT INTO item_last_sales (name, month, last_sale_at) {}{}", derived_rows(c, where),
                     c.is_sqlite() ? kSqliteRaise : kPgRaise);
}

// The sales of month `m` (their timestamps' first seven characters) as a
// condition on `s`, through the timestamps' index when `m` is a month;
// {p1} names the month, {p2} the month after it.
std::string month_condition(std::string_view m) {
  return ledger::is_month_text(m) ? "s.timestamp >= {p1} AND s.timestamp < {p2} AND substr(s.timestamp, 1, 7) = {p1}"
                                  : "substr(s.timestamp, 1, 7) = {p1}";
}
std::vector<db::Value> month_params(const std::string& m) {
  if (!ledger::is_month_text(m)) return {m};
  return {m, ledger::next_month(m)};
}

std::string sqlite_triggers() {
  const std::string raise_new = fmt::format(
      "INSERT INTO item_last_sales (name, month, last_sale_at) SELECT {}, substr(NEW.timestamp, 1, 7), NEW.timestamp "
      "FROM {} WHERE {}{};",
      sqlite_name("j"), sqlite_lines("NEW.items_json", "j"), sqlite_sold("j"), kSqliteRaise);
  // A line of the old sale that held its month's newest time of its name.
  const std::string held_newest = fmt::format(
      "SELECT 1 FROM {} JOIN item_last_sales k ON k.name = {} AND k.month = substr(OLD.timestamp, 1, 7) AND "
      "k.last_sale_at = OLD.timestamp WHERE {}",
      sqlite_lines("OLD.items_json", "j"), sqlite_name("j"), sqlite_sold("j"));
  // A sale whose writer raises its lines' months itself (item_last_sales_raising)
  // is left to it.
  return fmt::format(
      R"sql(
DROP TRIGGER IF EXISTS item_last_sales_insert;
CREATE TRIGGER item_last_sales_insert AFTER INSERT ON sales FOR EACH ROW
WHEN NOT EXISTS (SELECT 1 FROM item_last_sales_raising WHERE sale_id = NEW.id)
BEGIN {0} END;
CREATE TRIGGER IF NOT EXISTS item_last_sales_update AFTER UPDATE ON sales FOR EACH ROW
WHEN NEW.timestamp IS NOT OLD.timestamp OR NEW.items_json IS NOT OLD.items_json
BEGIN
  INSERT OR IGNORE INTO item_last_sales_stale (month) SELECT substr(OLD.timestamp, 1, 7) WHERE EXISTS ({1} AND
    (NEW.timestamp IS NOT OLD.timestamp OR {2} NOT IN (SELECT {3} FROM {4} WHERE {5})));
  {0}
END;
CREATE TRIGGER IF NOT EXISTS item_last_sales_delete AFTER DELETE ON sales FOR EACH ROW
BEGIN
  INSERT OR IGNORE INTO item_last_sales_stale (month) SELECT substr(OLD.timestamp, 1, 7) WHERE EXISTS ({1});
END;
)sql",
      raise_new, held_newest, sqlite_name("j"), sqlite_name("n"), sqlite_lines("NEW.items_json", "n"),
      sqlite_sold("n"));
}

constexpr const char* kSqliteTables = R"sql(
CREATE TABLE IF NOT EXISTS item_last_sales (
  name TEXT NOT NULL,
  month TEXT NOT NULL,
  last_sale_at TEXT NOT NULL,
  PRIMARY KEY (name, month)
) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS item_last_sales_stale (month TEXT PRIMARY KEY);
CREATE TABLE IF NOT EXISTS item_last_sales_raising (sale_id TEXT PRIMARY KEY) WITHOUT ROWID;
)sql";

// The statement triggers run over the rows each statement wrote, so that a
// bulk copy pays once. The sold names come from a function that reads an
// unreadable text as no lines rather than failing the sale's write.
std::string pg_functions() {
  return fmt::format(R"sql(
CREATE TABLE IF NOT EXISTS item_last_sales (
  name TEXT NOT NULL,
  month TEXT NOT NULL,
  last_sale_at TEXT NOT NULL,
  PRIMARY KEY (name, month)
);
CREATE TABLE IF NOT EXISTS item_last_sales_stale (month TEXT PRIMARY KEY);
CREATE OR REPLACE FUNCTION kr_sold_names(items TEXT) RETURNS SETOF TEXT LANGUAGE plpgsql IMMUTABLE AS $kr$
DECLARE
  lines jsonb;
BEGIN
  BEGIN
    lines := items::jsonb;
  EXCEPTION WHEN others THEN
    RETURN;
  END;
  IF jsonb_typeof(lines) IS DISTINCT FROM 'array' THEN
    RETURN;
  END IF;
  RETURN QUERY SELECT e ->> 'name' FROM jsonb_array_elements(lines) e
    WHERE jsonb_typeof(e) = 'object' AND jsonb_typeof(e -> 'name') = 'string'
      AND jsonb_typeof(e -> 'quantity') = 'number' AND (e ->> 'quantity')::numeric > 0;
END
$kr$;
CREATE OR REPLACE FUNCTION kr_item_last_sales_inserted() RETURNS trigger LANGUAGE plpgsql AS $kr$
BEGIN
  INSERT INTO item_last_sales (name, month, last_sale_at)
    SELECT l.name, substr(n.timestamp, 1, 7), MAX(n.timestamp) FROM kr_new_sales n
    CROSS JOIN LATERAL kr_sold_names(n.items_json) l(name) GROUP BY 1, 2 ORDER BY 1, 2{0};
  RETURN NULL;
END
$kr$;
CREATE OR REPLACE FUNCTION kr_item_last_sales_updated() RETURNS trigger LANGUAGE plpgsql AS $kr$
BEGIN
  -- A rewritten sale whose line held its month's newest time of its name,
  -- and whose time moved or that no longer sells that name.
  INSERT INTO item_last_sales_stale (month)
    SELECT DISTINCT substr(o.timestamp, 1, 7)
    FROM (SELECT o.*, n.id AS new_id, n.timestamp AS new_timestamp, n.items_json AS new_items
          FROM kr_old_sales o LEFT JOIN kr_new_sales n ON n.id = o.id
          WHERE n.id IS NULL OR n.timestamp IS DISTINCT FROM o.timestamp OR n.items_json IS DISTINCT FROM o.items_json) o
    CROSS JOIN LATERAL kr_sold_names(o.items_json) l(name)
    JOIN item_last_sales k ON k.name = l.name AND k.month = substr(o.timestamp, 1, 7) AND k.last_sale_at = o.timestamp
    WHERE o.new_id IS NULL OR o.new_timestamp IS DISTINCT FROM o.timestamp
       OR l.name NOT IN (SELECT m.name FROM kr_sold_names(o.new_items) m(name))
  ON CONFLICT (month) DO NOTHING;
  INSERT INTO item_last_sales (name, month, last_sale_at)
    SELECT l.name, substr(n.timestamp, 1, 7), MAX(n.timestamp) FROM kr_new_sales n
    CROSS JOIN LATERAL kr_sold_names(n.items_json) l(name)
    WHERE NOT EXISTS (SELECT 1 FROM kr_old_sales o WHERE o.id = n.id AND o.timestamp = n.timestamp
                      AND o.items_json IS NOT DISTINCT FROM n.items_json)
    GROUP BY 1, 2 ORDER BY 1, 2{0};
  RETURN NULL;
END
$kr$;
CREATE OR REPLACE FUNCTION kr_item_last_sales_deleted() RETURNS trigger LANGUAGE plpgsql AS $kr$
BEGIN
  IF NOT EXISTS (SELECT 1 FROM sales) THEN
    DELETE FROM item_last_sales;
    DELETE FROM item_last_sales_stale;
    RETURN NULL;
  END IF;
  INSERT INTO item_last_sales_stale (month)
    SELECT DISTINCT substr(o.timestamp, 1, 7) FROM kr_old_sales o
    CROSS JOIN LATERAL kr_sold_names(o.items_json) l(name)
    JOIN item_last_sales k ON k.name = l.name AND k.month = substr(o.timestamp, 1, 7) AND k.last_sale_at = o.timestamp
  ON CONFLICT (month) DO NOTHING;
  RETURN NULL;
END
$kr$;
CREATE OR REPLACE FUNCTION kr_item_last_sales_truncated() RETURNS trigger LANGUAGE plpgsql AS $kr$
BEGIN
  DELETE FROM item_last_sales;
  DELETE FROM item_last_sales_stale;
  RETURN NULL;
END
$kr$;
)sql",
                     kPgRaise);
}

constexpr db::AlwaysTrigger kPgTriggers[] = {
    {"item_last_sales_insert",
     "CREATE TRIGGER item_last_sales_insert AFTER INSERT ON sales REFERENCING NEW TABLE AS kr_new_sales "
     "FOR EACH STATEMENT EXECUTE FUNCTION kr_item_last_sales_inserted()"},
    {"item_last_sales_update",
     "CREATE TRIGGER item_last_sales_update AFTER UPDATE ON sales "
     "REFERENCING OLD TABLE AS kr_old_sales NEW TABLE AS kr_new_sales "
     "FOR EACH STATEMENT EXECUTE FUNCTION kr_item_last_sales_updated()"},
    {"item_last_sales_delete",
     "CREATE TRIGGER item_last_sales_delete AFTER DELETE ON sales REFERENCING OLD TABLE AS kr_old_sales "
     "FOR EACH STATEMENT EXECUTE FUNCTION kr_item_last_sales_deleted()"},
    {"item_last_sales_truncate",
     "CREATE TRIGGER item_last_sales_truncate AFTER TRUNCATE ON sales "
     "FOR EACH STATEMENT EXECUTE FUNCTION kr_item_last_sales_truncated()"},
};

bool table_exists(db::Connection& c, std::string_view table) {
  return c.exists(c.is_sqlite() ? "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1"
                                : "SELECT 1 FROM information_schema.tables WHERE table_schema = current_schema() "
                                  "AND table_name = $1",
                  {std::string(table)});
}

void derive_month(db::Connection& c, const std::string& m) {
  c.execute(c.render("DELETE FROM item_last_sales WHERE month = {p1}"), {m});
  c.execute(c.render(fill_from(c, month_condition(m))), month_params(m));
  c.execute(c.render("DELETE FROM item_last_sales_stale WHERE month = {p1}"), {m});
}

}  // namespace

void install_item_last_sales(db::Connection& c) {
  const bool existed = table_exists(c, "item_last_sales");
  if (c.is_sqlite()) {
    c.batch(kSqliteTables);
    c.batch(sqlite_triggers());
  } else {
    c.batch(pg_functions());
    // Fired also while a joining or moving shop copies its sales in, so the
    // table is derived as they come.
    db::install_always_triggers(c, "sales", kPgTriggers);
  }
  const auto has_rows = [&] { return c.exists("SELECT 1 FROM item_last_sales LIMIT 1"); };
  const auto has_sales = [&] { return c.exists("SELECT 1 FROM sales LIMIT 1"); };
  const std::string forget_none_sold = c.render("DELETE FROM schema_migrations WHERE id = {p1}");
  const bool empty = existed && !has_rows();
  const bool none_sold = existed && db::migration_recorded(c, kItemLastSalesNoneSold);
  if (existed && !empty && none_sold) c.execute(forget_none_sold, {kItemLastSalesNoneSold});
  // A file copied without the table's rows (its triggers set aside while the
  // sales went in) holds sales and no row: derived again, as a new table is.
  const bool whole = !existed || !db::migration_recorded(c, kItemLastSalesBuilt) ||
                     (empty && !none_sold && has_sales());
  if (whole) {
    c.batch("DELETE FROM item_last_sales; DELETE FROM item_last_sales_stale;");
    c.batch(fill_from(c, ""));
    db::record_migration(c, kItemLastSalesBuilt, now_timestamp_text());
    if (!has_rows() && has_sales())
      db::record_migration(c, kItemLastSalesNoneSold, now_timestamp_text());
    else
      c.execute(forget_none_sold, {kItemLastSalesNoneSold});
    return;
  }
  const auto stale = c.list("SELECT month FROM item_last_sales_stale", {}, [](const db::Row& r) { return r.text(0); });
  for (const auto& m : stale) derive_month(c, m);
}

void follow_item_last_sales(db::Connection& c, const std::set<std::string>& rewritten_months,
                            const std::set<std::string>& sale_ids) {
  if (!table_exists(c, "item_last_sales")) return;
  for (const auto& m : rewritten_months)
    c.execute(c.render("INSERT INTO item_last_sales_stale (month) VALUES ({p1}) ON CONFLICT (month) DO NOTHING"), {m});
  const std::string raise = c.render(fill_from(c, "s.id = {p1}"));
  for (const auto& id : sale_ids) c.execute(raise, {id});
}

void sale_insert_raising_last_sales(db::Connection& c, const std::string& sale_id, const std::string& timestamp,
                                    const std::vector<SoldLine>& lines, FunctionRef<void()> insert) {
  // The names of the lines the insert trigger would find sold, each once.
  // A quantity above 0 too small to be a normal double might read back as
  // 0 from its text: the trigger then judges the sale's lines itself.
  if (!c.is_sqlite()) return insert();
  std::vector<std::string> names;
  names.reserve(lines.size());
  for (const SoldLine& line : lines) {
    if (!(line.quantity > 0)) continue;
    if (line.quantity < std::numeric_limits<double>::min()) return insert();
    names.emplace_back(line.name);
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  // The names go as the items text writes them, read back by the same
  // reading of JSON text as the trigger's.
  static const std::string raise = fmt::format(
      "INSERT INTO item_last_sales (name, month, last_sale_at) SELECT j.value, substr(?2, 1, 7), ?2 "
      "FROM json_each(?1) j WHERE j.type = 'text'{}",
      kSqliteRaise);
  constexpr std::string_view kDone = "DELETE FROM item_last_sales_raising WHERE sale_id = ?1";
  c.execute("INSERT INTO item_last_sales_raising (sale_id) VALUES (?1)", {sale_id});
  try {
    insert();
    if (!names.empty()) c.execute(raise, {json::to_json_text(names), timestamp});
  } catch (...) {
    // A refused insert (a closed day) undoes its statement alone: the mark
    // goes too, so that no later write of the sale meets it, whatever the
    // caller makes of the refusal.
    try {
      c.execute(kDone, {sale_id});
    } catch (...) {
    }
    throw;
  }
  c.execute(kDone, {sale_id});
}

std::vector<LastSale> kept_last_sales_until(db::Connection& c, const std::string& until) {
  const std::string month = until.substr(0, 7);
  std::map<std::string, std::string> newest;
  const auto raise = [&](std::string name, std::string at) {
    auto [it, fresh] = newest.try_emplace(std::move(name), at);
    if (!fresh && it->second < at) it->second = std::move(at);
  };
  std::set<std::string> walked;
  c.each("SELECT month FROM item_last_sales_stale", {}, [&](const db::Row& r) {
    if (r.text_view(0) <= month) walked.insert(r.text(0));
  });
  const bool month_stale = walked.contains(month);
  // Each name once, one step into the key's index apiece, then its newest
  // kept month before the end's and its time in the end's month.
  c.each(c.render("WITH RECURSIVE n(name) AS ("
                  "SELECT (SELECT MIN(name) FROM item_last_sales) UNION ALL "
                  "SELECT (SELECT MIN(k.name) FROM item_last_sales k WHERE k.name > n.name) FROM n "
                  "WHERE n.name IS NOT NULL) "
                  "SELECT n.name, "
                  "(SELECT k.last_sale_at FROM item_last_sales k WHERE k.name = n.name AND k.month < {p1} AND "
                  "NOT EXISTS (SELECT 1 FROM item_last_sales_stale x WHERE x.month = k.month) "
                  "ORDER BY k.month DESC LIMIT 1), "
                  "(SELECT k.last_sale_at FROM item_last_sales k WHERE k.name = n.name AND k.month = {p1}) "
                  "FROM n WHERE n.name IS NOT NULL"),
         {month}, [&](const db::Row& r) {
           if (!r.is_null(1)) raise(r.text(0), r.text(1));
           if (r.is_null(2) || month_stale) return;
           // Sold again after the end in the end's own month: that month's
           // sales up to the end tell when it sold last before it.
           if (r.text_view(2) <= until)
             raise(r.text(0), r.text(2));
           else
             walked.insert(month);
         });
  // The months the kept rows cannot answer, read from their sales.
  for (const auto& m : walked) {
    std::vector<db::Value> params = month_params(m);
    const std::string until_at = fmt::format("{{p{}}}", params.size() + 1);
    params.emplace_back(until);
    const std::string where = month_condition(m) + " AND s.timestamp <= " + until_at;
    const std::string sql = c.is_sqlite()
                                ? fmt::format("SELECT {}, MAX(s.timestamp) FROM sales s, {} WHERE {} AND {} GROUP BY 1",
                                              sqlite_name("j"), sqlite_lines("s.items_json", "j"), sqlite_sold("j"),
                                              where)
                                : fmt::format("SELECT l.name, MAX(s.timestamp) FROM sales s CROSS JOIN LATERAL "
                                              "kr_sold_names(s.items_json) l(name) WHERE {} GROUP BY 1",
                                              where);
    c.each(c.render(sql), params, [&](const db::Row& r) { raise(r.text(0), r.text(1)); });
  }
  std::vector<LastSale> out;
  out.reserve(newest.size());
  for (auto& [name, at] : newest) out.push_back({name, std::move(at)});
  return out;
}

}  // namespace kr::reports
