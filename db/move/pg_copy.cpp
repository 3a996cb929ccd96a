#include "db/move/pg_copy.h"

#include <libpq-fe.h>

#include <charconv>
#include <cstring>

#include "db/frame/error_text.h"

namespace kr::db::move {

namespace {

struct ResultFree {
  void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultFree>;

std::string client_text(PGconn* c) {
  std::string out = PQerrorMessage(c);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out.empty() ? "error communicating with the server" : out;
}

// Reads every pending result; the last failure's text, if any.
std::optional<std::string> drain(PGconn* c, std::int64_t& rows) {
  std::optional<std::string> error;
  while (PGresult* raw = PQgetResult(c)) {
    Result r(raw);
    const auto st = PQresultStatus(raw);
    if (st == PGRES_COMMAND_OK) {
      const char* n = PQcmdTuples(raw);
      if (n && *n) std::from_chars(n, n + std::strlen(n), rows);
    } else if (st == PGRES_COPY_IN) {
      // Only after a failed send: end the copy so the connection is usable.
      PQputCopyEnd(c, "copy abandoned");
    } else {
      error = pg_server_error_text(raw);
      if (error->empty()) error = client_text(c);
    }
  }
  return error;
}

}  // namespace

std::int64_t copy_from_stdin(PgConnection& pg, const std::string& copy_sql, std::string_view data) {
  PGconn* c = pg.handle();
  Result start(PQexec(c, copy_sql.c_str()));
  if (!start || PQresultStatus(start.get()) != PGRES_COPY_IN) {
    std::string text = start ? pg_server_error_text(start.get()) : std::string();
    if (text.empty()) text = client_text(c);
    start.reset();
    std::int64_t ignored = 0;
    drain(c, ignored);
    fail(text);
  }
  start.reset();
  constexpr std::size_t kChunk = 1 << 20;
  bool sent = true;
  for (std::size_t pos = 0; pos < data.size() && sent; pos += kChunk) {
    const auto part = data.substr(pos, kChunk);
    sent = PQputCopyData(c, part.data(), static_cast<int>(part.size())) == 1;
  }
  std::optional<std::string> send_error;
  if (!sent) send_error = client_text(c);
  if (PQputCopyEnd(c, sent ? nullptr : "copy abandoned") != 1 && !send_error) send_error = client_text(c);
  std::int64_t rows = 0;
  auto error = drain(c, rows);
  if (error) fail(*error);
  if (send_error) fail(*send_error);
  return rows;
}

}  // namespace kr::db::move

namespace kr::db::move {

std::int64_t simple_statement_rows(PgConnection& pg, const std::string& sql) {
  PGconn* c = pg.handle();
  Result r(PQexec(c, sql.c_str()));
  const auto st = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
  if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
    std::string text = r ? pg_server_error_text(r.get()) : std::string();
    if (text.empty()) text = client_text(c);
    fail(text);
  }
  std::int64_t rows = 0;
  const char* n = PQcmdTuples(r.get());
  if (n && *n) std::from_chars(n, n + std::strlen(n), rows);
  return rows;
}

}  // namespace kr::db::move
