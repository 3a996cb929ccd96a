#pragma once
// Reads of the change journal's head: the current revision, which tables
// changed after a revision, the head pair the LAN server's push feed follows,
// and whether a table carries its journal triggers (the front end's cursors).
//
// On a PostgreSQL configuration the frequent readers run on the feed
// connection (feed_connection.h) and never take the database lock; the
// tables-changed read always uses the shop connection under the lock.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/events/domain_events.h"
#include "db/frame/db_state.h"

namespace kr::db {

// The greatest revision of the journal, 0 when it is empty. PostgreSQL
// without a journal: "sync:no-journal"; SQLite: SQLite's own message.
std::int64_t sync_current_rev(DbState& db);
std::int64_t pg_current_rev(Connection& c);

// Nothing when the table sync_changes exists, else fails "sync:no-journal".
void sync_journal_exists_pg(Connection& c);
inline constexpr std::string_view kNoJournal = "sync:no-journal";

struct TablesChangedSince {
  std::int64_t head = 0;            // the journal's head revision at the read
  std::vector<std::string> tables;  // distinct names of tables changed after the given revision
};
// One read under the database lock; the list is empty when the head is not
// above `rev`.
TablesChangedSince sync_tables_changed_since(DbState& db, std::int64_t rev);
// The statement of that read (one parameter, the revision; names sorted),
// for the check of its plan.
std::string_view sync_tables_changed_sql(Dialect d);

// The journal's head and the domain events' newest cursor, read together.
struct SyncHeadRead {
  std::optional<std::int64_t> rev;  // none when the journal cannot be read
  std::int64_t cursor = 0;
};
// Fails only when the domain-event cursor cannot be read (the events table is
// created when missing).
SyncHeadRead sync_head_read(DbState& db);

// Whether `table` carries its journal triggers: all three on SQLite, the
// enabled kr_sync1 trigger on PostgreSQL that journals inserts (a disabled
// one does not count, nor the one of a private table).
bool journal_triggers_present(DbState& db, std::string_view table);
bool journal_triggers_present(Connection& c, std::string_view table);

// The current revision when `table` is journaled, else (or on any failure)
// nothing: the front end's incremental lists start from it.
std::optional<std::int64_t> changed_sales_rev(DbState& db, std::string_view table);

// The page of domain events after `after` (see domain_events_after); on a
// PostgreSQL configuration read on the feed connection, off the lock.
std::vector<DomainEvent> domain_events_after_dispatch(DbState& db, std::int64_t after, std::int64_t limit);

// The same page with the identity of the database its cursors count in
// (sync_journal_identity, "" for a database without one), read first on the
// same connection: a page is never labelled with a database it did not
// come from, only, at a move, with the one it is about to leave.
struct DomainEventsPage {
  std::string journal;
  std::vector<DomainEvent> events;
};
DomainEventsPage domain_events_page_dispatch(DbState& db, std::int64_t after, std::int64_t limit);

// The configured PostgreSQL address of the handle, when it names one.
const std::string* configured_pg_url(const DbState& db);

}  // namespace kr::db
