#include "db/frame/pg_connection.h"
#include "db/frame/test_seam.h"

#include <libpq-fe.h>

#include <algorithm>
#include <charconv>
#include <functional>
#include <cstring>
#include <span>
#include <utility>
#include <fmt/format.h>

#include "db/frame/db_fault.h"
#include "db/frame/error_text.h"
#include "db/util/bounds.h"

namespace kr::db {

namespace {

constexpr Oid kBool = 16, kBytea = 17, kName = 19, kInt8 = 20, kInt4 = 23, kText = 25, kFloat8 = 701, kUnknown = 705,
              kBpchar = 1042, kVarchar = 1043;
constexpr std::size_t kMaxCachedStatements = 512;

std::string trimmed(const char* s) {
  std::string out = s ? s : "";
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

const char* type_label(Oid t) {
  switch (t) {
    case kBool: return "bool";
    case kBytea: return "bytea";
    case kName: return "name";
    case kInt8: return "int8";
    case kInt4: return "int4";
    case kText: return "text";
    case kFloat8: return "float8";
    case kUnknown: return "unknown";
    case kBpchar: return "bpchar";
    case kVarchar: return "varchar";
    case 21: return "int2";
    case 700: return "float4";
    case 1700: return "numeric";
    case 114: return "json";
    case 3802: return "jsonb";
    default: return "other";
  }
}

void silence_notices(void*, const char*) {}

}  // namespace

std::string pg_server_error_text(const pg_result* cres) {
  auto* res = const_cast<PGresult*>(cres);
  std::string out = trimmed(PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY));
  if (const char* d = PQresultErrorField(res, PG_DIAG_MESSAGE_DETAIL)) out += fmt::format(" ({})", trimmed(d));
  if (const char* c = PQresultErrorField(res, PG_DIAG_COLUMN_NAME)) out += fmt::format(" [column {}]", c);
  if (const char* k = PQresultErrorField(res, PG_DIAG_CONSTRAINT_NAME)) out += fmt::format(" [constraint {}]", k);
  return out;
}

std::string pg_client_error_text(const std::string& client_text, const std::string& cause) {
  if (cause.empty()) return client_text;
  return client_text + ": " + cause;
}

void PgConnection::ResultDeleter::operator()(pg_result* r) const { PQclear(r); }

std::unique_ptr<PgConnection> PgConnection::connect(const std::string& url) {
  // Without a bound libpq waits for ever on a server that takes the
  // connection and never answers (a host half down, a stalled proxy): the
  // start then hangs with no word, and a database test holds the window. The
  // text's own connect_timeout, when it names one, overrides this default.
  const char* keywords[] = {"connect_timeout", "dbname", nullptr};
  const char* values[] = {kDefaultConnectTimeoutSeconds, url.c_str(), nullptr};
  PGconn* c = PQconnectdbParams(keywords, values, /*expand_dbname=*/1);
  if (!c) fail("error connecting to server: out of memory");
  if (PQstatus(c) != CONNECTION_OK) {
    std::string cause = trimmed(PQerrorMessage(c));
    PQfinish(c);
    // libpq reports "connection to server at ... failed: reason"; keep the
    // reason chain as the cause.
    fail(pg_client_error_text("error connecting to server", cause));
  }
  PQsetNoticeProcessor(c, silence_notices, nullptr);
  PQsetClientEncoding(c, "UTF8");
  return std::unique_ptr<PgConnection>(new PgConnection(c));
}

PgConnection::~PgConnection() { PQfinish(conn_); }

void PgConnection::clear_statement_cache() {
  settle();
  if (PQstatus(conn_) == CONNECTION_OK && PQtransactionStatus(conn_) == PQTRANS_IDLE) {
    PQclear(PQexec(conn_, "DEALLOCATE ALL"));
  } else {
    // Names stay allocated on the server; fresh names keep them apart.
  }
  cache_.clear();
}

void PgConnection::fail_from(pg_result* res) {
  if (const char* state = res ? PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr) {
    const std::string text = pg_server_error_text(res);
    const std::string_view code(state);
    // Class P0: raised on purpose by the system's own functions and triggers.
    if (code.starts_with("P0")) fail(text);
    if (code == "23503") fail_db(DbFaultKind::MissingReference, text);
    if (code == "23505") fail_db(DbFaultKind::Duplicate, text);
    if (code == "23502" || code == "23514") fail_db(DbFaultKind::Rejected, text);
    throw DbFault(DbFaultKind::Other, text, std::string(code));
  }
  if (PQstatus(conn_) == CONNECTION_BAD) {
    std::string cause = trimmed(PQerrorMessage(conn_));
    if (cause.empty()) fail_db(DbFaultKind::Other, "connection closed");
    fail_db(DbFaultKind::Other, pg_client_error_text("error communicating with the server", cause));
  }
  std::string cause = res ? trimmed(PQresultErrorMessage(res)) : trimmed(PQerrorMessage(conn_));
  fail_db(DbFaultKind::Other, pg_client_error_text("error communicating with the server", cause));
}

const PgConnection::Prepared& PgConnection::prepare(std::string_view sql) {
  std::string key(sql);
  if (auto it = cache_.find(key); it != cache_.end()) return it->second;
  settle_or_fail();
  if (cache_.size() >= kMaxCachedStatements) clear_statement_cache();
  Prepared p;
  p.name = fmt::format("kr_s{}", next_name_++);
  Result r(PQprepare(conn_, p.name.c_str(), key.c_str(), 0, nullptr));
  if (!r || PQresultStatus(r.get()) != PGRES_COMMAND_OK) fail_from(r.get());
  Result d(PQdescribePrepared(conn_, p.name.c_str()));
  if (!d || PQresultStatus(d.get()) != PGRES_COMMAND_OK) fail_from(d.get());
  const int n = PQnparams(d.get());
  p.param_types.reserve(n);
  for (int i = 0; i < n; ++i) p.param_types.push_back(PQparamtype(d.get(), i));
  return cache_.emplace(std::move(key), std::move(p)).first->second;
}

PgConnection::Bound PgConnection::bind(std::string_view sql, Params params) {
  const Prepared* p = &prepare(sql);
  const std::size_t n = p->param_types.size();
  if (params.size() != n) fail(fmt::format("expected {} parameters but got {}", n, params.size()));

  Bound b;
  b.name = p->name;
  b.data.resize(n);
  b.null.assign(n, 0);
  b.formats.assign(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    const Oid t = p->param_types[i];
    const auto& v = params[i].storage();
    auto mismatch = [&](const char* cpp) {
      fail(fmt::format("error serializing parameter {}: cannot convert between the C++ type `{}` and the Postgres type `{}`",
                       i, cpp, type_label(t)));
    };
    std::string& out = b.data[i];
    std::visit(
        [&](const auto& x) {
          using T = std::decay_t<decltype(x)>;
          if constexpr (std::is_same_v<T, std::monostate>) {
            b.null[i] = 1;
          } else if constexpr (std::is_same_v<T, std::string>) {
            if (t != kText && t != kVarchar && t != kBpchar && t != kName && t != kUnknown) mismatch("std::string");
            // A text goes to the server up to its first NUL: "pos-options\0"
            // would pass every check made on the whole text and then name
            // "pos-options". PostgreSQL's texts cannot hold one anyway.
            if (x.find('\0') != std::string::npos) fail(std::string(kTextWithNul));
            out = x;
          } else if constexpr (std::is_same_v<T, std::int32_t>) {
            if (t != kInt4) mismatch("int32_t");
            out = std::to_string(x);
          } else if constexpr (std::is_same_v<T, std::int64_t>) {
            if (t != kInt8) mismatch("int64_t");
            out = std::to_string(x);
          } else if constexpr (std::is_same_v<T, double>) {
            if (t != kFloat8) mismatch("double");
            char buf[64];
            auto res = std::to_chars(buf, buf + sizeof buf, x);
            out.assign(buf, res.ptr);
            if (out == "inf") out = "Infinity";
            else if (out == "-inf") out = "-Infinity";
            else if (out == "nan" || out == "-nan") out = "NaN";
          } else if constexpr (std::is_same_v<T, bool>) {
            if (t != kBool) mismatch("bool");
            out = x ? "t" : "f";
          } else if constexpr (std::is_same_v<T, Blob>) {
            if (t != kBytea) mismatch("std::vector<unsigned char>");
            out.assign(reinterpret_cast<const char*>(x.bytes.data()), x.bytes.size());
            b.formats[i] = 1;
          }
        },
        v);
  }
  return b;
}

namespace {

// The value arrays libpq reads, pointing into a bound statement's own data.
struct Args {
  std::vector<const char*> values;
  std::vector<int> lengths;
  template <class B>
  explicit Args(const B& b) : values(b.data.size()), lengths(b.data.size()) {
    for (std::size_t i = 0; i < b.data.size(); ++i) {
      values[i] = b.null[i] ? nullptr : b.data[i].c_str();
      lengths[i] = static_cast<int>(b.data[i].size());
    }
  }
};

}  // namespace

PgConnection::Result PgConnection::run(std::string_view sql, Params params) {
  Bound b = bind(sql, params);
  if (!later_.empty() || commit_in_flight_) {
    std::vector<Bound> tail;
    tail.push_back(std::move(b));
    return std::move(send_together(std::move(tail)).back());
  }
  const Args a(b);
  const int n = static_cast<int>(b.data.size());
  Result r(PQexecPrepared(conn_, b.name.c_str(), n, a.values.data(), a.lengths.data(), b.formats.data(), 0));
  const auto st = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
  if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK) return r;
  // A schema change can make a kept plan's result type stale: prepare afresh once.
  const char* code = r ? PQresultErrorField(r.get(), PG_DIAG_SQLSTATE) : nullptr;
  if (code && std::string_view(code) == "0A000" && PQtransactionStatus(conn_) == PQTRANS_IDLE) {
    cache_.erase(std::string(sql));
    return run(sql, params);
  }
  fail_from(r.get());
}

std::vector<PgConnection::Result> PgConnection::send_together(std::vector<Bound> tail) {
  // A COMMIT still on its way is answered first in the same pipeline: the
  // statements go out behind it without waiting for it.
  const bool commit_ahead = std::exchange(commit_in_flight_, false);
  std::vector<Bound> all = std::exchange(later_, {});
  const std::size_t first_tail = all.size();
  for (Bound& b : tail) all.push_back(std::move(b));
  if (!commit_ahead && PQenterPipelineMode(conn_) != 1) fail_from(nullptr);
  std::size_t sent = 0;
  std::string send_failure;
  for (const Bound& b : all) {
    const Args a(b);
    const int ok = b.name.empty()
                       ? PQsendQueryParams(conn_, b.text.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0)
                       : PQsendQueryPrepared(conn_, b.name.c_str(), static_cast<int>(b.data.size()), a.values.data(),
                                             a.lengths.data(), b.formats.data(), 0);
    if (ok != 1) {
      send_failure = trimmed(PQerrorMessage(conn_));
      break;
    }
    ++sent;
  }
  const bool synced = PQpipelineSync(conn_) == 1;
  // Every result is read, up to the sync, before anything is thrown: the
  // connection then leaves the pipeline ready for the next statement.
  std::vector<Result> out;
  out.reserve(all.size() - first_tail);
  Result failure;
  bool failed = !send_failure.empty();
  if (commit_ahead && !read_commit_ahead()) failed = true;
  std::vector<Result> later_rows(first_tail);  // the answers of query_later's
  for (std::size_t i = 0; i < sent; ++i) {
    Result r(PQgetResult(conn_));
    while (PGresult* more = PQgetResult(conn_)) PQclear(more);
    const auto st = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
    const bool ok = st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK;
    if (!ok && !failed) {
      failed = true;
      failure = std::move(r);
    }
    if (i >= first_tail) out.push_back(std::move(r));
    else if (ok && all[i].on_row) later_rows[i] = std::move(r);
  }
  if (synced) PQclear(PQgetResult(conn_));
  PQexitPipelineMode(conn_);
  for (std::size_t i = 0; i < std::min(sent, first_tail); ++i) {
    if (!all[i].on_row || !later_rows[i]) continue;
    const int rows = PQntuples(later_rows[i].get());
    for (int k = 0; k < rows; ++k) all[i].on_row(Row::postgres(later_rows[i].get(), k));
  }
  if (failed) {
    if (failure || send_failure.empty()) fail_from(failure.get());
    fail_db(DbFaultKind::Other, pg_client_error_text("error communicating with the server", send_failure));
  }
  return out;
}

#ifdef KR_TEST_SEAMS
// A failure the seam injects is a real failing statement: the server raises
// an I/O error, and a transaction in progress is left aborted (the
// statements waiting to go out, its BEGIN among them, go first).
#define KR_SEAM_POINT()                                                                              \
  if (seam::before_statement(sql) == seam::Action::Fail) {                                              \
    if (!later_.empty()) send_together({});                                                          \
    settle();                                                                                        \
    Result fault(PQexec(conn_, "DO $$BEGIN RAISE EXCEPTION 'disk I/O error' USING ERRCODE = '58030'; END$$")); \
    fail_from(fault.get());                                                                          \
  }
#else
#define KR_SEAM_POINT() ((void)0)
#endif
#define KR_SEAM_POINT_TEXT(text) \
  do {                           \
    [[maybe_unused]] const std::string_view sql = text; \
    KR_SEAM_POINT();             \
  } while (0)

std::int64_t PgConnection::execute(std::string_view sql, Params params) {
  KR_SEAM_POINT();
  Result r = run(sql, params);
  const char* n = PQcmdTuples(r.get());
  std::int64_t changed = 0;
  if (n && *n) std::from_chars(n, n + std::strlen(n), changed);
  return changed;
}

void PgConnection::query(std::string_view sql, Params params, FunctionRef<bool(const Row&)> on_row) {
  KR_SEAM_POINT();
  Result r = run(sql, params);
  const int rows = PQntuples(r.get());
  for (int i = 0; i < rows; ++i) {
    if (!on_row(Row::postgres(r.get(), i))) return;
  }
}

void PgConnection::execute_later(std::string_view sql, Params params) {
  if (!in_transaction()) {
    execute(sql, params);
    return;
  }
  KR_SEAM_POINT();
  later_.push_back(bind(sql, params));
}

void PgConnection::query_later(std::string_view sql, Params params, std::function<void(const Row&)> on_row) {
  if (!in_transaction()) return Connection::query_later(sql, params, std::move(on_row));
  KR_SEAM_POINT();
  later_.push_back(bind(sql, params));
  later_.back().on_row = std::move(on_row);
}

void PgConnection::query_all(std::span<const Step> steps) {
  std::vector<Bound> bound;
  bound.reserve(steps.size());
  for (const Step& step : steps) {
    [[maybe_unused]] const std::string_view sql = step.sql;
    KR_SEAM_POINT();
    bound.push_back(bind(step.sql, step.params));
  }
  std::vector<Result> results = send_together(std::move(bound));
  for (std::size_t k = 0; k < steps.size(); ++k) {
    const int rows = PQntuples(results[k].get());
    for (int i = 0; i < rows; ++i) {
      if (!steps[k].on_row(Row::postgres(results[k].get(), i))) break;
    }
  }
}

void PgConnection::batch(std::string_view sql) {
  KR_SEAM_POINT();
  settle_or_fail();
  if (!later_.empty()) send_together({});
  std::string text(sql);
  Result r(PQexec(conn_, text.c_str()));
  const auto st = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
  if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK && st != PGRES_EMPTY_QUERY) fail_from(r.get());
}

pg_conn* PgConnection::handle() {
  settle_or_fail();
  if (!later_.empty()) send_together({});
  return conn_;
}

bool PgConnection::in_transaction() const {
  if (begin_unsent()) return true;
  // The COMMIT on its way ended the transaction, as far as the caller goes.
  if (commit_in_flight_) return false;
  const auto s = PQtransactionStatus(conn_);
  return s == PQTRANS_INTRANS || s == PQTRANS_INERROR || s == PQTRANS_ACTIVE;
}

bool PgConnection::begin_unsent() const {
  if (later_.empty() || !later_.front().name.empty()) return false;
  const std::string& t = later_.front().text;
  return t == "BEGIN" || t.starts_with("BEGIN ") || t.starts_with("START TRANSACTION");
}

// The BEGIN goes out with the transaction's first statement, in one round
// trip with it.
void PgConnection::begin(TxMode) { begin_with("BEGIN"); }

void PgConnection::begin_with(std::string_view text) {
  KR_SEAM_POINT_TEXT("BEGIN");
  if (!later_.empty()) send_together({});
  Bound b;
  b.text = std::string(text);
  later_.push_back(std::move(b));
}

void PgConnection::commit() {
  if (later_.empty()) return batch("COMMIT");
  KR_SEAM_POINT_TEXT("COMMIT");
  std::vector<Bound> tail(1);
  tail[0].text = "COMMIT";
  send_together(std::move(tail));
}

void PgConnection::rollback() noexcept {
  const bool unsent = begin_unsent();
  later_.clear();
  if (!settle()) return;
  if (unsent || !in_transaction()) return;
  PQclear(PQexec(conn_, "ROLLBACK"));
}

void PgConnection::commit_read_unawaited() {
  // A transaction whose BEGIN never went out has nothing to end; one with
  // statements still waiting ends as any other.
  if (begin_unsent() && later_.size() == 1) {
    later_.clear();
    return;
  }
  if (!later_.empty() || commit_in_flight_) return commit();
  KR_SEAM_POINT_TEXT("COMMIT");
  // In a pipeline of its own, so that the next statements can follow it
  // before its answer is read.
  if (PQenterPipelineMode(conn_) != 1) fail_from(nullptr);
  commit_in_flight_ = true;
  if (PQsendQueryParams(conn_, "COMMIT", 0, nullptr, nullptr, nullptr, nullptr, 0) != 1 ||
      PQpipelineSync(conn_) != 1 || PQflush(conn_) != 0) {
    settle();
    fail_from(nullptr);
  }
}

bool PgConnection::read_commit_ahead() noexcept {
  bool ok = false;
  if (PGresult* r = PQgetResult(conn_)) {
    ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    PQclear(r);
    while (PGresult* more = PQgetResult(conn_)) PQclear(more);
  }
  PGresult* sync = PQgetResult(conn_);
  if (!sync || PQresultStatus(sync) != PGRES_PIPELINE_SYNC) ok = false;
  PQclear(sync);
  return ok;
}

bool PgConnection::settle() noexcept {
  if (!commit_in_flight_) return true;
  commit_in_flight_ = false;
  const bool ok = read_commit_ahead();
  PQexitPipelineMode(conn_);
  return ok && PQstatus(conn_) == CONNECTION_OK && PQtransactionStatus(conn_) == PQTRANS_IDLE;
}

bool PgConnection::ready_for_next_use() noexcept {
  // What the server sent while the connection sat idle is read without
  // waiting: a session it ended shows as the end of the stream, met by the
  // second read when the first took its last message.
  if (PQconsumeInput(conn_) != 1 || PQconsumeInput(conn_) != 1) return false;
  if (commit_in_flight_ && !PQisBusy(conn_) && !settle()) return false;
  return PQstatus(conn_) == CONNECTION_OK;
}

void PgConnection::settle_or_fail() {
  if (!settle()) fail_db(DbFaultKind::Other, pg_client_error_text("error communicating with the server", trimmed(PQerrorMessage(conn_))));
}

}  // namespace kr::db
