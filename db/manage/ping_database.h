#pragma once
// Whether the active database answers: "SELECT 1" under the database lock.
#include "db/frame/db_state.h"

namespace kr::db {

// Returns when the database answered. Throws kr::Error with "Failed to lock
// db" (poisoned lock) or the dialect's error text (a server gone away, say).
void ping_database(DbState& db);

// The same, as a yes or no for status replies: the error text is dropped.
bool database_answers(DbState& db);

}  // namespace kr::db
