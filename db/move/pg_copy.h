#pragma once
// COPY ... FROM STDIN and COPY (...) TO STDOUT through libpq on an open
// PostgreSQL connection: the bulk paths of moving rows between databases and
// of copying a shop for a phone (rows handed over a line at a time as the
// server sends them, so a table of years is never held whole).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/frame/pg_connection.h"

namespace kr::db::move {

// Runs `copy_sql` (a COPY ... FROM STDIN statement) and sends `data`, lines of
// COPY's text format. Returns the number of rows the server took; a failure
// throws kr::Error with the server's text, and the transaction is left
// aborted as after any failed statement.
std::int64_t copy_from_stdin(PgConnection& pg, const std::string& copy_sql, std::string_view data);

// The same copy with its lines handed over as they are made, so that the
// server reads the first ones while the rest are being made. Nothing else
// may run on the connection until end(), which returns the rows the server
// took or throws as copy_from_stdin does; a copy left without end() is
// abandoned (its transaction aborted).
class CopyIn {
 public:
  CopyIn(PgConnection& pg, const std::string& copy_sql);
  ~CopyIn();
  CopyIn(const CopyIn&) = delete;
  CopyIn& operator=(const CopyIn&) = delete;

  void put(std::string_view data);
  std::int64_t end();

 private:
  pg_conn* c_;
  bool sent_ = true;
  std::optional<std::string> send_error_;
};

}  // namespace kr::db::move

namespace kr::db::move {

// Runs one statement without parameters through the simple protocol (no
// prepared statement is kept for it); returns its row count. A failure
// throws kr::Error with the server's text.
std::int64_t simple_statement_rows(PgConnection& pg, const std::string& sql);

}  // namespace kr::db::move

namespace kr::db::move {

// A row's field as a copy hands it: nothing for a NULL, else its bytes.
using CopyField = std::optional<std::string_view>;

// Runs `copy_sql` (a COPY ... TO STDOUT (FORMAT binary)) and calls `row`
// with each row's fields: nothing for a NULL, else the field's bytes in its
// type's binary form (a text as it is, an integer or a float as eight bytes
// in network order, a bytea's own bytes). Nothing is escaped in this form, so
// neither side spends time writing or undoing escapes, nor printing and
// parsing numbers. The views live until `row` returns. A server failure
// throws kr::Error with the server's text. A failure thrown by `row` leaves
// the connection in the middle of the copy: the caller then closes it
// (reading the rest of a long table only to drop it would cost what the copy
// costs).
void copy_binary_to_stdout(PgConnection& pg, const std::string& copy_sql,
                           const std::function<void(const std::vector<CopyField>&)>& row);

// COPY's binary format read one message at a time, as libpq hands them: the
// file's header before the first row, then each row whole (its field count,
// then each field's length, -1 for a NULL, and bytes), then the trailer.
// Exposed for the tests.
class CopyBinaryReader {
 public:
  // Calls `row` for each row of `message`, its views into `message`. A
  // malformed message, or one after the trailer, throws kr::Error.
  void feed(std::string_view message, const std::function<void(const std::vector<CopyField>&)>& row);
  bool ended() const { return ended_; }

 private:
  bool header_ = false, ended_ = false;
  std::vector<CopyField> fields_;
};

}  // namespace kr::db::move
