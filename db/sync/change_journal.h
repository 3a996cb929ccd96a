#pragma once
// The change journal, table sync_changes, and the triggers that fill it.
//
// Every insert, update and delete of a row of a journaled table adds one row
// (table, the row's key as a JSON array, deleted flag) under a revision that
// only grows and is never reused. Phones, the other windows and the LAN
// server follow the shop's data by revision. Only database triggers write the
// journal, so every writer (commands, LAN handlers, imports, other tills on a
// shared PostgreSQL database) is journaled alike.
//
// On SQLite each trigger also drops the older entries of its row, so the
// journal holds one entry per row as it goes. On PostgreSQL the older ones
// stay until the next start: there the entries are written at commit, one
// transaction after another, and a deletion each would lengthen that line.
//
// Both installations are idempotent and run at every start; each also
// compacts the journal to the newest row per (table, key). The compaction
// remembers the head it reached (table sync_compacted), so the next one looks
// only at the entries written since: a start costs the day's changes, not
// the shop's history.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "db/frame/connection.h"
#include "db/frame/db_state.h"

namespace kr::db {

// False for the private tables, which get no triggers and whose rows the
// change feed never gives out; true for every other name (exact,
// case-sensitive).
bool is_journaled_table(std::string_view name);

// The start-up step: under the database lock, installs the journal for the
// connection's dialect. A poisoned lock skips it silently; a failure is
// written as one line on stderr and start-up goes on.
void install_change_journal(DbState& db);

// The journal's identity, drawn once when the journal is first installed
// (table sync_identity, one row). A move into PostgreSQL or a merge never
// carries it, so the revisions of another journal (the shop moved, or this
// PC joined another's database) are known for what they are: a phone that
// holds a cursor of another journal takes a new snapshot. Both installations
// below call the first; the second answers "" without the table.
void journal_identity_install(Connection& c);
std::string sync_journal_identity(Connection& c);

// --- SQLite ---------------------------------------------------------------

// Three triggers per journaled table, named kr_sync1_<table>_ins/_upd/_del.
// A table whose three exist in the current form (each drops its row's older
// entries) is left as it is; the others are made again. Runs with no
// enclosing transaction of its own (a caller's open transaction is used).
void sync_triggers_install_sqlite(Connection& c);
// The quoted name of a journal trigger: "kr_sync1_" + table + "_" + suffix.
std::string sync_trigger_name(std::string_view table, std::string_view suffix);
// The table's declared primary-key columns in key order, or {"rowid"} when it
// declares none (a missing table included).
std::vector<std::string> sqlite_key_columns(Connection& c, std::string_view table);

// Removes every entry that a newer entry of its key makes stale, looking only
// at entries above the remembered mark, then moves the mark to the head.
void compact_journal_sqlite(Connection& c);

// --- PostgreSQL -----------------------------------------------------------

// Session advisory lock serialising the installation across every process
// sharing the database, and the transaction lock every journal write takes so
// that revisions become visible in commit order.
inline constexpr std::int64_t kJournalInstallLock = 4812007030;
inline constexpr std::int64_t kJournalWriteLock = 4812007031;

// One trigger function kr_sync1_<table> per journaled table with a primary
// key, replaced only when its text differs, and a deferred constraint trigger
// "kr_sync1" calling it. Tables without a primary key are not journaled; a
// private table that carries the trigger loses it.
void sync_triggers_install_pg(Connection& c);

enum class ColumnKind { Integer, Real, Text, Blob };
ColumnKind pg_type_kind(std::string_view type_name);

struct TableColumn {
  std::string name;
  std::string type_name;
  ColumnKind kind = ColumnKind::Text;
};
struct TableColumns {
  std::vector<TableColumn> columns;  // column-number order
  std::vector<std::size_t> key;      // positions into columns, key order; empty without a primary key
};
// Map from table name to its columns and key, for the ordinary tables of the
// current schema among `tables` (other names get no entry).
std::map<std::string, TableColumns> pg_primary_key_columns(Connection& c, const std::vector<std::string>& tables);

// The expression reading a column in its JSON-ready form, after `prefix`
// (such as "NEW.", "OLD." or "t."): integers and booleans as bigint, reals as
// float8, text and bytea as they are, anything else as text.
// The compaction above on PostgreSQL, in its own transaction under the
// journal's write key.
void compact_journal_pg(Connection& c);

std::string pg_column_select_expr(std::string_view prefix, std::string_view column, std::string_view type_name);

// The row key a journal entry carries, as the journal's trigger computes it
// from the row's key columns after `prefix` ("NEW.", "OLD.", "t."): a jsonb
// array; its text is the entry's row_key.
std::string pg_journal_row_key(std::string_view prefix, const TableColumns& t);

}  // namespace kr::db
