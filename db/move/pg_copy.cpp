/*
 * Wraps libpq's COPY calls in both directions, plus a helper that runs one plain statement and
 * counts its rows. Sending goes through CopyIn: the constructor starts the copy, put() streams
 * bytes, and end() finishes it and reports any failure that put() held back. Receiving runs a
 * blocking loop that passes each message to CopyBinaryReader, which decodes rows and hands out
 * views into that message. On both sides the results still pending are read before returning or
 * reporting a server failure, because libpq accepts no new command until then.
 */
#include "db/move/pg_copy.h"

#include <libpq-fe.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#include "db/error.h"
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
      // A command without a row count yields an empty string here, and `rows` then keeps the
      // caller's value.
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

CopyIn::CopyIn(PgConnection& pg, const std::string& copy_sql) : c_(pg.handle()) {
  Result start(PQexec(c_, copy_sql.c_str()));
  if (!start || PQresultStatus(start.get()) != PGRES_COPY_IN) {
    // The text is taken before drain(), since reading further results can replace the connection's
    // error message.
    std::string text = start ? pg_server_error_text(start.get()) : std::string();
    if (text.empty()) text = client_text(c_);
    start.reset();
    std::int64_t ignored = 0;
    // fail() throws out of the constructor, so the destructor will not run and the pending results
    // must be read here.
    drain(c_, ignored);
    c_ = nullptr;
    fail(text);
  }
}

CopyIn::~CopyIn() {
  if (!c_) return;
  // Left without end(): the copy is abandoned, so that the connection is
  // usable again (its transaction is then aborted, as after any failure).
  PQputCopyEnd(c_, "copy abandoned");
  std::int64_t ignored = 0;
  drain(c_, ignored);
}

void CopyIn::put(std::string_view data) {
  constexpr std::size_t kChunk = 1 << 20;
  // A piece is at most 1048576 bytes, so its length fits the int libpq takes; 2.5 MiB goes out as
  // 1, 1 and 0.5 MiB. After one failed send `sent_` stays false, and later calls send nothing.
  for (std::size_t pos = 0; pos < data.size() && sent_; pos += kChunk) {
    const auto part = data.substr(pos, kChunk);
    sent_ = PQputCopyData(c_, part.data(), static_cast<int>(part.size())) == 1;
  }
  if (!sent_ && !send_error_) send_error_ = client_text(c_);
}

std::int64_t CopyIn::end() {
  // Clearing `c_` first keeps the destructor from ending the copy a second time when a fail()
  // below throws.
  PGconn* c = std::exchange(c_, nullptr);
  if (PQputCopyEnd(c, sent_ ? nullptr : "copy abandoned") != 1 && !send_error_) send_error_ = client_text(c);
  std::int64_t rows = 0;
  auto error = drain(c, rows);
  // The server's own error goes before the local send error, which is used only when the results
  // hold none.
  if (error) fail(*error);
  if (send_error_) fail(*send_error_);
  return rows;
}

std::int64_t copy_from_stdin(PgConnection& pg, const std::string& copy_sql, std::string_view data) {
  CopyIn copy(pg, copy_sql);
  copy.put(data);
  return copy.end();
}

}  // namespace kr::db::move

namespace kr::db::move {

std::int64_t simple_statement_rows(PgConnection& pg, const std::string& sql) {
  PGconn* c = pg.handle();
  Result r(PQexec(c, sql.c_str()));
  // A null result counts as a fatal error, so past the check below `r` is never null.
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

namespace kr::db::move {

namespace {

// Reads every result left; the last failure's text, if any.
std::optional<std::string> drain_out(PGconn* c) {
  std::optional<std::string> error;
  while (PGresult* raw = PQgetResult(c)) {
    Result r(raw);
    const auto st = PQresultStatus(raw);
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK && st != PGRES_COPY_OUT) {
      error = pg_server_error_text(raw);
      if (error->empty()) error = client_text(c);
    }
  }
  return error;
}

// libpq allocates each message; this frees it at the end of every loop pass, also when the row
// callback throws.
struct CopyBuffer {
  char* p = nullptr;
  ~CopyBuffer() {
    if (p) PQfreemem(p);
  }
};

std::uint32_t be32(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return (std::uint32_t(u[0]) << 24) | (std::uint32_t(u[1]) << 16) | (std::uint32_t(u[2]) << 8) | std::uint32_t(u[3]);
}

// The length is explicit because the signature's last byte is a NUL, which a plain C string
// conversion would drop.
constexpr std::string_view kBinarySignature("PGCOPY\n\377\r\n\0", 11);

}  // namespace

void CopyBinaryReader::feed(std::string_view m, const std::function<void(const std::vector<CopyField>&)>& row) {
  const auto truncated = [] { fail("the binary copy ends inside a row"); };
  std::size_t pos = 0;
  const auto need = [&](std::size_t n) {
    // `pos` never passes m.size(), as each advance follows a need(), so the subtraction cannot
    // wrap.
    if (m.size() - pos < n) truncated();
  };
  if (!header_) {
    // 11 signature bytes, 4 of flags and 4 of extension length: 19 in all.
    need(kBinarySignature.size() + 8);
    if (m.substr(0, kBinarySignature.size()) != kBinarySignature) fail("not a binary copy");
    pos = kBinarySignature.size();
    // Flags: only the low half may hold what a reader can skip; bit 16 would
    // put each row's OID before its fields.
    if (be32(m.data() + pos) & 0xffff0000u) fail("a binary copy with flags this reader does not know");
    const std::uint32_t extension = be32(m.data() + pos + 4);
    pos += 8;
    need(extension);
    pos += extension;
    header_ = true;
  }
  while (pos < m.size()) {
    if (ended_) fail("the binary copy goes on after its end");
    need(2);
    const auto* u = reinterpret_cast<const unsigned char*>(m.data() + pos);
    // Bytes 00 03 give 3 fields; FF FF gives 65535, which becomes -1 as a 16-bit signed value and
    // marks the trailer.
    const auto count = static_cast<std::int16_t>((u[0] << 8) | u[1]);
    pos += 2;
    if (count == -1) {
      ended_ = true;
      // Looping again, rather than returning, lets the check above catch bytes that follow the
      // trailer in the same message.
      continue;
    }
    if (count < 0) fail("the binary copy gives a row of " + std::to_string(count) + " fields");
    fields_.clear();
    for (int i = 0; i < count; ++i) {
      need(4);
      const auto len = static_cast<std::int32_t>(be32(m.data() + pos));
      pos += 4;
      if (len == -1) {
        // A NULL becomes an empty optional, while a length of 0 below becomes a present but empty
        // view.
        fields_.emplace_back();
        continue;
      }
      if (len < 0) fail("the binary copy gives a field of " + std::to_string(len) + " bytes");
      need(static_cast<std::size_t>(len));
      fields_.emplace_back(m.substr(pos, static_cast<std::size_t>(len)));
      pos += static_cast<std::size_t>(len);
    }
    row(fields_);
  }
}

void copy_binary_to_stdout(PgConnection& pg, const std::string& copy_sql,
                           const std::function<void(const std::vector<CopyField>&)>& row) {
  PGconn* c = pg.handle();
  Result start(PQexec(c, copy_sql.c_str()));
  if (!start || PQresultStatus(start.get()) != PGRES_COPY_OUT) {
    std::string text = start ? pg_server_error_text(start.get()) : std::string();
    if (text.empty()) text = client_text(c);
    start.reset();
    drain_out(c);
    fail(text);
  }
  start.reset();
  CopyBinaryReader reader;
  for (;;) {
    CopyBuffer message;
    const int n = PQgetCopyData(c, &message.p, 0);
    if (n == -1) break;
    if (n < 0) {
      std::string text = client_text(c);
      // The server's text, if there is one, replaces the client's, which was saved before
      // draining.
      if (auto e = drain_out(c)) text = *e;
      fail(text);
    }
    reader.feed(std::string_view(message.p, static_cast<std::size_t>(n)), row);
  }
  // A return of -1 only says the data has ended; whether the COPY succeeded is known from the
  // results read here.
  if (auto error = drain_out(c)) fail(*error);
  if (!reader.ended()) fail("the binary copy ended without its trailer");
}

}  // namespace kr::db::move
