#include "db/manage/ping_database.h"

namespace kr::db {

void ping_database(DbState& db) {
  db.run([](Connection& c) {
    // The row is read and dropped: only the round trip matters.
    c.query("SELECT 1", {}, [](const Row&) { return true; });
  });
}

bool database_answers(DbState& db) {
  try {
    ping_database(db);
    return true;
  } catch (const Error&) {
    return false;
  }
}

}  // namespace kr::db
