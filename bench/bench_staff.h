#pragma once
// What the staff and pay benchmarks share: employee ids, a history of
// attendance and absences written straight into the shop file, and the
// paired timing of a command against its bare transaction (bench_timing.h).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "bench/bench_timing.h"
#include "db/frame/db_state.h"
#include "db/open/open_database.h"
#include "db/sync/change_journal.h"
#include "db/util/calendar.h"
#include "db/util/clock.h"

namespace kr::bench {

// A fresh shop file (SQLite, WAL) in a temporary folder of its own, removed
// with it, its change journal installed as the program does at every start,
// and today as the core's clock reads it.
struct StaffShop {
  std::filesystem::path dir;
  std::unique_ptr<db::DbState> db;
  std::string today;
  CalendarDate first_of_month;
  std::int64_t today_days = 0;  // days since the epoch

  explicit StaffShop(const std::string& name)
      : dir(std::filesystem::temp_directory_path() / (name + std::to_string(::getpid()))) {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    db::DatabaseTarget target = db::SqliteTarget{dir / "pos.sqlite"};
    db = std::make_unique<db::DbState>(db::ResolvedDbConfig{{}, target, {}}, db::open_database(target));
    db::install_change_journal(*db);
    today = local_date_today();
    first_of_month = {std::stoi(today.substr(0, 4)), static_cast<std::uint32_t>(std::stoi(today.substr(5, 2))), 1};
    today_days = days_from_civil(first_of_month) + std::stoi(today.substr(8, 2)) - 1;
  }
  ~StaffShop() {
    db.reset();
    std::filesystem::remove_all(dir);
  }
  StaffShop(const StaffShop&) = delete;
  StaffShop& operator=(const StaffShop&) = delete;
};

inline std::string employee_id(int i) { return "employee-" + std::to_string(1000 + i); }
inline std::string day_text(std::int64_t days) { return kr::date_text(*kr::civil_from_days(days)); }

// After a bulk fill: the fill's write-ahead log copied into the file and
// emptied, so that the timed calls neither read through a log of hundreds of
// thousands of frames nor pay for its checkpoint. Without it a figure taken
// right after a fill measured the log more than the work (0.85 to 1.91 across
// runs for the same work).
inline void settle(db::DbState& db) {
  db.run([](db::Connection& c) { c.batch("PRAGMA wal_checkpoint(TRUNCATE)"); });
}

// The change journal's newest revision.
inline std::int64_t journal_head(db::DbState& db) {
  return db.run([](db::Connection& c) {
    return c.one("SELECT COALESCE(MAX(rev),0) FROM sync_changes", {}, [](const db::Row& r) { return r.i64(0); });
  });
}

// Takes the journal back to `head` and settles the file: a round that undoes
// its write outside the timing also removes the journal entries of the write
// and of its undoing, so that every round meets the same file. Left in, the
// entries of forty rounds over the same lines and absences spread each row's
// key over an index page of its own, and each round wrote more pages than the
// one before (one attaching of a month's absences went from 2 to 10 ms over
// 60 rounds): the figure measured the rounds before it, not the work.
inline void journal_rewind(db::DbState& db, std::int64_t head) {
  db.run([&](db::Connection& c) { c.execute("DELETE FROM sync_changes WHERE rev>?1", {head}); });
  settle(db);
}

// `days` days of history ending the day before `last_day`, shifted back by
// `offset` days: two closed entries a day for employees [0, hourly), an
// absence every seventh day for those in [hourly, employees).
inline void fill_attendance(db::DbState& db, std::int64_t last_day, int days, int offset, int hourly, int employees) {
  db.transact([&](db::Connection& c) {
    for (int d = offset; d < offset + days; ++d) {
      const std::string day = day_text(last_day - 1 - d);
      for (int i = 0; i < hourly; ++i) {
        const std::string id = "attendance-" + std::to_string(d) + "-" + std::to_string(i);
        for (const auto& [suffix, in, out] : {std::tuple{"a", "T07:35:00.000Z", "T11:00:00.000Z"},
                                              std::tuple{"b", "T12:00:00.000Z", "T16:00:00.000Z"}})
          c.execute("INSERT INTO attendance_entries(id,employee_id,employee_name,clock_in,clock_out,note,created_by,"
                    "created_by_name) VALUES(?1,?2,'Nom',?3,?4,'','u','U')",
                    {id + suffix, employee_id(i), day + in, day + out});
      }
      if (d % 7 != 0) continue;
      for (int i = hourly; i < employees; ++i)
        c.execute("INSERT INTO employee_absences(id,employee_id,employee_name,absence_date,kind,paid,deduction,note,"
                  "status) VALUES(?1,?2,'Nom',?3,'absence',0,100,'','approved')",
                  {"absence-" + std::to_string(d) + "-" + std::to_string(i), employee_id(i), day});
    }
  });
  settle(db);
}

}  // namespace kr::bench
