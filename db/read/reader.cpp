#include "db/read/reader.h"

#include <libpq-fe.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "db/frame/pg_connection.h"
#include "db/open/connect_postgres.h"
#include "db/sync/sqlite_reader.h"

namespace kr::db {

std::int64_t ReadOnlyConnection::execute(std::string_view, Params) { fail(std::string(kReadOnlyRefusal)); }
void ReadOnlyConnection::batch(std::string_view) { fail(std::string(kReadOnlyRefusal)); }
void ReadOnlyConnection::begin(TxMode) { fail(std::string(kReadOnlyRefusal)); }
void ReadOnlyConnection::commit() { fail(std::string(kReadOnlyRefusal)); }

namespace {

// A few idle PostgreSQL readers kept per address: screens and phones reading
// side by side each take one, and the rest connect anew.
constexpr std::size_t kMaxIdlePg = 4;

struct IdlePg {
  std::string url;
  std::unique_ptr<Connection> conn;
};

std::mutex& pg_mutex() {
  static std::mutex m;
  return m;
}
std::vector<IdlePg>& pg_idle() {
  static std::vector<IdlePg> v;
  return v;
}

std::unique_ptr<Connection> take_pg(const std::string& url) {
  {
    std::lock_guard lock(pg_mutex());
    auto& v = pg_idle();
    auto it = std::find_if(v.begin(), v.end(), [&](const IdlePg& i) { return i.url == url; });
    if (it != v.end()) {
      auto conn = std::move(it->conn);
      v.erase(it);
      return conn;
    }
  }
  return connect_postgres(url);
}

void give_back_pg(const std::string& url, std::unique_ptr<Connection> conn) {
  const auto* pg = dynamic_cast<const PgConnection*>(conn.get());
  if (!pg || PQstatus(pg->handle()) != CONNECTION_OK) return;  // a lost connection is not kept
  std::lock_guard lock(pg_mutex());
  auto& v = pg_idle();
  // Readers of an address no longer configured are closed.
  std::erase_if(v, [&](const IdlePg& i) { return i.url != url; });
  if (v.size() < kMaxIdlePg) v.push_back(IdlePg{url, std::move(conn)});
}

// One read inside one transaction: the whole reply is of one committed
// state. The reader is kept only when the read ended cleanly.
void read_in_transaction(Connection& c, std::string_view begin, FunctionRef<void(Connection&)> fn) {
  c.batch(begin);
  try {
    ReadOnlyConnection ro(c);
    fn(ro);
  } catch (...) {
    c.rollback();
    throw;
  }
  c.batch("COMMIT");
}

}  // namespace

void with_reader(DbState& db, FunctionRef<void(Connection&)> fn) {
  if (db.poisoned()) fail("Failed to lock db");
  if (db.dialect() == Dialect::Sqlite) {
    // SqliteConnection::begin takes the write lock; a reader begins deferred.
    const bool read = with_sqlite_reader(db, [&](SqliteConnection& c) { read_in_transaction(c, "BEGIN", fn); });
    if (read) return;
  } else if (const auto* pg = std::get_if<PostgresTarget>(&db.config().target); pg && !pg->url.empty()) {
    std::unique_ptr<Connection> conn = take_pg(pg->url);
    try {
      read_in_transaction(*conn, "START TRANSACTION ISOLATION LEVEL REPEATABLE READ, READ ONLY", fn);
    } catch (const Error&) {
      // A refused read leaves a usable connection; anything else drops it.
      if (!conn->in_transaction()) give_back_pg(pg->url, std::move(conn));
      throw;
    }
    give_back_pg(pg->url, std::move(conn));
    return;
  }
  db.run([&](Connection& c) {
    ReadOnlyConnection ro(c);
    fn(ro);
  });
}

}  // namespace kr::db
