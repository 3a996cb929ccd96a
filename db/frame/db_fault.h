#pragma once
#include <string>
#include <utility>

#include "db/error.h"

namespace kr {

// A failure the database itself reported (a broken constraint, a busy or
// failing file, a lost connection), in the database's own words: meant for
// the log, not for people. The callers' frames (the dispatcher, the LAN
// handler) answer it with a French text of its kind. A message a trigger
// raises on purpose is a plain Error.
enum class DbFaultKind {
  MissingReference,  // a foreign key names no row
  Duplicate,         // a unique key is taken
  Rejected,          // a check or not-null constraint refused a value
  Other,             // anything else: busy, disk, connection, SQL
};

class DbFault : public Error {
 public:
  DbFault(DbFaultKind kind, const std::string& text, std::string sqlstate = {}, bool busy = false)
      : Error(text), kind_(kind), sqlstate_(std::move(sqlstate)), busy_(busy) {}
  DbFaultKind kind() const { return kind_; }
  // PostgreSQL's five-character error code; empty for SQLite's faults.
  const std::string& sqlstate() const { return sqlstate_; }
  // A fault that says nothing of the statement itself and may not happen
  // again: a deadlock the server broke, a serialization failure, a lock not
  // granted, a SQLite file another program held busy past the timeout. Work
  // that is safe to repeat may try again.
  bool passing() const {
    return busy_ || sqlstate_ == "40P01" || sqlstate_ == "40001" || sqlstate_ == "55P03";
  }

 private:
  DbFaultKind kind_;
  std::string sqlstate_;
  bool busy_;
};

[[noreturn]] inline void fail_db(DbFaultKind kind, const std::string& text) { throw DbFault(kind, text); }

// Whether `e` is a fault that passes (see DbFault::passing).
inline bool failure_passes(const Error& e) {
  const auto* fault = dynamic_cast<const DbFault*>(&e);
  return fault && fault->passing();
}

}  // namespace kr
