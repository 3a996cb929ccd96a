#include "db/sync/sqlite_reader.h"

#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace kr::db {

// Which file a connection reads: the handle, the path and the file's
// identity on disk.
struct SqliteFileKey {
  std::uint64_t serial = 0;
  std::string path;
  dev_t dev = 0;
  ino_t ino = 0;
  bool operator==(const SqliteFileKey&) const = default;
};

namespace {

struct Idle {
  SqliteFileKey key;
  std::unique_ptr<SqliteConnection> conn;
};

// Kept for reuse: screens, phones and snapshots read side by side, and a
// fresh connection reads the whole schema before its first statement (tens
// of milliseconds on a shop's file).
constexpr std::size_t kMaxIdle = 32;

std::mutex& idle_mutex() {
  static std::mutex m;
  return m;
}
std::vector<Idle>& idle() {
  static std::vector<Idle> v;
  return v;
}

// A URI that opens the file read-only; the path's own characters that a URI
// would read otherwise are percent-encoded.
std::string read_only_uri(const std::string& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "file:";
  for (unsigned char ch : path) {
    const bool plain = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') ||
                       ch == '/' || ch == '-' || ch == '_' || ch == '.' || ch == '~';
    if (plain) {
      out += static_cast<char>(ch);
    } else {
      out += '%';
      out += kHex[ch >> 4];
      out += kHex[ch & 15];
    }
  }
  return out + "?mode=ro";
}

}  // namespace

bool sqlite_file_readers(const DbState& db) {
  if (db.dialect() != Dialect::Sqlite) return false;
  const auto* target = std::get_if<SqliteTarget>(&db.config().target);
  return target && !target->path.empty() && target->path.native() != ":memory:" &&
         !target->path.native().starts_with("file:");
}

std::optional<SqliteReaderLease> SqliteReaderLease::take(DbState& db) {
  if (!sqlite_file_readers(db)) return std::nullopt;
  const auto* target = std::get_if<SqliteTarget>(&db.config().target);
  struct stat st{};
  if (::stat(target->path.c_str(), &st) != 0) return std::nullopt;
  SqliteFileKey key{db.serial(), target->path.native(), st.st_dev, st.st_ino};

  std::unique_ptr<SqliteConnection> conn;
  {
    std::lock_guard lock(idle_mutex());
    auto& v = idle();
    // The one given back last: a few readers stay busy with warm page
    // caches, instead of every read going through all of them in turn.
    auto it = std::find_if(v.rbegin(), v.rend(), [&](const Idle& i) { return i.key == key; });
    if (it != v.rend()) {
      conn = std::move(it->conn);
      v.erase(std::next(it).base());
    }
    // Connections to a file that is no longer the shop's are closed.
    std::erase_if(v, [&](const Idle& i) { return !(i.key == key); });
  }
  if (!conn) conn = SqliteConnection::open(read_only_uri(key.path), /*wal=*/false);
  SqliteReaderLease lease;
  lease.key_ = std::make_unique<SqliteFileKey>(std::move(key));
  lease.conn_ = std::move(conn);
  return lease;
}

SqliteReaderLease::SqliteReaderLease() = default;
SqliteReaderLease::SqliteReaderLease(SqliteReaderLease&&) noexcept = default;
SqliteReaderLease& SqliteReaderLease::operator=(SqliteReaderLease&&) noexcept = default;

SqliteReaderLease::~SqliteReaderLease() {
  if (!conn_ || conn_->in_transaction()) return;
  std::lock_guard lock(idle_mutex());
  if (idle().size() < kMaxIdle) idle().push_back(Idle{std::move(*key_), std::move(conn_)});
}

void SqliteReaderLease::discard() noexcept {
  if (conn_ && conn_->in_transaction()) conn_->rollback();
  conn_.reset();
}

bool with_sqlite_reader(DbState& db, FunctionRef<void(SqliteConnection&)> fn) {
  auto lease = SqliteReaderLease::take(db);
  if (!lease) return false;
  try {
    fn(lease->connection());
  } catch (...) {
    // A connection left in a failed read is not kept.
    lease->discard();
    throw;
  }
  return true;
}

}  // namespace kr::db
