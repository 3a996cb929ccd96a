#include "db/sync/snapshot.h"

#include <algorithm>
#include <string>
#include <vector>

#include "db/open/connect_postgres.h"
#include "db/open/open_database.h"
#include "db/sync/change_journal.h"
#include "db/sync/feed_privacy.h"
#include "db/sync/journal_reads.h"
#include "db/sync/sqlite_reader.h"
#include "db/util/sql_quote.h"

namespace kr::db {

namespace {

bool has_table(Connection& c, std::string_view name) {
  return c.exists("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1", {std::string(name)});
}

std::vector<std::string> column_names(Connection& c, std::string_view table) {
  return c.list("PRAGMA table_info(" + quote_sql_identifier(table) + ")", {}, [](const Row& r) { return r.text(1); });
}

std::int64_t build_sqlite(DbState& db, const std::filesystem::path& target, std::string* journal) {
  std::string path = target.string();
  // The copy lives for one request: written without waiting for the disk.
  bool copied = with_sqlite_reader(db, [&](SqliteConnection& c) {
    c.batch("PRAGMA synchronous = OFF");
    c.batch("VACUUM INTO " + sql_quote_literal(path));
  });
  if (!copied) {
    // A handle without a file of its own: copy under its lock.
    db.run([&](Connection& c) {
      if (!c.is_sqlite()) fail(std::string(kNoJournal));
      c.batch("VACUUM INTO " + sql_quote_literal(path));
    });
  }
  auto snap = SqliteConnection::open(target, /*wal=*/false);
  // The copy's own journal gives the revision it reflects exactly: a change
  // committed while it was made is either in it or after it.
  const std::int64_t rev =
      snap->one("SELECT COALESCE(max(rev), 0) FROM sync_changes", {}, [](const Row& r) { return r.i64(0); });
  if (journal) *journal = sync_journal_identity(*snap);
  snapshot_strip_private(*snap);
  return rev;
}

constexpr std::size_t kRowsPerFetch = 5000;

// Merge tables keep the markers the new file's own schema step wrote.
bool merge_table(std::string_view t) { return t == "schema_migrations" || t == "profile_migrations"; }

void push_pg_value(std::vector<Value>& out, const Row& r, int i, ColumnKind kind) {
  if (r.is_null(i)) {
    out.emplace_back();
    return;
  }
  switch (kind) {
    case ColumnKind::Integer: out.emplace_back(r.i64(i)); break;
    case ColumnKind::Real: out.emplace_back(r.real(i)); break;
    case ColumnKind::Blob: out.emplace_back(r.blob(i)); break;
    default: out.emplace_back(r.text(i)); break;
  }
}

std::int64_t build_pg(const std::string& url, const std::filesystem::path& target, std::string* journal) {
  auto pg = connect_postgres(url);
  pg->batch("START TRANSACTION ISOLATION LEVEL REPEATABLE READ, READ ONLY");
  sync_journal_exists_pg(*pg);
  const std::int64_t rev = pg_current_rev(*pg);
  if (journal) *journal = sync_journal_identity(*pg);
  std::vector<std::string> tables;
  pg->each("SELECT tablename::text FROM pg_tables WHERE schemaname = current_schema() ORDER BY tablename", {},
           [&](const Row& r) {
             std::string t = r.text(0);
             // What the strip would empty anyway is not copied at all.
             if (!snapshot_table_emptied(t)) tables.push_back(std::move(t));
           });
  const auto catalogue = pg_primary_key_columns(*pg, tables);

  auto opened = open_database(DatabaseTarget(SqliteTarget{target}));
  auto* snap = dynamic_cast<SqliteConnection*>(opened.get());
  if (!snap) fail("snapshot: not a SQLite file");
  // Before the first shop row arrives: deleted content is overwritten and the
  // rollback journal stays in memory, so no secret lingers beside the file.
  snap->batch("PRAGMA journal_mode = DELETE");
  snap->batch("PRAGMA secure_delete = ON; PRAGMA journal_mode = MEMORY; PRAGMA foreign_keys = OFF");
  snap->batch("BEGIN DEFERRED");
  try {
    // No trigger fires while the rows are copied.
    std::vector<std::pair<std::string, std::string>> triggers;
    snap->each("SELECT name, sql FROM sqlite_master WHERE type = 'trigger' AND sql IS NOT NULL", {},
               [&](const Row& r) { triggers.emplace_back(r.text(0), r.text(1)); });
    for (const auto& [name, sql] : triggers) snap->batch("DROP TRIGGER IF EXISTS " + quote_sql_identifier(name));

    for (const std::string& table : tables) {
      auto entry = catalogue.find(table);
      if (entry == catalogue.end() || !has_table(*snap, table)) continue;
      const auto sqlite_cols = column_names(*snap, table);
      std::vector<const TableColumn*> cols;
      for (const auto& col : entry->second.columns) {
        if (std::find(sqlite_cols.begin(), sqlite_cols.end(), col.name) != sqlite_cols.end()) cols.push_back(&col);
      }
      if (cols.empty()) continue;
      const bool merge = merge_table(table);
      if (!merge) snap->execute("DELETE FROM " + quote_sql_identifier(table));
      std::string names, marks, exprs;
      for (std::size_t i = 0; i < cols.size(); ++i) {
        if (i) names += ", ", marks += ", ", exprs += ", ";
        names += quote_sql_identifier(cols[i]->name);
        marks += "?" + std::to_string(i + 1);
        exprs += pg_column_select_expr("", cols[i]->name, cols[i]->type_name);
      }
      const std::string insert = std::string("INSERT OR ") + (merge ? "IGNORE" : "REPLACE") + " INTO " +
                                 quote_sql_identifier(table) + " (" + names + ") VALUES (" + marks + ")";
      std::vector<Value> values;
      try {
        // The client holds a whole result at once: a cursor hands the rows
        // over a slice at a time, so a table of years is never held whole.
        pg->batch("DECLARE kr_snapshot_rows NO SCROLL CURSOR FOR SELECT " + exprs + " FROM " +
                  quote_sql_identifier(table));
        for (bool more = true; more;) {
          std::size_t got = 0;
          pg->query("FETCH FORWARD " + std::to_string(kRowsPerFetch) + " FROM kr_snapshot_rows", {},
                    [&](const Row& r) {
                      ++got;
                      values.clear();
                      for (std::size_t i = 0; i < cols.size(); ++i)
                        push_pg_value(values, r, static_cast<int>(i), cols[i]->kind);
                      try {
                        snap->execute(insert, values);
                      } catch (const Error& e) {
                        fail(table + ": " + e.what());
                      }
                      return true;
                    });
          more = got == kRowsPerFetch;
        }
        pg->batch("CLOSE kr_snapshot_rows");
      } catch (const Error& e) {
        const std::string text = e.what();
        if (text.starts_with(table + ": ")) throw;
        fail(table + ": " + text);
      }
    }
    for (const auto& [name, sql] : triggers) snap->batch(sql);
    snap->batch("COMMIT");
  } catch (...) {
    snap->rollback();
    throw;
  }
  pg->batch("COMMIT");
  snapshot_strip_private(*snap);
  snap->batch("PRAGMA journal_mode = DELETE");
  return rev;
}

}  // namespace

std::int64_t sync_snapshot_build(DbState& db, const std::filesystem::path& target, std::string* journal) {
  if (const std::string* url = configured_pg_url(db); url && db.dialect() == Dialect::Postgres)
    return build_pg(*url, target, journal);
  return build_sqlite(db, target, journal);
}

}  // namespace kr::db
