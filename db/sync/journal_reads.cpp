#include "db/sync/journal_reads.h"

namespace kr::db {

namespace {
std::int64_t head(Connection& c) {
  return c.one("SELECT COALESCE(MAX(rev),0) FROM sync_changes", {}, [](const Row& r) { return r.i64(0); });
}
}  // namespace

std::int64_t sync_current_rev(DbState& db) { return db.run(head); }

TablesChangedSince sync_tables_changed_since(DbState& db, std::int64_t rev) {
  return db.run([&](Connection& c) {
    TablesChangedSince out{head(c), {}};
    if (out.head > rev) {
      out.tables = c.list(c.render("SELECT DISTINCT table_name FROM sync_changes WHERE rev > {p1}"), {rev},
                          [](const Row& r) { return r.text(0); });
    }
    return out;
  });
}

}  // namespace kr::db
