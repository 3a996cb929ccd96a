#include "db/move/merge_row_work.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <nlohmann/json.hpp>

#include "db/error.h"
#include "db/live/live_triggers.h"
#include "db/move/pg_copy.h"
#include "db/open/final_period_guards.h"
#include "db/open/posting_guards.h"
#include "db/sync/change_journal.h"
#include "db/util/sql_quote.h"

namespace kr::db::move {

namespace {

constexpr std::string_view kJournalTrigger = "kr_sync1";
constexpr std::string_view kCodesTrigger = "kr_product_codes";
constexpr std::string_view kLinksTrigger = "kr_catalog_product_links";
constexpr const char* kRowsPrefix = "kr_merge_new_";
constexpr std::string_view kDayGuardSuffix = "_respects_day_state";
constexpr std::string_view kPeriodGuardSuffix = "_in_final_period";
// What the products' triggers write to.
const std::vector<std::string> kSideTables{"product_codes", "catalog_link_checks"};

void notify(PgConnection& pg, const std::string& table) {
  pg.exists("SELECT pg_notify($1, $2)", {std::string(kLiveChannel), table});
}

}  // namespace

MergeRowWork MergeRowWork::read(PgConnection& pg, const std::vector<std::string>& tables) {
  MergeRowWork work;
  std::vector<std::string> all = tables;
  all.insert(all.end(), kSideTables.begin(), kSideTables.end());
  const std::string names = nlohmann::json(all).dump();
  std::vector<std::string> journaled;
  bool side_kept = false;
  pg.each(
      "SELECT c.relname::text, t.tgname::text FROM pg_trigger t JOIN pg_class c ON c.oid = t.tgrelid\n"
      "WHERE NOT t.tgisinternal AND t.tgenabled NOT IN ('D', 'A') AND (t.tgtype & 4) <> 0\n"
      "  AND c.relnamespace = to_regnamespace(current_schema())\n"
      "  AND c.relname::text IN (SELECT jsonb_array_elements_text($1::text::jsonb))",
      {names}, [&](const Row& r) {
        const std::string table = r.text(0), trigger = r.text(1);
        const bool side = std::find(kSideTables.begin(), kSideTables.end(), table) != kSideTables.end();
        if (trigger == kLiveTrigger) work.notified_.insert(table);
        else if (side) side_kept = true;
        else if (trigger == kJournalTrigger) journaled.push_back(table);
        else if (trigger == kCodesTrigger && table == "products") work.product_codes_ = true;
        else if (trigger == kLinksTrigger && table == "products") work.product_links_ = true;
        else if (!work.guard(table, trigger)) work.kept_.insert(table);
      });
  // The products' own triggers write to those tables, whose triggers would
  // then be skipped too.
  if (side_kept) work.kept_.insert("products");
  for (const auto& [table, columns] : pg_primary_key_columns(pg, journaled)) {
    // The trigger itself writes nothing for a table without a key.
    if (columns.key.empty()) continue;
    work.journal_keys_[table] = pg_journal_row_key("n.", columns);
    for (const std::size_t k : columns.key) work.needed_[table].insert(columns.columns[k].name);
  }
  pg.each(
      "SELECT con.conname::text, c.relname::text, p.relname::text, a.attname::text, pa.attname::text,\n"
      "       con.confmatchtype = 's'\n"
      "FROM pg_constraint con\n"
      "JOIN pg_class c ON c.oid = con.conrelid JOIN pg_class p ON p.oid = con.confrelid\n"
      "CROSS JOIN LATERAL unnest(con.conkey, con.confkey) WITH ORDINALITY AS k(own, parent, n)\n"
      "JOIN pg_attribute a ON a.attrelid = con.conrelid AND a.attnum = k.own\n"
      "JOIN pg_attribute pa ON pa.attrelid = con.confrelid AND pa.attnum = k.parent\n"
      "WHERE con.contype = 'f' AND c.relnamespace = to_regnamespace(current_schema())\n"
      "  AND c.relname::text IN (SELECT jsonb_array_elements_text($1::text::jsonb))\n"
      "ORDER BY c.relname, con.conname, k.n",
      {names}, [&](const Row& r) {
        // Only keys matched simply (a NULL in the key names nothing) are
        // checked here; another kind keeps the table's triggers.
        if (!r.boolean(5)) work.kept_.insert(r.text(1));
        auto& keys = work.foreign_keys_[r.text(1)];
        if (keys.empty() || keys.back().name != r.text(0)) keys.push_back(ForeignKey{r.text(0), r.text(2), {}});
        keys.back().columns.emplace_back(r.text(3), r.text(4));
        work.needed_[r.text(1)].insert(r.text(3));
      });
  if (work.product_codes_ || work.product_links_) work.needed_["products"].insert({"id", "barcodes", "barcode"});
  return work;
}

bool MergeRowWork::guard(const std::string& table, const std::string& trigger) {
  const auto named = [&](std::string_view suffix) {
    return trigger.size() == table.size() + suffix.size() && trigger.starts_with(table) && trigger.ends_with(suffix);
  };
  if (named(kDayGuardSuffix)) {
    for (const auto& t : posting_tables()) {
      if (t.table != table) continue;
      day_guards_[table] = posting_day_expression(t, "n.");
      for (auto& c : posting_day_columns(t)) needed_[table].insert(std::move(c));
      return true;
    }
  } else if (named(kPeriodGuardSuffix)) {
    if (auto day = final_period_day(table, "n.")) {
      period_guards_[table] = day->day;
      needed_[table].insert(day->columns.begin(), day->columns.end());
      return true;
    }
  }
  return false;
}

bool MergeRowWork::start(PgConnection& pg) {
  pg.batch("SAVEPOINT kr_merge_role");
  try {
    pg.batch("SET LOCAL session_replication_role = replica");
    pg.batch("RELEASE SAVEPOINT kr_merge_role");
    started_ = true;
  } catch (const Error&) {
    pg.batch("ROLLBACK TO SAVEPOINT kr_merge_role");
    pg.batch("RELEASE SAVEPOINT kr_merge_role");
  }
  return started_;
}

namespace {

std::string codes_sql(const std::string& source) {
  return "INSERT INTO product_codes (code, product_id) SELECT c, n.id FROM " + source +
         " n, kr_product_codes_of(n.barcodes, n.barcode) c";
}

// The trigger notes the products whose links it cannot see settled; every
// new one is noted here, and the check passes over the settled ones.
std::string links_sql(const std::string& source) {
  return "INSERT INTO catalog_link_checks (product_id) SELECT n.id FROM " + source + " n";
}

}  // namespace

std::string MergeRowWork::missing_parent_sql(const ForeignKey& key, const std::string& table,
                                             const std::string& source, bool same_statement) {
  std::string present, match, among;
  for (const auto& [own, parent] : key.columns) {
    const std::string o = quote_sql_identifier(own), q = quote_sql_identifier(parent);
    present += (present.empty() ? "n." : " AND n.") + o + " IS NOT NULL";
    match += (match.empty() ? "p." : " AND p.") + q + " = n." + o;
    among += (among.empty() ? "i." : " AND i.") + q + " = n." + o;
  }
  std::string sql = "EXISTS (SELECT 1 FROM " + source + " n WHERE " + present + " AND NOT EXISTS (SELECT 1 FROM " +
                    quote_sql_identifier(key.parent) + " p WHERE " + match + ")";
  // Inside the insert's own statement its rows are not seen yet; the
  // constraint sees them once the statement ends.
  if (same_statement && key.parent == table) sql += " AND NOT EXISTS (SELECT 1 FROM " + source + " i WHERE " + among + ")";
  return sql + ")";
}

std::string MergeRowWork::foreign_key_text(const std::string& table, const std::string& key) {
  return fmt::format("insert or update on table \"{}\" violates foreign key constraint \"{}\"", table, key);
}

std::uint64_t MergeRowWork::insert(PgConnection& pg, const std::string& table, const std::string& columns,
                                   const std::string& staging) {
  const std::string qt = quote_sql_identifier(table);
  const std::string insert =
      "INSERT INTO " + qt + " (" + columns + ") SELECT " + columns + " FROM " + staging + " ON CONFLICT DO NOTHING";
  // The guards' checks are made here only for rows that are all new (those
  // of the direct path); rows among which the shop holds some meet them as
  // any write does, the stored ones passed over as the guards do.
  if (keeps_triggers(table) || guarded(table)) {
    // The triggers see these rows as any write's: those of the journal fire
    // at the commit, after the entries finish() writes.
    if (started_) pg.batch("SET LOCAL session_replication_role = origin");
    const auto n = static_cast<std::uint64_t>(simple_statement_rows(pg, insert));
    if (started_) pg.batch("SET LOCAL session_replication_role = replica");
    return n;
  }
  // A statement trigger: it announces the table even when no row went in.
  if (notified_.contains(table)) notify(pg, table);
  if (!needs_rows(table)) return static_cast<std::uint64_t>(simple_statement_rows(pg, insert));

  // One statement: the rows go in and their work reads them as they come
  // back from the insert.
  const bool products = table == "products";
  std::string sql = "WITH ins AS (" + insert + " RETURNING *)";
  if (products && product_codes_) sql += ", codes AS (" + codes_sql("ins") + ")";
  if (products && product_links_) sql += ", links AS (" + links_sql("ins") + ")";
  std::optional<std::string> rows;
  if (journal_keys_.contains(table)) {
    rows = rows_table(pg, table);
    sql += ", kept AS (INSERT INTO " + *rows + " SELECT " + needed_list(table) + " FROM ins)";
  }
  sql += " SELECT (SELECT COUNT(*) FROM ins)::bigint";
  const auto keys = foreign_keys_.find(table);
  if (keys != foreign_keys_.end()) {
    for (const auto& key : keys->second) sql += ", " + missing_parent_sql(key, table, "ins", true);
  }
  std::uint64_t added = 0;
  std::optional<std::string> broken;
  pg.each(sql, {}, [&](const Row& r) {
    added = static_cast<std::uint64_t>(r.i64(0));
    if (keys == foreign_keys_.end()) return;
    for (std::size_t k = 0; k < keys->second.size() && !broken; ++k) {
      if (r.boolean(static_cast<int>(k + 1))) broken = keys->second[k].name;
    }
  });
  if (broken) fail(foreign_key_text(table, *broken));
  notify_side_tables(pg, table);
  if (rows) rows_done(pg, table, *rows);
  return added;
}

void MergeRowWork::notify_side_tables(PgConnection& pg, const std::string& table) {
  if (table != "products") return;
  if (product_codes_ && notified_.contains("product_codes")) notify(pg, "product_codes");
  if (product_links_ && notified_.contains("catalog_link_checks")) notify(pg, "catalog_link_checks");
}

bool MergeRowWork::needs_rows(const std::string& table) const {
  if (keeps_triggers(table)) return false;
  return journal_keys_.contains(table) || foreign_keys_.contains(table) || guarded(table) ||
         (table == "products" && (product_codes_ || product_links_));
}

std::string MergeRowWork::needed_list(const std::string& table) const {
  std::string out;
  for (const auto& c : needed_.at(table)) out += (out.empty() ? "" : ", ") + quote_sql_identifier(c);
  return out;
}

std::optional<std::vector<std::string>> MergeRowWork::direct_columns(const std::string& table,
                                                                     const std::vector<std::string>& file_columns) const {
  if (!needs_rows(table)) return std::vector<std::string>{};
  const auto& needed = needed_.at(table);
  for (const auto& c : needed) {
    if (std::find(file_columns.begin(), file_columns.end(), c) == file_columns.end()) return std::nullopt;
  }
  return std::vector<std::string>(needed.begin(), needed.end());
}

std::string MergeRowWork::rows_table(PgConnection& pg, const std::string& table) {
  const std::string name = kRowsPrefix + std::to_string(++rows_made_);
  pg.batch("CREATE TEMP TABLE " + name + " ON COMMIT DROP AS SELECT " + needed_list(table) + " FROM " +
           quote_sql_identifier(table) + " WITH NO DATA");
  return name;
}

void MergeRowWork::rows_done(PgConnection& pg, const std::string& table, const std::string& rows) {
  if (journal_keys_.contains(table)) journal_rows_.emplace_back(table, rows);
  else pg.batch("DROP TABLE " + rows);
}

void MergeRowWork::direct_begin(PgConnection& pg, const std::string& table) {
  if (started_ && keeps_triggers(table)) pg.batch("SET LOCAL session_replication_role = origin");
}

void MergeRowWork::direct_end(PgConnection& pg, const std::string& table) {
  if (started_ && keeps_triggers(table)) pg.batch("SET LOCAL session_replication_role = replica");
}

void MergeRowWork::direct_check(PgConnection& pg, const std::string& table, const std::string& rows) {
  if (keeps_triggers(table)) return;
  if (const auto day = day_guards_.find(table); day != day_guards_.end()) {
    if (pg.exists("SELECT 1 FROM " + rows + " n JOIN business_days d ON d.business_date = " + day->second +
                  " AND d.state <> 'open' WHERE NOT " + merge_sealed_day_sql(day->second) + " LIMIT 1"))
      fail(std::string(kDayClosed));
  }
  if (const auto day = period_guards_.find(table); day != period_guards_.end()) {
    // As the guard reads them: FOR SHARE, so that a period being finalised
    // is waited for and read again once it is, and none is finalised under
    // these rows before the commit. The rows' days are few beside the rows,
    // and each period is matched against them.
    bool final = false;
    pg.each("WITH days AS MATERIALIZED (SELECT DISTINCT " + day->second + " AS day FROM " + rows +
                " n) SELECT p.state FROM accounting_periods p WHERE EXISTS (SELECT 1 FROM days d WHERE d.day BETWEEN "
                "p.start_date AND p.end_date) FOR SHARE OF p",
            {}, [&](const Row& r) { final = final || r.text(0) == "final"; });
    if (final) fail(kPeriodClosed);
  }
}

void MergeRowWork::direct_rows(PgConnection& pg, const std::string& table, const std::string& staging) {
  if (keeps_triggers(table)) return;
  if (notified_.contains(table)) notify(pg, table);
  if (!needs_rows(table)) return;
  // The rows are in the table by now, as the constraints see them at the
  // statement's end.
  if (const auto keys = foreign_keys_.find(table); keys != foreign_keys_.end()) {
    for (const auto& key : keys->second) {
      if (pg.one("SELECT " + missing_parent_sql(key, table, staging, false), {}, [](const Row& r) { return r.boolean(0); }))
        fail(foreign_key_text(table, key.name));
    }
  }
  if (table == "products" && product_codes_) pg.batch(codes_sql(staging));
  if (table == "products" && product_links_) pg.batch(links_sql(staging));
  notify_side_tables(pg, table);
  rows_done(pg, table, staging);
}

void MergeRowWork::finish(PgConnection& pg) {
  if (!started_) return;
  if (!journal_rows_.empty()) {
    // As the triggers do at the commit: revisions are handed out under the
    // write key, so none lands below a revision another till made visible.
    pg.exists("SELECT pg_advisory_xact_lock($1)", {kJournalWriteLock});
    for (const auto& [table, rows] : journal_rows_) {
      pg.batch("INSERT INTO sync_changes (table_name, row_key, deleted) SELECT " + sql_quote_literal(table) + ", " +
               journal_keys_.at(table) + "::text, 0 FROM " + rows + " n");
      pg.batch("DROP TABLE " + rows);
    }
    journal_rows_.clear();
  }
  pg.batch("SET LOCAL session_replication_role = origin");
  started_ = false;
}

}  // namespace kr::db::move
