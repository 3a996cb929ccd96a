#pragma once
// The one failure type of the system. Every operation that can fail throws a
// kr::Error carrying the exact text that reaches the caller (an English
// technical text, a French sentence for the user, or a "kr:" coded refusal).
// Anything else thrown is a programming fault.
#include <stdexcept>
#include <string>

namespace kr {

class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& text) : std::runtime_error(text) {}
  explicit Error(const char* text) : std::runtime_error(text) {}
  std::string text() const { return what(); }
};

[[noreturn]] inline void fail(const std::string& text) { throw Error(text); }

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
