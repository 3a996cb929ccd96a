#include "db/sync/feed_connection.h"

#include <libpq-fe.h>

#include <memory>
#include <mutex>

#include "db/frame/pg_connection.h"
#include "db/open/connect_postgres.h"

namespace kr::db {

namespace {

struct FeedSlot {
  std::mutex mutex;
  std::string url;
  std::unique_ptr<PgConnection> client;
};

FeedSlot& slot() {
  static FeedSlot s;
  return s;
}

bool closed(const PgConnection& c) { return PQstatus(c.handle()) == CONNECTION_BAD; }

}  // namespace

void with_feed_connection(const std::string& url, FunctionRef<void(Connection&)> fn) {
  FeedSlot& s = slot();
  std::lock_guard lock(s.mutex);
  if (s.client && (s.url != url || closed(*s.client))) s.client.reset();
  if (!s.client) {
    s.client = connect_postgres(url);
    s.url = url;
  }
  try {
    fn(*s.client);
  } catch (...) {
    // A read that fails inside its own transaction leaves it aborted; the
    // next reader starts clean. A client the server closed is reopened.
    s.client->rollback();
    if (closed(*s.client)) s.client.reset();
    throw;
  }
}

}  // namespace kr::db
