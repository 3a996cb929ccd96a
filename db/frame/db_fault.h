#pragma once
#include <string>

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
  DbFault(DbFaultKind kind, const std::string& text) : Error(text), kind_(kind) {}
  DbFaultKind kind() const { return kind_; }

 private:
  DbFaultKind kind_;
};

[[noreturn]] inline void fail_db(DbFaultKind kind, const std::string& text) { throw DbFault(kind, text); }

}  // namespace kr
