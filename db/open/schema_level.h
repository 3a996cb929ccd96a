#pragma once
// The level of the schema this program writes. Several tills share one shop
// database and every opening puts back its own guards and triggers, so a
// till left on an older program, restarting while the others already run a
// newer one, would put its older guards back for the whole shop. The level
// recorded in a database is the highest of the programs that opened it; a
// program whose level is lower refuses to open it, before it writes or
// replaces anything.
//
// It is kept in schema_migrations as one row per level reached
// ("schema-level-N"): that table is already kept whole by the data wipe,
// merged rather than replaced by the move into PostgreSQL and the phones'
// copies, and left out of the change journal, so the level travels with
// the data everywhere the other markers do.
#include <string>
#include <string_view>

#include "db/frame/connection.h"

namespace kr::db {

// Raise by one in the same change as anything the opening creates or
// replaces changes: a table, a column, an index, a guard or trigger (its
// function's body included), or a one-time step that rewrites rows. A
// change that only reads differently needs no new level.
inline constexpr int kSchemaLevel = 1;

inline constexpr std::string_view kNewerSchemaText =
    "Cette base a été mise à jour par une version plus récente de Kavrelo : mettez ce poste à jour.";

// The marker of `level` in schema_migrations.
std::string schema_level_marker(int level);

// The highest level recorded in the database; 0 when none is (a database
// made before levels, or no schema yet). Reads only.
int stored_schema_level(Connection& c);

// Fails with kNewerSchemaText when the database records a level above
// kSchemaLevel. Reads only: the first step of every opening.
void refuse_newer_schema(Connection& c);

// Records kSchemaLevel when the database records a lower one or none, in the
// caller's transaction (the schema step's, after its script made the table).
void record_schema_level(Connection& c);

}  // namespace kr::db
