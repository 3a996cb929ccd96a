#pragma once
// What the start finds in the local database file before it opens it for
// selling. SQLite opens an empty file as a new database and a damaged one
// without complaint, then fails reads later: the start looks first.
//
// The check is PRAGMA quick_check, stopped once `budget` has passed (a large
// shop must not wait minutes at every start; the full integrity check belongs
// to database management). A check cut short counts as sound.
#include <chrono>
#include <filesystem>
#include <string>

namespace kr::db {

enum class SqliteFileState {
  Missing,     // no file: a new shop
  Empty,       // an existing file of 0 bytes
  Unreadable,  // not a SQLite database (a foreign or cut-off file, a folder)
  // There, but this account or the system may not open or read it (its
  // rights, its owner, an input/output error): nothing is known of what it
  // holds, so it is neither opened nor moved.
  Inaccessible,
  Damaged,     // a SQLite database whose quick check reports faults
  Sound,       // passed the check (or the check ran out of time)
};

struct SqliteFileCheck {
  SqliteFileState state = SqliteFileState::Missing;
  std::string detail;      // the reason for Unreadable, Inaccessible and Damaged
  bool cut_short = false;  // Sound only because the budget ran out
};

// `full` false looks only at what the file is (missing, empty, not a
// database) and skips the quick check.
SqliteFileCheck check_sqlite_file(const std::filesystem::path& path, std::chrono::milliseconds budget,
                                  bool full = true);

// The note of a clean stop, "<file>.clean-stop": written by a program that
// stops with no write in flight (under the writer's lock), taken (read and
// removed) by the next start. A start that finds none follows a crash, a kill
// or a power cut, and reads the whole file; one that finds it does not, so a
// start's cost does not grow with the years of sales behind it.
void note_clean_stop(const std::filesystem::path& path);
bool take_clean_stop(const std::filesystem::path& path);

// Renames the file and its "-wal" and "-shm" companions to
// "<file>.kept-<UTC stamp>" (a number added when that exists), the WAL and
// SHM keeping their suffix, so the kept set still opens as one database.
// Returns the new path of the file; throws kr::Error when it cannot move.
std::filesystem::path keep_sqlite_file_aside(const std::filesystem::path& path);

}  // namespace kr::db
