// The change journal on SQLite: three row triggers per journaled table.
#include <algorithm>
#include <optional>
#include <set>
#include <utility>

#include "db/sync/change_journal.h"
#include "db/util/sql_quote.h"

namespace kr::db {

namespace {

constexpr std::string_view kJournalSqlite =
    "CREATE TABLE IF NOT EXISTS sync_changes ("
    "rev INTEGER PRIMARY KEY AUTOINCREMENT, "
    "table_name TEXT NOT NULL, "
    "row_key TEXT NOT NULL, "
    "deleted INTEGER NOT NULL DEFAULT 0);"
    "CREATE INDEX IF NOT EXISTS idx_sync_changes_row ON sync_changes(table_name, row_key);"
    // The catalogue's catch-up reads one table's entries after a revision.
    "CREATE INDEX IF NOT EXISTS idx_sync_changes_table_rev ON sync_changes(table_name, rev);"
    "CREATE TABLE IF NOT EXISTS sync_compacted (id INTEGER PRIMARY KEY CHECK (id = 1), rev INTEGER NOT NULL);";

// json_array over the key columns of the row named by `row` (NEW or OLD).
std::string key_array(std::string_view row, const std::vector<std::string>& keys) {
  std::string out = "json_array(";
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i) out += ", ";
    out += row;
    out += keys[i] == "rowid" ? std::string(".rowid") : "." + quote_sql_identifier(keys[i]);
  }
  return out + ")";
}

// Each entry first removes the older entries of its row: a reader wants a
// row once, at its latest revision, and the (table, key) index then holds
// one entry per row. Left to pile up until the next start, the entries of
// rows changed again and again (the stock of every article a till sells)
// spread each commit's index writes over ever more pages: 500 stock updates
// a commit went from about 2 to 8 ms within a hundred such commits. The
// statement that starts the entry is the mark of this form.
constexpr std::string_view kDropsOlderEntries = "DELETE FROM sync_changes WHERE table_name = ";

std::string table_triggers(const std::string& table, const std::vector<std::string>& keys) {
  const std::string t = quote_sql_identifier(table);
  const std::string l = sql_quote_literal(table);
  const std::string newk = key_array("NEW", keys);
  const std::string oldk = key_array("OLD", keys);
  const std::string insert = "INSERT INTO sync_changes (table_name, row_key, deleted)";
  const auto drop_older = [&](const std::string& key) {
    return "  " + std::string(kDropsOlderEntries) + l + " AND row_key = " + key + ";\n";
  };
  std::string out;
  out += "CREATE TRIGGER " + sync_trigger_name(table, "ins") + " AFTER INSERT ON " + t + " BEGIN\n";
  out += drop_older(newk);
  out += "  " + insert + " VALUES (" + l + ", " + newk + ", 0);\nEND;\n";
  out += "CREATE TRIGGER " + sync_trigger_name(table, "upd") + " AFTER UPDATE ON " + t + " BEGIN\n";
  out += drop_older(oldk);
  out += "  " + insert + "\n  SELECT " + l + ", " + oldk + ", 1 WHERE " + oldk + " IS NOT " + newk + ";\n";
  out += "  DELETE FROM sync_changes WHERE table_name = " + l + " AND row_key = " + newk + " AND " + oldk +
         " IS NOT " + newk + ";\n";
  out += "  " + insert + " VALUES (" + l + ", " + newk + ", 0);\nEND;\n";
  out += "CREATE TRIGGER " + sync_trigger_name(table, "del") + " AFTER DELETE ON " + t + " BEGIN\n";
  out += drop_older(oldk);
  out += "  " + insert + " VALUES (" + l + ", " + oldk + ", 1);\nEND;\n";
  return out;
}

}  // namespace

std::string sync_trigger_name(std::string_view table, std::string_view suffix) {
  return quote_sql_identifier("kr_sync1_" + std::string(table) + "_" + std::string(suffix));
}

std::vector<std::string> sqlite_key_columns(Connection& c, std::string_view table) {
  std::vector<std::pair<std::int64_t, std::string>> pk;
  c.each("PRAGMA table_info(" + quote_sql_identifier(table) + ")", {}, [&](const Row& r) {
    const std::int64_t n = r.i64(5);
    if (n > 0) pk.emplace_back(n, r.text(1));
  });
  if (pk.empty()) return {"rowid"};
  std::sort(pk.begin(), pk.end());
  std::vector<std::string> out;
  for (auto& [n, name] : pk) out.push_back(std::move(name));
  return out;
}

void sync_triggers_install_sqlite(Connection& c) {
  // One transaction for the whole step: the tables, the triggers and the
  // compaction land together, and a start pays one commit rather than a
  // write lock taken and given back for each statement.
  std::optional<Transaction> tx;
  if (!c.in_transaction()) tx.emplace(c, TxMode::Immediate);
  c.batch(kJournalSqlite);
  journal_identity_install(c);
  std::vector<std::string> tables;
  c.each("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name", {},
         [&](const Row& r) {
           std::string name = r.text(0);
           if (is_journaled_table(name)) tables.push_back(std::move(name));
         });
  // A table with its three triggers in the current form is left as it is
  // without reading its key or parsing its script again: a normal start
  // creates nothing. A trigger of an older form is made again.
  std::set<std::string, std::less<>> current, present;
  std::string script;
  c.each("SELECT name, sql, tbl_name FROM sqlite_master WHERE type = 'trigger' AND name LIKE 'kr\\_sync1\\_%' ESCAPE "
         "'\\'",
         {}, [&](const Row& r) {
           std::string name = r.text(0);
           // A table that became private loses its triggers.
           if (!is_journaled_table(r.text_view(2))) {
             script += "DROP TRIGGER " + quote_sql_identifier(name) + ";\n";
             return;
           }
           if (!r.is_null(1) && r.text(1).find(kDropsOlderEntries) != std::string::npos) current.insert(name);
           present.insert(std::move(name));
         });
  const auto name_of = [](const std::string& table, std::string_view suffix) {
    return "kr_sync1_" + table + "_" + std::string(suffix);
  };
  // Keys first, so that a table whose key cannot be read stops the
  // installation before any trigger is created.
  for (const std::string& table : tables) {
    bool whole = true;
    for (const char* suffix : {"ins", "upd", "del"}) whole = whole && current.contains(name_of(table, suffix));
    if (whole) continue;
    std::string made = table_triggers(table, sqlite_key_columns(c, table));
    for (const char* suffix : {"ins", "upd", "del"})
      if (present.contains(name_of(table, suffix))) script += "DROP TRIGGER " + sync_trigger_name(table, suffix) + ";\n";
    script += made;
  }
  // One batch for every table that needs one.
  if (!script.empty()) c.batch(script);
  compact_journal_sqlite(c);
  if (tx) tx->commit();
}

void compact_journal_sqlite(Connection& c) {
  std::int64_t mark = c.optional("SELECT rev FROM sync_compacted WHERE id = 1", {}, [](const Row& r) {
                              return r.i64(0);
                            }).value_or(0);
  const std::int64_t head =
      c.one("SELECT COALESCE(MAX(rev), 0) FROM sync_changes", {}, [](const Row& r) { return r.i64(0); });
  // A mark above the head came with rows from another journal (a copy, a
  // move): it proves nothing here, so everything is looked at once.
  if (head < mark) mark = 0;
  if (head == mark) return;
  // The deletions and the mark are one commit: one write of the pages the
  // deletions touched, and never a mark without its deletions.
  std::optional<Transaction> tx;
  if (!c.in_transaction()) tx.emplace(c, TxMode::Immediate);
  // Only the entries after the mark can make older ones stale: each is
  // joined to the older entries of its key through the key's index.
  c.execute(
      "DELETE FROM sync_changes WHERE rev IN (SELECT o.rev FROM sync_changes n JOIN sync_changes o "
      "ON o.table_name = n.table_name AND o.row_key = n.row_key AND o.rev < n.rev WHERE n.rev > ?1)",
      {mark});
  c.execute("INSERT INTO sync_compacted (id, rev) VALUES (1, ?1) ON CONFLICT (id) DO UPDATE SET rev = excluded.rev",
            {head});
  if (tx) tx->commit();
}

}  // namespace kr::db
