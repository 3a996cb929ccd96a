#include "db/sync/snapshot_rows.h"

#include <sqlite3.h>

#include <algorithm>
#include <bit>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>

#include "db/error.h"
#include "db/frame/error_text.h"
#include "db/move/pg_copy.h"

namespace kr::db {

namespace {

// One value as the reading side converted it: a number, or the place of its
// bytes in the slice.
struct Value {
  enum Kind : std::uint8_t { Null, Integer, Real, Text, Blob };
  Kind kind = Null;
  std::uint32_t len = 0;
  union {
    std::int64_t i;
    double d;
    std::size_t off;
  };
};

// Rows of one table on their way from the reading side to the writing side.
struct Slice {
  std::size_t table = 0;
  std::size_t rows = 0;
  bool last = false;  // the table's last slice (it may hold no row)
  std::string bytes;
  std::vector<Value> values;  // rows x columns
  void clear() {
    rows = 0;
    last = false;
    bytes.clear();
    values.clear();
  }
};

// Enough rows per slice that handing one over costs nothing beside its rows,
// few enough that the slices in flight stay a few megabytes.
constexpr std::size_t kSliceBytes = 512 * 1024;
constexpr std::size_t kSliceRows = 4096;
constexpr std::size_t kSlices = 4;

// Thrown on the reading side when the writing side gave up.
struct Stopped {};

// The slices in flight: a fixed set goes round between the two sides.
class Pipe {
 public:
  Pipe() {
    for (std::size_t i = 0; i < kSlices; ++i) free_.push_back(std::make_unique<Slice>());
  }

  // Reading side: an empty slice, once the writer has handed one back.
  std::unique_ptr<Slice> take_empty() {
    std::unique_lock lock(m_);
    cv_.wait(lock, [&] { return stopped_ || !free_.empty(); });
    if (stopped_) throw Stopped{};
    auto s = std::move(free_.back());
    free_.pop_back();
    s->clear();
    return s;
  }
  void send(std::unique_ptr<Slice> s) {
    std::lock_guard lock(m_);
    full_.push_back(std::move(s));
    cv_.notify_all();
  }
  // Reading side, at its end: nothing more comes, with its failure if any.
  void finish(std::exception_ptr error) {
    std::lock_guard lock(m_);
    finished_ = true;
    error_ = std::move(error);
    cv_.notify_all();
  }

  // Writing side: the next slice; nothing after the last one. Rethrows the
  // reading side's failure once the slices read before it are written.
  std::unique_ptr<Slice> receive() {
    std::unique_lock lock(m_);
    cv_.wait(lock, [&] { return finished_ || !full_.empty(); });
    if (!full_.empty()) {
      auto s = std::move(full_.front());
      full_.pop_front();
      return s;
    }
    if (error_) std::rethrow_exception(error_);
    return nullptr;
  }
  void give_back(std::unique_ptr<Slice> s) {
    std::lock_guard lock(m_);
    free_.push_back(std::move(s));
    cv_.notify_all();
  }
  void stop() {
    std::lock_guard lock(m_);
    stopped_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<std::unique_ptr<Slice>> free_;
  std::deque<std::unique_ptr<Slice>> full_;
  bool finished_ = false, stopped_ = false;
  std::exception_ptr error_;
};

void append_bytes(Slice& s, Value& v, const void* data, std::size_t n) {
  if (n > std::numeric_limits<std::uint32_t>::max()) fail("snapshot: a value of " + std::to_string(n) + " bytes");
  v.off = s.bytes.size();
  v.len = static_cast<std::uint32_t>(n);
  s.bytes.append(static_cast<const char*>(data), n);
}

// A number as the binary copy sends it: its bytes, the most significant
// first.
std::uint64_t big_endian(const move::CopyField& f) {
  std::uint64_t x = 0;
  for (const char ch : *f) x = (x << 8) | static_cast<unsigned char>(ch);
  return x;
}

[[noreturn]] void bad_size(const move::CopyField& f, const char* what) {
  fail(std::string("invalid ") + what + " value of " + std::to_string(f->size()) + " bytes");
}

// One row of the binary copy converted into the slice, in the columns'
// order. An integer comes as a flag (one byte), an integer (four) or a
// bigint (eight), a float as a double, as the column's type sends it or as
// the copy's query cast it.
void convert_row(const std::vector<move::CopyField>& fields, const std::vector<ColumnKind>& kinds, Slice& s) {
  if (fields.size() != kinds.size()) fail("snapshot: the row has " + std::to_string(fields.size()) + " values");
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    Value v;
    v.off = 0;
    const move::CopyField& f = fields[i];
    if (!f) {
      v.kind = Value::Null;
    } else if (kinds[i] == ColumnKind::Integer) {
      v.kind = Value::Integer;
      const std::uint64_t x = f->size() <= 8 ? big_endian(f) : 0;
      switch (f->size()) {
        case 1: v.i = static_cast<std::int64_t>(x); break;
        case 4: v.i = static_cast<std::int32_t>(x); break;
        case 8: v.i = static_cast<std::int64_t>(x); break;
        default: bad_size(f, "integer");
      }
    } else if (kinds[i] == ColumnKind::Real) {
      v.kind = Value::Real;
      const std::uint64_t x = f->size() <= 8 ? big_endian(f) : 0;
      if (f->size() != 8) bad_size(f, "floating-point");
      v.d = std::bit_cast<double>(x);
    } else {
      v.kind = kinds[i] == ColumnKind::Blob ? Value::Blob : Value::Text;
      append_bytes(s, v, f->data(), f->size());
    }
    s.values.push_back(v);
  }
  ++s.rows;
}

// Reading side: every table's COPY, a slice at a time; a table's last slice
// is sent also when it holds no row, so the writer knows where tables end.
void read_tables(PgConnection& pg, const std::vector<TableRowsCopy>& tables, Pipe& pipe) {
  for (std::size_t t = 0; t < tables.size(); ++t) {
    auto slice = pipe.take_empty();
    slice->table = t;
    try {
      move::copy_binary_to_stdout(pg, tables[t].copy_sql, [&](const std::vector<move::CopyField>& row) {
        convert_row(row, tables[t].kinds, *slice);
        if (slice->bytes.size() >= kSliceBytes || slice->rows >= kSliceRows) {
          pipe.send(std::move(slice));
          slice = pipe.take_empty();
          slice->table = t;
        }
      });
    } catch (const Error& e) {
      fail(tables[t].name + ": " + e.what());
    }
    slice->last = true;
    pipe.send(std::move(slice));
  }
}

sqlite3_stmt* prepare(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* stmt = nullptr;
  const int rc = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    std::string text = sqlite_error_text(db, rc);
    sqlite3_finalize(stmt);
    fail(text);
  }
  return stmt;
}

// The values part of an insert of `rows` rows of `columns` values each.
std::string values_of(std::size_t rows, std::size_t columns) {
  std::string out = " VALUES ";
  std::size_t n = 0;
  for (std::size_t r = 0; r < rows; ++r) {
    out += r ? ", (" : "(";
    for (std::size_t c = 0; c < columns; ++c) out += (c ? ", ?" : "?") + std::to_string(++n);
    out += ')';
  }
  return out;
}

// Rows per statement of the many-row insert: enough that a statement's own
// work (its cursors, its statement transaction) is spread over many rows,
// within SQLite's bound on a statement's parameters.
constexpr std::size_t kRowsPerStatement = 32;
constexpr std::size_t kMaxParameters = 32766;

// A table's prepared inserts, bound from a slice. The slice's bytes stay
// where they are until the rows are stepped, so texts are bound without a
// copy. Rows go in many to a statement by the plain insert, which checks no
// more than the rows' own constraints. When SQLite refuses one of them, the
// statement is undone and its rows go again one at a time, and a row the
// plain insert refuses goes by the fallback, whose conflict rule decides
// what the copy keeps. The many-row and fallback statements are made when
// first needed.
class RowInsert {
 public:
  RowInsert(SqliteConnection& c, const TableRowsCopy& table)
      : db_(c.handle()), into_(table.insert_into), fallback_into_(table.fallback_into), columns_(table.kinds.size()) {
    many_rows_ = std::max<std::size_t>(1, std::min(kRowsPerStatement, kMaxParameters / std::max<std::size_t>(1, columns_)));
    one_ = prepare(db_, into_ + values_of(1, columns_));
  }
  ~RowInsert() { finalize(); }
  RowInsert(const RowInsert&) = delete;
  RowInsert& operator=(const RowInsert&) = delete;

  void insert_all(const Slice& s) {
    const Value* row = s.values.data();
    std::size_t left = s.rows;
    const char* bytes = s.bytes.data();
    // Most of a shop's tables hold a handful of rows: the many-row statement
    // is made only for a table that fills one.
    if (!many_ && many_rows_ > 1 && left >= many_rows_) many_ = prepare(db_, into_ + values_of(many_rows_, columns_));
    while (many_ && left >= many_rows_) {
      const int rc = step(many_, row, many_rows_, bytes);
      if ((rc & 0xff) == SQLITE_CONSTRAINT) {
        insert_each(row, many_rows_, bytes);
      } else if (rc != SQLITE_DONE) {
        fail(sqlite_error_text(db_, rc));
      }
      row += many_rows_ * columns_;
      left -= many_rows_;
    }
    insert_each(row, left, bytes);
  }

 private:
  void insert_each(const Value* row, std::size_t rows, const char* bytes) {
    for (std::size_t r = 0; r < rows; ++r, row += columns_) {
      int rc = step(one_, row, 1, bytes);
      if ((rc & 0xff) == SQLITE_CONSTRAINT && !fallback_into_.empty()) {
        if (!fallback_) fallback_ = prepare(db_, fallback_into_ + values_of(1, columns_));
        rc = step(fallback_, row, 1, bytes);
      }
      if (rc != SQLITE_DONE) fail(sqlite_error_text(db_, rc));
    }
  }

  int step(sqlite3_stmt* stmt, const Value* values, std::size_t rows, const char* bytes) {
    const std::size_t n = rows * columns_;
    for (std::size_t i = 0; i < n; ++i) bind(stmt, static_cast<int>(i) + 1, values[i], bytes);
    const int rc = sqlite3_step(stmt);
    sqlite3_reset(stmt);
    return rc;
  }

  void bind(sqlite3_stmt* stmt, int at, const Value& v, const char* bytes) {
    int rc = SQLITE_OK;
    switch (v.kind) {
      case Value::Null: rc = sqlite3_bind_null(stmt, at); break;
      case Value::Integer: rc = sqlite3_bind_int64(stmt, at, v.i); break;
      case Value::Real: rc = sqlite3_bind_double(stmt, at, v.d); break;
      case Value::Blob: rc = sqlite3_bind_blob64(stmt, at, bytes + v.off, v.len, SQLITE_STATIC); break;
      case Value::Text: rc = sqlite3_bind_text64(stmt, at, bytes + v.off, v.len, SQLITE_STATIC, SQLITE_UTF8); break;
    }
    if (rc != SQLITE_OK) fail(sqlite_error_text(db_, rc));
  }

  void finalize() {
    for (sqlite3_stmt* s : {one_, many_, fallback_}) sqlite3_finalize(s);
  }

  sqlite3* db_;
  std::string into_, fallback_into_;
  std::size_t columns_, many_rows_ = 1;
  sqlite3_stmt* one_ = nullptr;
  sqlite3_stmt* many_ = nullptr;
  sqlite3_stmt* fallback_ = nullptr;
};

}  // namespace

void copy_rows_into(PgConnection& pg, SqliteConnection& snap, const std::vector<TableRowsCopy>& tables) {
  Pipe pipe;
  std::thread reader([&] {
    std::exception_ptr error;
    try {
      read_tables(pg, tables, pipe);
    } catch (const Stopped&) {
    } catch (...) {
      error = std::current_exception();
    }
    pipe.finish(error);
  });
  // The reader is stopped and joined on every way out of here.
  struct Join {
    Pipe& pipe;
    std::thread& t;
    ~Join() {
      pipe.stop();
      t.join();
    }
  } join{pipe, reader};

  std::unique_ptr<RowInsert> insert;
  std::size_t current = tables.size();
  while (auto slice = pipe.receive()) {
    const TableRowsCopy& table = tables[slice->table];
    try {
      if (slice->table != current) {
        insert = std::make_unique<RowInsert>(snap, table);
        current = slice->table;
      }
      insert->insert_all(*slice);
    } catch (const Error& e) {
      fail(table.name + ": " + e.what());
    }
    if (slice->last) insert.reset();
    pipe.give_back(std::move(slice));
  }
}

}  // namespace kr::db
