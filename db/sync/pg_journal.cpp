// The change journal on PostgreSQL: one trigger function and one deferred
// constraint trigger per journaled table with a primary key.
#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>

#include "db/sync/change_journal.h"
#include "db/util/sql_quote.h"

namespace kr::db {

namespace {

// A row's entries in revision order: the feed asks, for each entry it hands
// out, whether a later one names the same row, and compaction deletes the
// earlier ones. SQLite's index ends with the rowid, which is the revision;
// PostgreSQL's must name it, or each such probe reads every entry of the row
// from the table, and a page of a busy shop's journal costs as many reads as
// its shared articles have changed since the last compaction.
#define KR_JOURNAL_ROW_COLUMNS "table_name, row_key, rev"

constexpr std::string_view kJournalPg =
    "CREATE TABLE IF NOT EXISTS sync_changes ("
    "rev BIGSERIAL PRIMARY KEY, "
    "table_name TEXT NOT NULL, "
    "row_key TEXT NOT NULL, "
    "deleted INTEGER NOT NULL DEFAULT 0);"
    "CREATE INDEX IF NOT EXISTS idx_sync_changes_row ON sync_changes(" KR_JOURNAL_ROW_COLUMNS ");"
    // The catalogue's catch-up reads one table's entries after a revision.
    "CREATE INDEX IF NOT EXISTS idx_sync_changes_table_rev ON sync_changes(table_name, rev);"
    "CREATE TABLE IF NOT EXISTS sync_compacted (id INTEGER PRIMARY KEY CHECK (id = 1), rev BIGINT NOT NULL);";

constexpr std::string_view kTriggerName = "kr_sync1";
constexpr std::string_view kFunctionPrefix = "kr_sync1_";
// What a private table's kr_sync1 trigger calls: nothing. A till of an older
// program, which knows fewer tables as private, gives any table without a
// trigger of that name a journaling one at its start (it looks for the name
// alone), and would journal a table a newer one made private until that one
// started again. This trigger fires only on TRUNCATE, so no write meets it.
constexpr std::string_view kNoJournalFunction = "kr_sync_none";
constexpr std::string_view kNoJournalBody = "\nBEGIN\n  RETURN NULL;\nEND\n";
// PostgreSQL keeps the first 63 bytes of a name; the catalogue returns the
// function under that name.
constexpr std::size_t kMaxNameBytes = 63;

// The function body; compared character for character with the stored source
// so that a normal start replaces nothing.
std::string function_body(const std::string& literal, const std::string& oldk, const std::string& newk) {
  const std::string insert = "INSERT INTO sync_changes (table_name, row_key, deleted) VALUES (";
  std::string b = "\n";
  b += "BEGIN\n";
  b += fmt::format("  PERFORM pg_advisory_xact_lock({});\n", kJournalWriteLock);
  b += "  IF TG_OP = 'DELETE' THEN\n";
  b += "    " + insert + literal + ", " + oldk + "::text, 1);\n";
  b += "    RETURN NULL;\n";
  b += "  END IF;\n";
  b += "  IF TG_OP = 'UPDATE' THEN\n";
  b += "    IF " + oldk + " IS DISTINCT FROM " + newk + " THEN\n";
  b += "      " + insert + literal + ", " + oldk + "::text, 1);\n";
  b += "    END IF;\n";
  b += "  END IF;\n";
  b += "  " + insert + literal + ", " + newk + "::text, 0);\n";
  b += "  RETURN NULL;\n";
  b += "END\n";
  return b;
}

// A journal made before the row index named the revision gets it now, in
// one transaction, so no reader sees the table without its index.
void renew_row_index(Connection& c) {
  const auto def = c.optional(
      "SELECT indexdef FROM pg_indexes WHERE schemaname = current_schema() AND indexname = 'idx_sync_changes_row'", {},
      [](const Row& r) { return r.text(0); });
  if (!def || def->find("(" KR_JOURNAL_ROW_COLUMNS ")") != std::string::npos) return;
  Transaction tx(c);
  c.batch("DROP INDEX idx_sync_changes_row;"
          "CREATE INDEX idx_sync_changes_row ON sync_changes(" KR_JOURNAL_ROW_COLUMNS ")");
  tx.commit();
}

void install_pg_work(Connection& c) {
  renew_row_index(c);
  c.batch(kJournalPg);
  journal_identity_install(c);

  std::vector<std::string> tables, private_tables;
  c.each("SELECT tablename::text FROM pg_tables WHERE schemaname = current_schema() ORDER BY tablename", {},
         [&](const Row& r) {
           std::string name = r.text(0);
           (is_journaled_table(name) ? tables : private_tables).push_back(std::move(name));
         });
  const auto catalogue = pg_primary_key_columns(c, tables);

  std::unordered_map<std::string, std::string> functions;
  c.each(
      "SELECT proname::text, prosrc FROM pg_proc WHERE pronamespace = to_regnamespace(current_schema()) "
      "AND proname LIKE 'kr\\_sync1\\_%'",
      {}, [&](const Row& r) { functions.emplace(r.text(0), r.text(1)); });

  // Each table's kr_sync1 trigger, with the function it calls.
  std::map<std::string, std::string> triggered;
  c.each(
      "SELECT c.relname::text, p.proname::text FROM pg_trigger g JOIN pg_class c ON c.oid = g.tgrelid "
      "JOIN pg_proc p ON p.oid = g.tgfoid "
      "WHERE g.tgname = $1 AND c.relnamespace = to_regnamespace(current_schema())",
      {std::string(kTriggerName)}, [&](const Row& r) { triggered.emplace(r.text(0), r.text(1)); });

  for (const std::string& table : tables) {
    auto entry = catalogue.find(table);
    if (entry == catalogue.end() || entry->second.key.empty()) continue;  // no key: not journaled
    const std::string fn = std::string(kFunctionPrefix) + table;
    const std::string body =
        function_body(sql_quote_literal(table), pg_journal_row_key("OLD.", entry->second),
                      pg_journal_row_key("NEW.", entry->second));
    try {
      auto existing = functions.find(fn.substr(0, kMaxNameBytes));
      if (existing == functions.end() || existing->second != body) {
        c.batch("CREATE OR REPLACE FUNCTION " + quote_sql_identifier(fn) + "() RETURNS trigger LANGUAGE plpgsql AS $kr_sync$" +
                body + "$kr_sync$");
      }
      if (!triggered.contains(table)) {
        c.batch("CREATE CONSTRAINT TRIGGER " + std::string(kTriggerName) + " AFTER INSERT OR UPDATE OR DELETE ON " +
                quote_sql_identifier(table) + "\n                     " +
                "DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION " + quote_sql_identifier(fn) + "()");
      }
    } catch (const Error& e) {
      fail(table + ": " + e.what());
    }
  }

  // Private tables carry the trigger that journals nothing, in place of a
  // journaling one (a table that became private; its function stays).
  if (!private_tables.empty()) {
    const auto source = c.optional(
        "SELECT prosrc FROM pg_proc WHERE pronamespace = to_regnamespace(current_schema()) AND proname = $1",
        {std::string(kNoJournalFunction)}, [](const Row& r) { return r.text(0); });
    if (source != kNoJournalBody)
      c.batch("CREATE OR REPLACE FUNCTION " + std::string(kNoJournalFunction) +
              "() RETURNS trigger LANGUAGE plpgsql AS $kr_sync$" + std::string(kNoJournalBody) + "$kr_sync$");
  }
  for (const std::string& table : private_tables) {
    const auto it = triggered.find(table);
    if (it != triggered.end() && it->second == kNoJournalFunction) continue;
    const std::string on = " ON " + quote_sql_identifier(table);
    // One statement list, one transaction: the table is never without it.
    c.batch((it == triggered.end() ? std::string() : "DROP TRIGGER IF EXISTS " + std::string(kTriggerName) + on + ";") +
            "CREATE TRIGGER " + std::string(kTriggerName) + " AFTER TRUNCATE" + on +
            " FOR EACH STATEMENT EXECUTE FUNCTION " + std::string(kNoJournalFunction) + "()");
  }

  compact_journal_pg(c);
}

}  // namespace

std::string pg_journal_row_key(std::string_view prefix, const TableColumns& t) {
  std::string out = "jsonb_build_array(";
  for (std::size_t i = 0; i < t.key.size(); ++i) {
    if (i) out += ", ";
    const TableColumn& col = t.columns[t.key[i]];
    out += pg_column_select_expr(prefix, col.name, col.type_name);
  }
  return out + ")";
}

ColumnKind pg_type_kind(std::string_view t) {
  if (t == "oid" || t == "int2" || t == "int4" || t == "int8" || t == "bool") return ColumnKind::Integer;
  if (t == "float4" || t == "float8" || t == "numeric") return ColumnKind::Real;
  if (t == "bytea") return ColumnKind::Blob;
  return ColumnKind::Text;
}

std::string pg_column_select_expr(std::string_view prefix, std::string_view column, std::string_view type_name) {
  const std::string r = std::string(prefix) + quote_sql_identifier(column);
  if (type_name == "int8" || type_name == "text" || type_name == "bytea" || type_name == "float8") return r;
  if (type_name == "bool") return "(" + r + ")::int::bigint";
  switch (pg_type_kind(type_name)) {
    case ColumnKind::Integer: return "(" + r + ")::bigint";
    case ColumnKind::Real: return "(" + r + ")::float8";
    default: return "(" + r + ")::text";
  }
}

std::map<std::string, TableColumns> pg_primary_key_columns(Connection& c, const std::vector<std::string>& tables) {
  // The names travel as one JSON array parameter, never spliced into the text.
  const std::string names = nlohmann::json(tables).dump();
  std::map<std::string, TableColumns> out;
  std::map<std::string, std::vector<std::pair<std::int32_t, std::size_t>>> positions;
  c.each(
      "SELECT c.relname::text, a.attname::text, t.typname::text,\n"
      "  COALESCE((SELECT k.n FROM pg_index i, unnest(i.indkey::int2[]) WITH ORDINALITY AS k(attnum, n)\n"
      "    WHERE i.indrelid = c.oid AND i.indisprimary AND k.attnum = a.attnum), 0)::int\n"
      "FROM pg_class c\n"
      "JOIN pg_attribute a ON a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped\n"
      "JOIN pg_type t ON t.oid = a.atttypid\n"
      "WHERE c.relkind = 'r' AND c.relnamespace = to_regnamespace(current_schema())\n"
      "  AND c.relname::text IN (SELECT jsonb_array_elements_text($1::text::jsonb))\n"
      "ORDER BY c.relname, a.attnum",
      {names}, [&](const Row& r) {
        std::string table = r.text(0);
        TableColumns& entry = out[table];
        std::string type = r.text(2);
        const ColumnKind kind = pg_type_kind(type);
        entry.columns.push_back(TableColumn{r.text(1), std::move(type), kind});
        if (const std::int32_t pos = r.i32(3); pos >= 1) positions[table].emplace_back(pos, entry.columns.size() - 1);
      });
  for (auto& [table, notes] : positions) {
    std::sort(notes.begin(), notes.end());
    for (const auto& [pos, index] : notes) out[table].key.push_back(index);
  }
  return out;
}

void compact_journal_pg(Connection& c) {
  Transaction tx(c);
  // The journal's write key: every revision handed out before is committed
  // and visible, so none lands below the new mark unseen.
  c.exists("SELECT pg_advisory_xact_lock($1)", {kJournalWriteLock});
  std::int64_t mark =
      c.optional("SELECT rev FROM sync_compacted WHERE id = 1", {}, [](const Row& r) { return r.i64(0); }).value_or(0);
  const std::int64_t head =
      c.one("SELECT COALESCE(MAX(rev), 0)::bigint FROM sync_changes", {}, [](const Row& r) { return r.i64(0); });
  // A mark above the head came with rows from another journal (a copy, a
  // move): it proves nothing here, so everything is looked at once.
  if (head < mark) mark = 0;
  if (head > mark) {
    // Each row written after the mark keeps its latest entry. Joined to that
    // one entry, not to every later one: a row that a busy day changed a
    // thousand times made the join a million pairs, and the start waited on
    // it with every till's commit behind its key.
    c.execute(
        "WITH latest AS (SELECT table_name, row_key, MAX(rev) AS last FROM sync_changes WHERE rev > $1 "
        "GROUP BY table_name, row_key) "
        "DELETE FROM sync_changes o USING latest l "
        "WHERE o.table_name = l.table_name AND o.row_key = l.row_key AND o.rev < l.last",
        {mark});
    c.execute("INSERT INTO sync_compacted (id, rev) VALUES (1, $1) ON CONFLICT (id) DO UPDATE SET rev = EXCLUDED.rev",
              {head});
  }
  tx.commit();
}

void sync_triggers_install_pg(Connection& c) {
  c.execute("SELECT pg_advisory_lock($1)", {kJournalInstallLock});  // a failure returns at once, nothing to unlock
  std::optional<std::string> work_error;
  try {
    install_pg_work(c);
  } catch (const Error& e) {
    work_error = e.what();
  }
  try {
    c.execute("SELECT pg_advisory_unlock($1)", {kJournalInstallLock});
  } catch (const Error&) {
    if (!work_error) throw;
  }
  if (work_error) fail(*work_error);
}

}  // namespace kr::db
