#include "db/move/shop_move.h"

#include <algorithm>
#include <fmt/format.h>
#include <optional>
#include <set>
#include <system_error>
#include <unordered_map>

#include "db/backup/recovery_code.h"
#include "db/events/domain_events.h"
#include "db/frame/error_text.h"
#include "db/migrations/migration_registry.h"
#include "db/move/carry_value.h"
#include "db/move/pg_copy.h"
#include "db/move/shop_move_proof.h"
#include "db/move/sqlite_stmt.h"
#include "db/move/sqlite_source_id.h"
#include "db/open/schema_level.h"
#include "db/util/ids.h"
#include "db/util/sql_quote.h"

namespace kr::db::move {

namespace {

constexpr std::string_view kMigrationsTable = "schema_migrations";
// A COPY batch is sent once it holds this many rows or bytes; a refused batch
// is sent again row by row, so the batch also bounds that retry.
constexpr std::size_t kBatchRows = 20000;
constexpr std::size_t kBatchBytes = 4 << 20;
// A batch's COPY lines go out in pieces of this size as they are made, so
// that the server reads them while the next rows are read from the file.
constexpr std::size_t kPieceBytes = 256 << 10;
// Rows that go as literals (they need DEFAULT, or the table keeps its rows)
// are sent in statements of at most this many rows or bytes.
constexpr std::size_t kLiteralRows = 200;
constexpr std::size_t kLiteralBytes = 1000000;

std::vector<ColumnInfo> pg_columns(PgConnection& pg, const std::string& table) {
  return pg.list(
      "SELECT column_name::text, data_type::text, is_nullable = 'NO', column_default IS NOT NULL\n"
      "             FROM information_schema.columns\n"
      "             WHERE table_schema = current_schema() AND table_name = $1 ORDER BY ordinal_position",
      {table}, [](const Row& r) {
        return ColumnInfo{r.text(0), column_kind_of(r.text_view(1)), r.boolean(2), r.boolean(3)};
      });
}

// Every table's columns, read in one query at the start of a run: most
// tables need nothing created or added, and the catalogue is slow to ask
// table by table.
using ColumnsByTable = std::unordered_map<std::string, std::vector<ColumnInfo>>;

ColumnsByTable all_pg_columns(PgConnection& pg) {
  ColumnsByTable out;
  pg.each(
      "SELECT table_name::text, column_name::text, data_type::text, is_nullable = 'NO', column_default IS NOT NULL\n"
      "             FROM information_schema.columns\n"
      "             WHERE table_schema = current_schema() ORDER BY table_name, ordinal_position",
      {}, [&](const Row& r) {
        out[r.text(0)].push_back(ColumnInfo{r.text(1), column_kind_of(r.text_view(2)), r.boolean(3), r.boolean(4)});
      });
  return out;
}

std::vector<std::string> sqlite_columns(SqliteConnection& s, const std::string& table) {
  std::vector<std::string> out;
  SqliteStmt stmt(s, "PRAGMA table_info(" + quote_sql_identifier(table) + ")");
  while (stmt.step()) out.push_back(stmt.text(1));
  return out;
}

// The PostgreSQL type for a column PostgreSQL lacks, from the storage
// classes of its values; nothing when it holds no value.
std::optional<std::string> column_type(SqliteConnection& s, const std::string& table, const std::string& column) {
  const std::string qc = quote_sql_identifier(column);
  SqliteStmt stmt(s, "SELECT DISTINCT typeof(" + qc + ") FROM " + quote_sql_identifier(table) + " WHERE " + qc +
                         " IS NOT NULL");
  std::set<std::string> found;
  while (stmt.step()) found.insert(stmt.text(0));
  if (found.empty()) return std::nullopt;
  const bool blob = found.count("blob") > 0, integer = found.count("integer") > 0, real = found.count("real") > 0,
             text = found.count("text") > 0;
  if (blob && (integer || real || text)) fail(table + "." + column + " mixes pictures or files with other values");
  if (blob) return "BYTEA";
  if (text) return "TEXT";
  if (real) return "DOUBLE PRECISION";
  return "BIGINT";
}

bool sqlite_has_row(SqliteConnection& s, const std::string& table) {
  SqliteStmt stmt(s, "SELECT 1 FROM " + quote_sql_identifier(table) + " LIMIT 1");
  return stmt.step();
}

template <class F>
void with_prefix(const std::string& prefix, F&& fn) {
  try {
    fn();
  } catch (const Error& e) {
    fail(prefix + e.what());
  }
}

// The rows waiting to be sent: COPY lines in one buffer, the rows that must
// go as literals beside them, and each row's label for the notes.
struct Batch {
  struct Row {
    std::size_t line_end;  // end of its COPY line in `copy`, or of its tuple in `literals`
    std::size_t label_end;
    bool literal;
  };
  std::string copy;
  std::string literals;
  std::string labels;
  std::vector<Row> rows;

  bool full() const { return rows.size() >= kBatchRows || copy.size() + literals.size() > kBatchBytes; }
  void clear() {
    copy.clear();
    literals.clear();
    labels.clear();
    rows.clear();
  }
};

class TableCopy {
 public:
  TableCopy(PgConnection& pg, const std::string& table, const std::vector<ColumnInfo>& columns, CarryReport& report)
      : pg_(pg), table_(table), report_(report), keep_rows_(table == kMigrationsTable) {
    std::string cols;
    for (const auto& c : columns) {
      if (!cols.empty()) cols += ", ";
      cols += quote_sql_identifier(c.name);
    }
    const std::string qt = quote_sql_identifier(table);
    copy_sql_ = "COPY " + qt + " (" + cols + ") FROM STDIN";
    insert_prefix_ = "INSERT INTO " + qt + " (" + cols + ") VALUES ";
    insert_suffix_ = keep_rows_ ? " ON CONFLICT DO NOTHING" : "";
  }

  void add(std::string_view label, std::string_view line, bool literal) {
    (literal ? batch_.literals : batch_.copy).append(line);
    batch_.labels.append(label);
    batch_.rows.push_back({(literal ? batch_.literals : batch_.copy).size(), batch_.labels.size(), literal});
    if (batch_.full()) flush();
    else if (!literal && batch_.copy.size() - streamed_ >= kPieceBytes) stream();
  }

  // Sends what is waiting; returns nothing, adds to arrived() and skipped().
  void flush() {
    if (batch_.rows.empty()) return;
    bool sent = false;
    // Taken here when none of the batch went out yet (else before its copy).
    if (!broken_ && !copy_) savepoint("SAVEPOINT");
    try {
      if (!broken_) {
        std::int64_t n = 0;
        if (!batch_.copy.empty()) {
          if (!copy_) copy_.emplace(pg_, copy_sql_);
          copy_->put(std::string_view(batch_.copy).substr(streamed_));
          n += copy_->end();
          copy_.reset();
        }
        n += send_literals();
        savepoint("RELEASE SAVEPOINT");
        arrived_ += static_cast<std::uint64_t>(n);
        sent = true;
      }
    } catch (const Error&) {
      copy_.reset();
    }
    if (!sent) {
      savepoint("ROLLBACK TO SAVEPOINT");
      one_by_one();
    }
    batch_.clear();
    streamed_ = 0;
    broken_ = false;
  }

  std::uint64_t arrived() const { return arrived_; }
  std::uint64_t skipped() const { return skipped_; }
  bool keeps_rows() const { return keep_rows_; }

 private:
  void savepoint(const char* command) { pg_.batch(std::string(command) + " kr_carry"); }

  // The batch's COPY lines so far go out; the batch's savepoint is taken
  // before its copy starts. A copy that cannot start leaves the batch to
  // flush(), which sends it again row by row.
  void stream() {
    if (broken_) return;
    try {
      if (!copy_) {
        savepoint("SAVEPOINT");
        copy_.emplace(pg_, copy_sql_);
      }
      copy_->put(std::string_view(batch_.copy).substr(streamed_));
      streamed_ = batch_.copy.size();
    } catch (const Error&) {
      broken_ = true;
    }
  }

  std::int64_t send_literals() {
    std::int64_t n = 0;
    std::string sql;
    std::size_t in_statement = 0;
    std::size_t start = 0;
    auto send = [&] {
      if (in_statement == 0) return;
      n += simple_statement_rows(pg_, insert_prefix_ + sql + insert_suffix_);
      sql.clear();
      in_statement = 0;
    };
    for (const auto& row : batch_.rows) {
      if (!row.literal) continue;
      if (in_statement > 0) sql += ", ";
      sql.append(batch_.literals, start, row.line_end - start);
      start = row.line_end;
      if (++in_statement >= kLiteralRows || sql.size() > kLiteralBytes) send();
    }
    send();
    return n;
  }

  void one_by_one() {
    std::size_t copy_start = 0, literal_start = 0, label_start = 0;
    for (const auto& row : batch_.rows) {
      std::size_t& start = row.literal ? literal_start : copy_start;
      const std::string& buffer = row.literal ? batch_.literals : batch_.copy;
      const std::string_view line(buffer.data() + start, row.line_end - start);
      const std::string_view label(batch_.labels.data() + label_start, row.label_end - label_start);
      start = row.line_end;
      label_start = row.label_end;
      savepoint("SAVEPOINT");
      try {
        const std::int64_t n = row.literal ? simple_statement_rows(pg_, insert_prefix_ + std::string(line) + insert_suffix_)
                                           : copy_from_stdin(pg_, copy_sql_, line);
        savepoint("RELEASE SAVEPOINT");
        arrived_ += static_cast<std::uint64_t>(n);
      } catch (const Error& e) {
        savepoint("ROLLBACK TO SAVEPOINT");
        ++skipped_;
        report_.add(table_ + " (" + std::string(label) + "): " + e.what());
      }
    }
  }

  PgConnection& pg_;
  const std::string& table_;
  CarryReport& report_;
  bool keep_rows_;
  std::string copy_sql_, insert_prefix_, insert_suffix_;
  Batch batch_;
  std::optional<CopyIn> copy_;  // the batch's copy, while its lines go out
  std::size_t streamed_ = 0;     // bytes of the batch's COPY lines sent
  bool broken_ = false;          // its copy could not start
  std::uint64_t arrived_ = 0;
  std::uint64_t skipped_ = 0;
};

std::string row_label(const std::string& column, const SqliteValue& v, std::uint64_t n) {
  switch (v.cls) {
    case SqliteValue::Class::Integer: return column + " " + std::to_string(v.i);
    case SqliteValue::Class::Text: return column + " " + lossy_utf8(v.bytes);
    default: return "row " + std::to_string(n);
  }
}

}  // namespace

void CarryReport::add(std::string note) {
  ++count;
  if (samples.size() < kKept) samples.push_back(std::move(note));
}

std::optional<std::string> shop_move_carry_error(const CarryReport& report) {
  if (report.count == 0) return std::nullopt;
  std::string out = report.count == 1 ? std::string("1 value cannot be carried:")
                                      : fmt::format("{} values cannot be carried:", report.count);
  for (const auto& s : report.samples) out += "\n- " + s;
  if (report.count > report.samples.size()) {
    out += fmt::format("\n- \xE2\x80\xA6 and {} more", report.count - report.samples.size());
  }
  return out;
}

std::vector<std::string> shop_move_list_tables(Connection& sqlite) {
  auto names = sqlite.list(
      "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name", {},
      [](const Row& r) { return r.text(0); });
  std::erase(names, std::string("sync_changes"));
  std::erase(names, std::string("sync_compacted"));  // how far this file's journal was compacted
  std::erase(names, std::string("sync_identity"));   // the target keeps a journal of its own
  std::erase(names, std::string("ledger_sale_months"));   // derived from the records, kept by each database
  std::erase(names, std::string("ledger_other_months"));
  std::erase(names, std::string("item_last_sales"));  // derived again by the target's triggers as the sales go in
  std::erase(names, std::string("item_last_sales_stale"));
  std::erase(names, std::string("item_last_sales_raising"));  // SQLite's own, and empty
  return names;
}

namespace {

std::optional<std::uint64_t> copy_table(SqliteConnection& sqlite, PgConnection& pg, const std::string& table,
                                        CarryReport& report, const ColumnsByTable* known_columns) {
  const std::string qt = quote_sql_identifier(table);
  bool changed = false;
  auto pg_cols = [&] {
    if (known_columns && !changed) {
      const auto it = known_columns->find(table);
      return it == known_columns->end() ? std::vector<ColumnInfo>{} : it->second;
    }
    return pg_columns(pg, table);
  }();
  if (pg_cols.empty()) {
    if (!sqlite_has_row(sqlite, table)) return std::nullopt;
    std::string defs;
    for (const auto& name : sqlite_columns(sqlite, table)) {
      if (!defs.empty()) defs += ", ";
      defs += quote_sql_identifier(name) + " " + column_type(sqlite, table, name).value_or("TEXT");
    }
    with_prefix(table + ": ", [&] { pg.batch("CREATE TABLE IF NOT EXISTS " + qt + " (" + defs + ")"); });
    changed = true;
    pg_cols = pg_columns(pg, table);
  }
  const auto names = sqlite_columns(sqlite, table);
  for (const auto& name : names) {
    const bool known = std::any_of(pg_cols.begin(), pg_cols.end(), [&](const ColumnInfo& c) { return c.name == name; });
    if (known) continue;
    // A column holding only NULL is left behind: it has no type to give.
    const auto type = column_type(sqlite, table, name);
    if (!type) continue;
    with_prefix(table + "." + name + ": ",
                [&] { pg.batch("ALTER TABLE " + qt + " ADD COLUMN IF NOT EXISTS " + quote_sql_identifier(name) + " " + *type); });
    changed = true;
  }
  if (changed) pg_cols = pg_columns(pg, table);
  std::vector<ColumnInfo> columns;
  for (auto& c : pg_cols) {
    if (std::find(names.begin(), names.end(), c.name) != names.end()) columns.push_back(std::move(c));
  }
  const bool keep_rows = table == kMigrationsTable;
  if (!keep_rows) with_prefix(table + ": ", [&] { pg.batch("DELETE FROM " + qt); });
  if (columns.empty()) return 0;

  std::string cols;
  std::size_t label_column = 0;
  for (std::size_t j = 0; j < columns.size(); ++j) {
    if (j) cols += ", ";
    cols += quote_sql_identifier(columns[j].name);
    if (columns[j].name == "id") label_column = j;
  }
  if (columns[label_column].name != "id") label_column = 0;

  TableCopy copy(pg, table, columns, report);
  SqliteStmt rows(sqlite, "SELECT " + cols + " FROM " + qt);
  std::uint64_t read = 0;
  std::uint64_t skipped = 0;
  Carried carried;
  std::string problem, line;
  std::vector<SqliteValue> values(columns.size());
  while (rows.step()) {
    const std::uint64_t n = ++read;
    for (std::size_t j = 0; j < columns.size(); ++j) values[j] = rows.value(static_cast<int>(j));
    line.clear();
    bool bad = false;
    bool literal = keep_rows;
    for (std::size_t j = 0; j < columns.size(); ++j) {
      if (!carry_value(columns[j], values[j], carried, problem)) {
        report.add(table + " (" + row_label(columns[label_column].name, values[label_column], n) + "): " +
                   columns[j].name + " " + problem);
        bad = true;
        continue;
      }
      if (bad || literal) continue;
      if (carried.form == Carried::Form::Default) {
        literal = true;
        continue;
      }
      if (j) line.push_back('\t');
      append_copy_field(line, carried);
    }
    if (bad) {
      ++skipped;
      continue;
    }
    if (literal) {
      // COPY has no DEFAULT: such rows go as a tuple of literals.
      line = "(";
      for (std::size_t j = 0; j < columns.size(); ++j) {
        carry_value(columns[j], values[j], carried, problem);
        if (j) line += ", ";
        line += carried_literal(carried);
      }
      line += ")";
    } else {
      line.push_back('\n');
    }
    copy.add(row_label(columns[label_column].name, values[label_column], n), line, literal);
  }
  copy.flush();
  skipped += copy.skipped();
  const std::uint64_t arrived = copy.arrived();
  if (skipped > 0 || arrived == read || keep_rows) return arrived;
  fail(fmt::format("{}: {} rows read, {} arrived", table, read, arrived));
}

}  // namespace

std::optional<std::uint64_t> shop_move_copy_table(SqliteConnection& sqlite, PgConnection& pg, const std::string& table,
                                                  CarryReport& report) {
  return copy_table(sqlite, pg, table, report, nullptr);
}

MoveOutcome shop_move_run(DbState& target, const std::filesystem::path& path, bool keep_proof) {
  std::error_code ec;
  const auto st = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::exists(st)) fail("This PC's database file was not found");
  auto sqlite = SqliteConnection::open(path, /*wal=*/false);
  // A file a newer program wrote carries tables and rows this one does not
  // know how to move, and its level would come along and shut this program
  // out of the shop it just made.
  refuse_newer_schema(*sqlite);
  const std::string merge_id = std::string(kMergeIdPrefix) + sqlite_source_id(*sqlite);
  // Every table is read from one state of the file, whoever writes to it
  // meanwhile, and the proof is of that state.
  SqliteReadSnapshot snapshot(*sqlite);
  const std::optional<std::string> proof =
      keep_proof ? std::optional<std::string>(sqlite_content_digest(*sqlite)) : std::nullopt;

  return target.run([&](Connection& c) -> MoveOutcome {
    auto* pg = dynamic_cast<PgConnection*>(&c);
    if (!pg) fail("A shop is moved into PostgreSQL only");
    Transaction tx(c);
    // Literals below are written with single quotes doubled only; that is
    // safe only with standard strings, whatever the server's default.
    c.batch("SET LOCAL standard_conforming_strings = on");
    take_open_lock(c, kHandoverBackfillLockKey);
    if (migration_recorded(c, kShopMovedMark)) return MoveOutcome{};
    try {
      // Rows arrive without triggers or foreign-key checks, so the tables can
      // come in name order.
      c.batch("SET LOCAL session_replication_role = replica");
    } catch (const Error& e) {
      fail(std::string("This database is not KR's own: ") + e.what());
    }
    ensure_domain_events_pg_tx(c);

    MoveOutcome out{true, 0, 0};
    CarryReport report;
    std::vector<std::string> moved;
    const auto known_columns = all_pg_columns(*pg);
    for (const auto& table : shop_move_list_tables(*sqlite)) {
      const auto n = copy_table(*sqlite, *pg, table, report, &known_columns);
      if (!n) continue;
      ++out.tables;
      out.rows += *n;
      moved.push_back(table);
    }
    if (auto text = shop_move_carry_error(report)) fail(*text);

    const auto serials = c.list(
        "SELECT table_name::text, column_name::text FROM information_schema.columns\n"
        "             WHERE table_schema = current_schema() AND (column_default LIKE 'nextval(%' OR is_identity = 'YES')",
        {}, [](const Row& r) { return std::pair{r.text(0), r.text(1)}; });
    for (const auto& [table, column] : serials) {
      if (std::find(moved.begin(), moved.end(), table) == moved.end()) continue;
      const std::string qc = quote_sql_identifier(column);
      with_prefix(table + "." + column + ": ", [&] {
        c.batch("SELECT setval(pg_get_serial_sequence(" + sql_quote_literal(quote_sql_identifier(table)) + ", " +
                sql_quote_literal(column) + "), COALESCE(MAX(" + qc + "), 1), MAX(" + qc + ") IS NOT NULL) FROM " +
                quote_sql_identifier(table));
      });
    }
    // The till's backup code becomes the shop's, readable by every till.
    backup::unseal_shop_recovery_code(c);
    const std::string at = now_timestamp_text();
    record_migration(c, kShopMovedMark, at);
    record_migration(c, merge_id, at);
    if (proof) shop_move_proof_record(c, *proof);
    tx.commit();
    return out;
  });
}

}  // namespace kr::db::move
