#pragma once
// A whole copy of the shop for a phone or another till: one SQLite file with
// everything private taken out (see feed_privacy.h), stamped with the
// revision of the change journal that it reflects, after which the phone
// follows the change feed.
#include <cstdint>
#include <filesystem>
#include <string>

#include "db/frame/db_state.h"
#include "db/frame/sqlite_connection.h"
#include "db/sync/feed_privacy.h"  // snapshot_strip_private

namespace kr::db {

// Writes the snapshot into `target`, which must exist and be empty (the
// caller creates it with the mode it wants, so the copy is never readable by
// others for a moment); returns the revision. On SQLite the live file is
// copied on a read-only connection of its own (the tills' writes go on
// meanwhile): its rows less those of the emptied tables, or, when those are
// few, the whole file by VACUUM INTO and then stripped. Either way nothing
// deleted earlier travels with it: the first copy holds no free page, the
// second overwrites what its strip deletes. On PostgreSQL a new file with the program's own
// schema is filled from one read-only repeatable-read transaction on a
// session of the shop's readers. The
// caller owns the file, also after a failure. `journal`, when given, takes
// the identity of the journal the revision belongs to.
std::int64_t sync_snapshot_build(DbState& db, const std::filesystem::path& target, std::string* journal = nullptr);

// From PostgreSQL, a table whose file on the server is at least this large
// has its plain indexes made once its rows are in, by one sort each. A
// smaller table's rows go into its indexes as they come: those indexes stay
// in the copy's cache, so each row costs little more, and the work is done
// while the next rows are read from the server instead of after the last.
inline constexpr std::int64_t kSnapshotIndexAfterBytes = 8 << 20;

}  // namespace kr::db
