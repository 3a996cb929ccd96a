#pragma once
// At a start on the shop's PostgreSQL database, this PC's own "pos.sqlite"
// (what it sold and kept while it worked alone) joins the shop database
// once. A member of another PC's shop never runs it: its file is not the
// shop's.
#include <filesystem>

#include "db/frame/db_state.h"

namespace kr::app {

// Brings the file's schema up to date, merges it, and writes the merge's
// "[db]" line and "Migrated existing local data into Postgres from <path>"
// when rows were copied. Nothing happens on SQLite or without the file; a
// failed merge throws kr::Error and leaves the shop database as it was.
void merge_local_file_at_start(db::DbState& db, const std::filesystem::path& data_folder);

// At every start on the shop's PostgreSQL database, members included: the
// phones paired with this PC while it worked alone go on being known to the
// shop (db/move/paired_phones.h). A failure is logged, never fatal: the
// PC still starts, and the next start tries again.
// `merge_to_come`: the file's merge failed at this start (see
// carry_paired_phones).
void carry_paired_phones_at_start(db::DbState& db, const std::filesystem::path& data_folder,
                                  bool merge_to_come = false);

}  // namespace kr::app
