#pragma once
// Consistent copies of the live SQLite database and the inspection of a
// database file before anything trusts it (backups, export, restore).
#include <cstdint>
#include <filesystem>
#include <string>

#include "db/frame/connection.h"
#include "db/frame/db_state.h"

namespace kr::db::backup {

struct DatabaseSummary {
  std::uint64_t fileSizeBytes = 0;
  std::int64_t tableCount = 0;
  std::int64_t migrationCount = 0;
  std::int64_t productCount = 0;
  std::int64_t contactCount = 0;
  std::int64_t saleCount = 0;
  std::int64_t purchaseCount = 0;
  std::int64_t userCount = 0;
  std::int64_t fiscalDocumentCount = 0;
};

// The JSON object of a summary, keys in declaration order.
std::string database_summary_json(const DatabaseSummary& s);

// Copies the live database to `target` under the handle's lock, through
// "<target stem>.sqlite.tmp", checked with quick_check before it takes the
// name. Refuses PostgreSQL.
void snapshot_sqlite_database(DbState& db, const std::filesystem::path& target);
// "Choisissez un fichier différent de la base de données active" when
// `target` is the handle's own SQLite file or one of its journals: written
// over, the open connection would go on in a file that is no longer the
// shop's, and its writes would be lost or corrupt the new one.
void refuse_the_active_database(const DbState& db, const std::filesystem::path& target);
// The copy alone, straight to `target` (a private work file), without its
// check and not flushed to disk; the caller runs sqlite_quick_check itself,
// for instance while it encrypts, and removes the file once it is sealed.
void snapshot_sqlite_unchecked(DbState& db, const std::filesystem::path& target);
// Throws "SQLite verification failed: " + the first row unless it is "ok".
void sqlite_quick_check(const std::filesystem::path& file);
// The copy itself, for a caller that already holds the lock.
void copy_sqlite_with_check(Connection& source, const std::filesystem::path& target);
// Copies `source`'s "main" database into `dest`'s with the online backup,
// pausing only while the other side is busy; -1 pages copies in one step,
// one transaction on the destination. Throws the SQLite text.
void online_backup_copy(Connection& source, Connection& dest, int pages_per_step = 1024);

// Opens the file read-only, checks it and counts its main tables.
DatabaseSummary sqlite_file_summary(const std::filesystem::path& path);
void backup_drill_check_sqlite(const std::filesystem::path& path);

// A read-only connection to an existing file.
std::unique_ptr<Connection> open_sqlite_read_only(const std::filesystem::path& path);

}  // namespace kr::db::backup
