#pragma once
// Closes duplicate open shifts and completes duplicate or orphaned active
// work sessions, then creates the two partial unique indexes after which the
// database itself refuses a second open shift or active session on one
// register. Runs at every opening, in its own transaction; on PostgreSQL
// under the advisory key 4812007001 with shifts and work_sessions locked, so
// no other till opens or closes one while the duplicates are chosen.
#include "db/frame/connection.h"

namespace kr::db {

void repair_duplicate_sessions(Connection& c);

}  // namespace kr::db
