/*
 * Copies SQLite databases with SQLite's online backup API and checks database files.
 * online_backup_copy does the page copying between two open connections; the functions around it
 * choose the target file and switch the copy out of WAL mode, and copy_sqlite_with_check also
 * verifies it before it gets its final name. The two snapshot functions copy inside db.run, so the
 * live connection is in use until the copy ends. Files are inspected through read-only
 * connections, from a bare quick_check up to the full summary that the drill check reuses.
 */
#include "db/backup/sqlite_copy.h"

#include <sqlite3.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "db/frame/sqlite_connection.h"
#include "db/manage/sqlite_integrity_check.h"
#include "db/open/schema_queries.h"

namespace kr::db::backup {
namespace {

namespace fs = std::filesystem;

// The backup API needs the raw handle, which still belongs to the connection: it must not be
// closed here or used after the connection is gone.
sqlite3* handle_of(Connection& c) {
  auto* s = dynamic_cast<SqliteConnection*>(&c);
  if (!s) fail("In-app backup is available for SQLite. Use pg_dump for the active PostgreSQL database.");
  return s->handle();
}

void fs_check(const std::error_code& ec, const fs::path& p) {
  if (ec) fail(ec.message() + ": " + p.string());
}

// The temporary file sits in the target's own folder, so the final rename stays on one filesystem.
// replace_extension adds the dot itself and += does not, hence the two spellings: "shop.db" and
// "shop" both give "shop.sqlite.tmp".
fs::path temp_path_of(const fs::path& target) {
  fs::path tmp = target;
  if (target.has_extension()) return tmp.replace_extension("sqlite.tmp");
  tmp += ".sqlite.tmp";
  return tmp;
}

// A URI that opens `path` read-only; the characters a URI gives meaning to
// are escaped.
std::string read_only_uri(const fs::path& path) {
  std::string out = "file:";
  for (char ch : fs::absolute(path).string()) {
    // Left raw, '?' would start the parameters, '#' a fragment and '%' an escape. '#' is 0x23, so
    // its two halves, 2 and 3, give "%23".
    if (ch == '%' || ch == '?' || ch == '#') {
      static constexpr char d[] = "0123456789ABCDEF";
      out += '%';
      out += d[(static_cast<unsigned char>(ch) >> 4) & 15];
      out += d[static_cast<unsigned char>(ch) & 15];
    } else {
      out += ch;
    }
  }
  // With mode=ro SQLite refuses a missing file instead of creating an empty one.
  return out + "?mode=ro";
}

std::int64_t single_int(Connection& c, std::string_view sql, std::initializer_list<Value> params = {}) {
  return c.one(sql, params, [](const Row& r) { return r.i64(0); });
}

}  // namespace

std::string database_summary_json(const DatabaseSummary& s) {
  // The ordered type keeps the keys in the order written here; the plain JSON type would sort them
  // by name.
  nlohmann::ordered_json j;
  j["fileSizeBytes"] = s.fileSizeBytes;
  j["tableCount"] = s.tableCount;
  j["migrationCount"] = s.migrationCount;
  j["productCount"] = s.productCount;
  j["contactCount"] = s.contactCount;
  j["saleCount"] = s.saleCount;
  j["purchaseCount"] = s.purchaseCount;
  j["userCount"] = s.userCount;
  j["fiscalDocumentCount"] = s.fiscalDocumentCount;
  return j.dump();
}

// A negative `pages_per_step` copies all remaining pages in one step. With a positive one the
// source is released between steps, and a write to it from another connection makes SQLite start
// the copy over.
void online_backup_copy(Connection& source, Connection& dest, int pages_per_step) {
  sqlite3* from = handle_of(source);
  sqlite3* to = handle_of(dest);
  sqlite3_backup* b = sqlite3_backup_init(to, "main", from, "main");
  // SQLite records a failed init on the destination handle, so the message is read from there.
  if (!b) fail(sqlite3_errmsg(to));
  int rc = SQLITE_OK;
  for (;;) {
    rc = sqlite3_backup_step(b, pages_per_step);
    if (rc == SQLITE_DONE) break;
    if (rc == SQLITE_OK) continue;
    // Only a busy or locked side is worth waiting for; the pause never runs
    // while pages are flowing.
    if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    break;
  }
  // Finish releases the backup object and rolls back an incomplete write to the destination, so it
  // runs before the last step's result is judged.
  sqlite3_backup_finish(b);
  if (rc != SQLITE_DONE) fail(sqlite3_errstr(rc));
}

void copy_sqlite_with_check(Connection& source, const fs::path& target) {
  // Called for its type check alone: a connection that is not SQLite fails before any folder or
  // file is made.
  handle_of(source);
  std::error_code ec;
  if (target.has_parent_path()) {
    fs::create_directories(target.parent_path(), ec);
    fs_check(ec, target.parent_path());
  }
  const fs::path tmp = temp_path_of(target);
  // symlink_status looks at the name itself, so a leftover link whose target is gone is found and
  // removed as well.
  if (fs::exists(fs::symlink_status(tmp))) {
    fs::remove(tmp, ec);
    fs_check(ec, tmp);
  }
  std::string check;
  {
    // The copy is closed at the end of this block, before the file is renamed or removed; Windows
    // can refuse either on an open file.
    auto copy = SqliteConnection::open(tmp, false);
    online_backup_copy(source, *copy);
    // The copy carries the live file's WAL flag; a copy that is one file on
    // its own can be opened read-only anywhere without leaving companions.
    copy->batch("PRAGMA journal_mode = DELETE");
    check = copy->one("PRAGMA quick_check", {}, [](const Row& r) { return r.text(0); });
  }
  if (check != "ok") {
    fs::remove(tmp, ec);
    fail("SQLite verification failed: " + check);
  }
  // Only a copy that passed the check gets here, so until now a file already at `target` has kept
  // its content.
  fs::rename(tmp, target, ec);
  fs_check(ec, target);
}

// Writes straight under the target's name and checks nothing, so the file is not a finished copy
// until this returns.
void snapshot_sqlite_unchecked(DbState& db, const fs::path& target) {
  std::error_code ec;
  fs::remove(target, ec);
  db.run([&](Connection& c) {
    auto copy = SqliteConnection::open(target, false);
    // A work file, read back and removed within the run: flushing it to disk
    // would write the whole database once more for nothing (the archive made
    // from it is flushed), and would hold the lock while the disk is slow.
    copy->batch("PRAGMA synchronous = OFF");
    online_backup_copy(c, *copy);
    copy->batch("PRAGMA journal_mode = DELETE");
  });
}

// Looks at the file's structure only: a well-formed database without a single shop table passes.
void sqlite_quick_check(const fs::path& file) {
  auto c = open_sqlite_read_only(file);
  const std::string check = c->one("PRAGMA quick_check", {}, [](const Row& r) { return r.text(0); });
  if (check != "ok") fail("SQLite verification failed: " + check);
}

void refuse_the_active_database(const DbState& db, const fs::path& target) {
  const auto* live = std::get_if<SqliteTarget>(&db.config().target);
  if (!live || live->path.empty()) return;
  std::error_code e1, e2;
  // weakly_canonical resolves links and ".." in the part of the path that exists, so a target not
  // yet created can be compared too.
  const fs::path dest = fs::weakly_canonical(target, e1);
  const fs::path file = fs::weakly_canonical(live->path, e2);
  if (e1 || e2) return;
  // The companion files count as the live database: with "/data/kr.sqlite" active,
  // "/data/kr.sqlite-wal" is refused as well.
  for (const char* suffix : {"", "-wal", "-shm", "-journal"})
    if (dest == fs::path(file.native() + suffix)) fail("Choisissez un fichier différent de la base de données active");
}

void snapshot_sqlite_database(DbState& db, const fs::path& target) {
  // Must come before the copy, which ends by renaming a file over `target`.
  refuse_the_active_database(db, target);
  db.run([&](Connection& c) { copy_sqlite_with_check(c, target); });
}

std::unique_ptr<Connection> open_sqlite_read_only(const fs::path& path) {
  return SqliteConnection::open(read_only_uri(path), false);
}

DatabaseSummary sqlite_file_summary(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) fail("The selected backup file does not exist");
  std::unique_ptr<Connection> c;
  try {
    c = open_sqlite_read_only(path);
  } catch (const Error& e) {
    fail(std::string("Could not open backup: ") + e.what());
  }
  sqlite_integrity_check(*c);
  // The first missing table is the one named in the failure. Purchase receipts, users and fiscal
  // documents are counted below but not required here.
  for (const char* table : {"products", "sales", "contacts", "app_settings", "schema_migrations"}) {
    if (!single_int(*c, "SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE type='table' AND name=?1)", {table}))
      fail(std::string("The selected file is not a complete Kavrelo database (") + table + " is missing)");
  }
  DatabaseSummary s;
  s.fileSizeBytes = fs::file_size(path, ec);
  fs_check(ec, path);
  // Names starting with "sqlite_" are SQLite's own tables, such as sqlite_sequence, and stay out
  // of the count.
  s.tableCount = single_int(*c, "SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%'");
  s.migrationCount = sqlite_table_row_count(*c, "schema_migrations");
  s.productCount = sqlite_table_row_count(*c, "products");
  s.contactCount = sqlite_table_row_count(*c, "contacts");
  s.saleCount = sqlite_table_row_count(*c, "sales");
  s.purchaseCount = sqlite_table_row_count(*c, "purchase_receipts");
  s.userCount = sqlite_table_row_count(*c, "users");
  s.fiscalDocumentCount = sqlite_table_row_count(*c, "fiscal_documents");
  return s;
}

// Passes when a summary can be made and fails with the summary's own error otherwise; the counts
// are dropped.
void backup_drill_check_sqlite(const fs::path& path) { sqlite_file_summary(path); }

}  // namespace kr::db::backup
