#include "db/sync/snapshot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "db/open/open_database.h"
#include "db/read/reader.h"
#include "db/sync/change_journal.h"
#include "db/sync/feed_privacy.h"
#include "db/sync/journal_reads.h"
#include "db/sync/snapshot_rows.h"
#include "db/sync/sqlite_reader.h"
#include "db/util/ids.h"
#include "db/util/sql_quote.h"

namespace kr::db {

namespace {

std::vector<std::string> column_names(Connection& c, std::string_view table) {
  return c.list("PRAGMA table_info(" + quote_sql_identifier(table) + ")", {}, [](const Row& r) { return r.text(1); });
}

// The statement that makes `sql` (an object of the main schema) in the
// attached copy, or nothing for a form this copy does not know.
std::optional<std::string> in_copy(const std::string& sql) {
  for (std::string_view head : {"CREATE TABLE ", "CREATE UNIQUE INDEX ", "CREATE INDEX ", "CREATE TRIGGER ", "CREATE VIEW "}) {
    if (sql.starts_with(head)) return std::string(head) + "kr_snapshot." + sql.substr(head.size());
  }
  return std::nullopt;
}

// A number the shop's file gives by pragma.
std::int64_t main_pragma(Connection& c, const char* name) {
  return c.one(std::string("PRAGMA main.") + name, {}, [](const Row& r) { return r.i64(0); });
}

struct SchemaObject {
  std::string type, name, sql;
};

// Whether the tables a snapshot empties take a small part of the file (at
// most an eighth, at a generous 256 bytes a row). VACUUM INTO then copies the
// whole file faster than rows go into a copy that leaves them out: it appends
// each index's keys at the end of the index, where an INSERT … SELECT seeks
// the place of each key, so a catalogue with codes and names to index costs
// half as much again. That is a shop whose journal was compacted or came
// after its catalogue; a shop with its history holds as many journal entries
// and events as sales. Each table's rowid span counts its rows from above,
// by two seeks: a table with rows deleted in its middle only counts for
// more. An emptied table without rowids cannot be counted so and keeps the
// row copy.
bool emptied_are_few(Connection& c, const std::vector<SchemaObject>& objects) {
  std::string emptied;
  for (const SchemaObject& o : objects) {
    if (o.type != "table" || !snapshot_table_emptied(o.name)) continue;
    std::string upper = o.sql;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char ch) { return std::toupper(ch); });
    if (upper.find("WITHOUT ROWID") != std::string::npos) return false;
    const std::string t = "main." + quote_sql_identifier(o.name);
    emptied += (emptied.empty() ? "" : " + ") +
               ("COALESCE((SELECT max(rowid) FROM " + t + ") - (SELECT min(rowid) FROM " + t + ") + 1, 0)");
  }
  if (emptied.empty()) return true;
  const std::int64_t file_bytes = main_pragma(c, "page_count") * main_pragma(c, "page_size");
  return c.one("SELECT (" + emptied + ") * 256 * 8 <= ?1", {file_bytes}, [](const Row& r) { return r.i64(0) != 0; });
}

// The shop's file copied as VACUUM INTO copies it (the schema's own text,
// each table's pages taken whole in key order, no free page), less the rows
// of the tables the strip empties: a shop of years holds as many journal
// entries and events as sales, which would otherwise be copied only to be
// overwritten with zeros and sent as empty pages. The rest of the privacy
// strip is done in the same transaction, so the file is private once written.
// One read transaction sees one state of the shop. False, with nothing
// written, when the schema holds a form this copy does not know, or when the
// tables it leaves out are few beside the rest: the caller then copies the
// file whole and strips the copy.
bool copy_without_emptied(SqliteConnection& c, const std::filesystem::path& target, std::int64_t& rev,
                          std::string* journal) {
  using Object = SchemaObject;
  std::vector<Object> objects;
  bool known = true;
  c.each("SELECT type, name, sql FROM main.sqlite_master WHERE sql IS NOT NULL AND name NOT LIKE 'sqlite_%' "
         "ORDER BY rowid",
         {}, [&](const Row& r) {
           Object o{r.text(0), r.text(1), r.text(2)};
           if (!in_copy(o.sql)) known = false;
           // The journal's triggers would only be dropped again by the strip.
           if (o.type == "trigger" && o.name.starts_with("kr_sync1_")) return;
           objects.push_back(std::move(o));
         });
  if (!known || emptied_are_few(c, objects)) return false;
  const std::int64_t page_size = main_pragma(c, "page_size"), auto_vacuum = main_pragma(c, "auto_vacuum");
  const bool keys = main_pragma(c, "foreign_keys") != 0;

  // Private from its first byte: the file is made before SQLite opens it.
  if (const int fd = ::open(target.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600); fd >= 0) {
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0777) != 0600) ::fchmod(fd, 0600);
    ::close(fd);
  }
  c.execute("ATTACH ?1 AS kr_snapshot", {target.string()});
  // Rows keep their pages whole only into tables without triggers or keys to
  // check, so both come after the rows.
  if (keys) c.batch("PRAGMA foreign_keys = OFF");
  const auto detach = [&] {
    try {
      if (c.in_transaction()) c.rollback();
      c.batch("PRAGMA writable_schema = OFF");
      c.batch("DETACH kr_snapshot");
      if (keys) c.batch("PRAGMA foreign_keys = ON");
    } catch (const Error&) {
    }
  };
  try {
    // The copy lives for one request: written without waiting for the disk.
    // Secrets the strip removes are overwritten where they lay.
    c.batch("PRAGMA kr_snapshot.page_size = " + std::to_string(page_size) +
            "; PRAGMA kr_snapshot.auto_vacuum = " + std::to_string(auto_vacuum) +
            "; PRAGMA kr_snapshot.journal_mode = MEMORY; PRAGMA kr_snapshot.synchronous = OFF"
            "; PRAGMA kr_snapshot.secure_delete = ON");
    c.batch("BEGIN");
    rev = c.one("SELECT COALESCE(max(rev), 0) FROM main.sync_changes", {}, [](const Row& r) { return r.i64(0); });
    if (journal) *journal = sync_journal_identity(c);
    for (const char* type : {"table", "index"})
      for (const Object& o : objects)
        if (o.type == type) c.batch(*in_copy(o.sql));
    for (const Object& o : objects) {
      if (o.type != "table" || snapshot_table_emptied(o.name)) continue;
      const std::string t = quote_sql_identifier(o.name);
      c.batch("INSERT INTO kr_snapshot." + t + " SELECT * FROM main." + t);
    }
    if (c.exists("SELECT 1 FROM main.sqlite_master WHERE name = 'sqlite_sequence'") &&
        c.exists("SELECT 1 FROM kr_snapshot.sqlite_master WHERE name = 'sqlite_sequence'"))
      c.batch("DELETE FROM kr_snapshot.sqlite_sequence; "
              "INSERT INTO kr_snapshot.sqlite_sequence SELECT * FROM main.sqlite_sequence");
    // The private rows go before any trigger exists (a paid pay line or a
    // posted day refuses deletes by trigger), so the strip has none to set
    // aside and make again.
    snapshot_strip_private_rows(c, "kr_snapshot");
    // The views, then the triggers (the order in the schema that such a strip
    // leaves), are entered in the copy's schema as VACUUM enters them: their
    // text as it stands, which is the text their making in the copy would
    // store, without parsing hundreds of triggers nothing runs here. The
    // file's next connection reads them as any schema.
    c.batch("PRAGMA writable_schema = ON");
    for (const char* type : {"view", "trigger"})
      c.execute("INSERT INTO kr_snapshot.sqlite_master (type, name, tbl_name, rootpage, sql) "
                "SELECT type, name, tbl_name, 0, sql FROM main.sqlite_master WHERE type = ?1 AND sql IS NOT NULL "
                "AND name NOT LIKE 'sqlite_%' AND NOT (type = 'trigger' AND name GLOB 'kr_sync1_*') ORDER BY rowid",
                {std::string(type)});
    c.batch("PRAGMA writable_schema = OFF");
    c.batch("COMMIT");
  } catch (...) {
    detach();
    throw;
  }
  detach();
  return true;
}

std::int64_t build_sqlite(DbState& db, const std::filesystem::path& target, std::string* journal) {
  std::string path = target.string();
  std::optional<std::int64_t> copied_rev;
  bool copied = with_sqlite_reader(db, [&](SqliteConnection& c) {
    std::int64_t rev = 0;
    if (copy_without_emptied(c, target, rev, journal)) {
      copied_rev = rev;
      return;
    }
    // The copy lives for one request: written without waiting for the disk.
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
  // The copy above left out what the strip removes.
  if (copied_rev) return *copied_rev;
  auto snap = SqliteConnection::open(target, /*wal=*/false);
  // The copy's own journal gives the revision it reflects exactly: a change
  // committed while it was made is either in it or after it.
  const std::int64_t rev =
      snap->one("SELECT COALESCE(max(rev), 0) FROM sync_changes", {}, [](const Row& r) { return r.i64(0); });
  if (journal) *journal = sync_journal_identity(*snap);
  snapshot_strip_private(*snap);
  return rev;
}

// A type whose binary form the copy's reader takes as it is: a flag (one
// byte), an integer (four) or a bigint (eight), a double, a text, a bytea.
// Any other is cast in the copy's query, as the change feed casts it (other
// numbers to a bigint or a double, the rest to text).
bool read_as_sent(std::string_view type) {
  for (std::string_view t : {"int8", "int4", "bool", "float8", "text", "bytea"})
    if (type == t) return true;
  return false;
}

// Merge tables keep the markers the new file's own schema step wrote.
bool merge_table(std::string_view t) { return t == "schema_migrations" || t == "profile_migrations"; }

namespace fs = std::filesystem;

// The program's schema on a new SQLite file, made once per process: the
// schema step is the same for every copy and costs more than the rows of a
// small shop. Nothing in it is drawn at random (the file's merge identity
// is only made when a merge asks for it), so every copy may start from it.
const std::string& empty_shop_file(const fs::path& folder) {
  static std::mutex m;
  static std::string bytes;
  std::lock_guard lock(m);
  if (!bytes.empty()) return bytes;
  const fs::path made = folder / ("shop-empty-" + unique_id_suffix() + ".sqlite");
  struct Remove {
    fs::path p;
    ~Remove() {
      std::error_code ec;
      for (const char* suffix : {"", "-journal", "-wal", "-shm"}) fs::remove(fs::path(p.native() + suffix), ec);
    }
  } remove{made};
  {
    auto opened = open_database(DatabaseTarget(SqliteTarget{made}));
    auto* c = dynamic_cast<SqliteConnection*>(opened.get());
    if (!c) fail("snapshot: not a SQLite file");
    c->batch("PRAGMA journal_mode = DELETE");
  }
  std::ifstream in(made, std::ios::binary);
  std::string read((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) fail("snapshot: the empty shop file cannot be read");
  bytes = std::move(read);
  return bytes;
}

void write_whole(const fs::path& target, const std::string& bytes) {
  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) fail(std::error_code(errno, std::generic_category()).message());
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int e = errno;
      ::close(fd);
      fail(std::error_code(e, std::generic_category()).message());
    }
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

// The copy of the shop's rows seen by `pg`'s transaction into `target`.
std::int64_t fill_from_pg(PgConnection& pg, const fs::path& target, std::string* journal) {
  sync_journal_exists_pg(pg);
  const std::int64_t rev = pg_current_rev(pg);
  if (journal) *journal = sync_journal_identity(pg);
  // The tables in name order with their columns in column order, in one
  // read. A table whose file is empty holds no row this transaction can see:
  // it is not read at all (most of a shop's tables are empty, and each read
  // is a round trip to the server).
  // The size of each table's file is asked once per table, not once for each
  // of its columns.
  std::vector<std::string> tables;
  std::map<std::string, TableColumns> catalogue;
  std::set<std::string> filled, large;
  pg.each(
      "WITH c AS MATERIALIZED (SELECT oid, relname, pg_relation_size(oid) AS size FROM pg_class\n"
      "  WHERE relkind IN ('r', 'p') AND relnamespace = to_regnamespace(current_schema()))\n"
      "SELECT c.relname::text, c.size, a.attname::text, t.typname::text\n"
      "FROM c\n"
      "JOIN pg_attribute a ON a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped\n"
      "JOIN pg_type t ON t.oid = a.atttypid\n"
      "ORDER BY c.relname, a.attnum",
      {}, [&](const Row& r) {
        std::string t = r.text(0);
        // What the strip would empty anyway is not copied at all.
        if (snapshot_table_emptied(t)) return;
        if (tables.empty() || tables.back() != t) {
          tables.push_back(t);
          const std::int64_t size = r.i64(1);
          if (size > 0) filled.insert(t);
          if (size >= kSnapshotIndexAfterBytes) large.insert(t);
        }
        std::string type = r.text(3);
        const ColumnKind kind = pg_type_kind(type);
        catalogue[t].columns.push_back(TableColumn{r.text(2), std::move(type), kind});
      });

  write_whole(target, empty_shop_file(target.parent_path().empty() ? fs::path(".") : target.parent_path()));
  auto snap = SqliteConnection::open(target, /*wal=*/false);
  // Before the first shop row arrives: deleted content is overwritten and the
  // rollback journal stays in memory, so no secret lingers beside the file.
  // The copy lives for one request: nothing waits for the disk. The indexes
  // are sorted on this thread alone: SQLite's helper threads for the sort
  // double its processor time and gain nothing once the machine is busy.
  // The copy's cache (and with it what an index's sort holds in memory
  // before it spills to a file) is 8 MB: two copies made at once for phones
  // stay well under 100 MB.
  snap->batch("PRAGMA journal_mode = DELETE");
  snap->batch(
      "PRAGMA secure_delete = ON; PRAGMA journal_mode = MEMORY; PRAGMA synchronous = OFF; "
      "PRAGMA cache_size = -8192; PRAGMA foreign_keys = OFF");
  std::set<std::string> sqlite_tables;
  snap->each("SELECT name FROM sqlite_master WHERE type = 'table'", {},
             [&](const Row& r) { sqlite_tables.insert(r.text(0)); });
  snap->batch("BEGIN DEFERRED");
  try {
    // No trigger fires while the rows go, and the plain indexes of a large
    // table are built once at the end instead of row by row; the unique ones
    // stay, as INSERT OR REPLACE/IGNORE reads them. Only the tables that take
    // or lose rows are touched: the schema's other hundreds of triggers and
    // indexes are left as they are instead of being dropped and made again.
    std::set<std::string> touched = filled;
    for (const std::string& t : sqlite_tables)
      if (snap->exists("SELECT 1 FROM " + quote_sql_identifier(t) + " LIMIT 1")) touched.insert(t);
    auto on_touched = [&](const char* type, const std::set<std::string>& of) {
      std::vector<std::pair<std::string, std::string>> out;
      std::string sql = std::string("SELECT m.name, m.sql, m.tbl_name FROM sqlite_master m WHERE m.type = '") + type +
                        "' AND m.sql IS NOT NULL";
      if (std::string_view(type) == "index")
        sql += " AND NOT EXISTS (SELECT 1 FROM pragma_index_list(m.tbl_name) l WHERE l.name = m.name AND l.\"unique\")";
      snap->each(sql, {}, [&](const Row& r) {
        if (of.contains(r.text(2))) out.emplace_back(r.text(0), r.text(1));
      });
      return out;
    };
    const auto triggers = on_touched("trigger", touched);
    for (const auto& [name, sql] : triggers) snap->batch("DROP TRIGGER IF EXISTS " + quote_sql_identifier(name));
    const auto indexes = on_touched("index", large);
    for (const auto& [name, sql] : indexes) snap->batch("DROP INDEX IF EXISTS " + quote_sql_identifier(name));

    std::vector<TableRowsCopy> copies;
    for (const std::string& table : tables) {
      auto entry = catalogue.find(table);
      if (entry == catalogue.end() || !sqlite_tables.contains(table)) continue;
      const auto sqlite_cols = column_names(*snap, table);
      std::vector<const TableColumn*> cols;
      for (const auto& col : entry->second.columns) {
        if (std::find(sqlite_cols.begin(), sqlite_cols.end(), col.name) != sqlite_cols.end()) cols.push_back(&col);
      }
      if (cols.empty()) continue;
      const bool merge = merge_table(table);
      if (!merge) snap->execute("DELETE FROM " + quote_sql_identifier(table));
      if (!filled.contains(table)) continue;
      TableRowsCopy copy{table, {}, {}, {}, {}};
      std::string names, exprs;
      bool bare = true;
      for (std::size_t i = 0; i < cols.size(); ++i) {
        if (i) names += ", ", exprs += ", ";
        names += quote_sql_identifier(cols[i]->name);
        exprs += pg_column_select_expr("", cols[i]->name, cols[i]->type_name);
        bare = bare && read_as_sent(cols[i]->type_name);
        copy.kinds.push_back(cols[i]->kind);
      }
      // A table whose columns all travel as they are is read straight from
      // the table, which spares the server a query's projection per row.
      copy.copy_sql = bare ? "COPY " + quote_sql_identifier(table) + " (" + names + ") TO STDOUT (FORMAT binary)"
                           : "COPY (SELECT " + exprs + " FROM " + quote_sql_identifier(table) + ") TO STDOUT (FORMAT binary)";
      // The table was emptied, so a row conflicts only with one copied
      // before it (under SQLite's own constraints, which may be stricter than
      // the server's): the later one replaces it. A merge table keeps the
      // markers of the new file's schema step.
      const std::string into = " INTO " + quote_sql_identifier(table) + " (" + names + ")";
      copy.insert_into = (merge ? "INSERT OR IGNORE" : "INSERT") + into;
      if (!merge) copy.fallback_into = "INSERT OR REPLACE" + into;
      copies.push_back(std::move(copy));
    }
    copy_rows_into(pg, *snap, copies);
    // The private rows go before the triggers come back (a paid pay line or
    // a posted day refuses deletes by trigger) and before the indexes are
    // sorted. Every table that holds rows has its triggers set aside, and an
    // empty one gives the strip nothing to change.
    snapshot_strip_private_rows(*snap, "main");
    for (const auto& [name, sql] : indexes) snap->batch(sql);
    for (const auto& [name, sql] : triggers) snap->batch(sql);
    snap->batch("COMMIT");
  } catch (...) {
    snap->rollback();
    throw;
  }
  snap->batch("PRAGMA journal_mode = DELETE");
  return rev;
}

std::int64_t build_pg(const std::string& url, const fs::path& target, std::string* journal) {
  std::int64_t rev = 0;
  with_pg_reader_session(url, [&](PgConnection& pg) { rev = fill_from_pg(pg, target, journal); });
  return rev;
}

}  // namespace

std::int64_t sync_snapshot_build(DbState& db, const std::filesystem::path& target, std::string* journal) {
  if (const std::string* url = configured_pg_url(db); url && db.dialect() == Dialect::Postgres)
    return build_pg(*url, target, journal);
  return build_sqlite(db, target, journal);
}

}  // namespace kr::db
