#pragma once
// The two reads of the change journal that the desktop's change poller and
// the LAN server's live notifier need: the head revision, and which tables
// changed after a revision.
#include <cstdint>
#include <string>
#include <vector>

#include "db/frame/db_state.h"

namespace kr::db {

// The greatest revision of the journal, 0 when it is empty.
std::int64_t sync_current_rev(DbState& db);

struct TablesChangedSince {
  std::int64_t head = 0;            // the journal's head revision at the read
  std::vector<std::string> tables;  // distinct names of tables changed after the given revision
};
// One read under the database lock; the list is empty when the head is not
// above `rev`.
TablesChangedSince sync_tables_changed_since(DbState& db, std::int64_t rev);

}  // namespace kr::db
