#include "db/move/sqlite_merge.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fmt/format.h>
#include <limits>
#include <set>
#include <system_error>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "db/backup/recovery_code.h"
#include "db/config/text.h"
#include "db/events/domain_events.h"
#include "db/migrations/migration_registry.h"
#include "db/move/carry_value.h"
#include "db/move/merge_row_work.h"
#include "db/move/pg_copy.h"
#include "db/move/sqlite_source_id.h"
#include "db/move/sqlite_stmt.h"
#include "db/open/posting_guards.h"
#include "db/open/schema_queries.h"
#include "db/registers/register_binding.h"
#include "db/repairs/repair_ticket.h"
#include "db/util/ids.h"
#include "db/util/sql_quote.h"

namespace kr::db::move {

namespace {

constexpr std::size_t kChunkBytes = 4 << 20;
// The server reads what it is sent while the next rows are made.
constexpr std::size_t kPieceBytes = 256 << 10;
constexpr const char* kStaging = "kr_merge_rows";

// The catalogue's reference tables, matched by normalised name; each file id
// is mapped to the shop's id for the same name.
struct Reference {
  std::string_view table;
  std::string_view id_kind;  // for a new id when the file's id is taken
  std::vector<std::string_view> self_columns;  // columns naming rows of the same table
};
const std::vector<Reference>& references() {
  static const std::vector<Reference> r{{"product_families", "family", {"parent_id", "merged_into_id"}},
                                        {"catalog_brands", "brand", {"merged_into_id"}},
                                        {"catalog_aisles", "aisle", {"merged_into_id"}}};
  return r;
}
// Columns of copied tables that name a reference row.
struct ReferenceColumn {
  std::string_view table, column, reference;
};
const std::vector<ReferenceColumn>& reference_columns() {
  static const std::vector<ReferenceColumn> r{{"products", "family_id", "product_families"},
                                              {"products", "brand_id", "catalog_brands"},
                                              {"products", "aisle_id", "catalog_aisles"}};
  return r;
}

// Columns of copied tables that name a register, or the cash location of
// its drawer (which has the register's id).
struct RegisterColumn {
  std::string_view table, column;
};
const std::vector<RegisterColumn>& register_columns() {
  static const std::vector<RegisterColumn> r{{"registers", "id"},
                                             {"register_sessions", "register_id"},
                                             {"register_session_transfer_locks", "register_id"},
                                             {"register_session_transfer_locks", "target_register_id"},
                                             {"removed_lines", "register_id"},
                                             {"sales", "register_id"},
                                             {"customer_returns", "register_id"},
                                             {"shifts", "register_id"},
                                             {"work_sessions", "register_id"},
                                             {"pending_handovers", "register_id"},
                                             {"cash_movements", "register_id"},
                                             {"cash_locations", "id"},
                                             {"cash_transfers", "from_location"},
                                             {"cash_transfers", "to_location"},
                                             {"closure_registers", "register_id"},
                                             {"payroll_periods", "payment_location_id"},
                                             {"staff_payments", "location_id"},
                                             {"staff_payments", "register_id"},
                                             {"expenses", "register_id"}};
  return r;
}
constexpr const char* kRegisterIds = "registers";  // the key of the register map among the merge's maps
constexpr const char* kClosureIds = "closures";    // file closure -> the shop's closure of the same day
// Columns holding a closure's withdrawal id, "<closure>:<register>:withdrawal":
// the shop's Z finds a drawer's withdrawal by that id.
const std::vector<RegisterColumn>& withdrawal_columns() {
  static const std::vector<RegisterColumn> r{{"cash_transfers", "id"}, {"closure_registers", "withdrawn_transfer_id"}};
  return r;
}
constexpr std::string_view kWithdrawalSuffix = ":withdrawal";

using IdMap = std::unordered_map<std::string, std::string>;

struct Column {
  std::string name;
  std::string data_type;
  std::optional<std::int64_t> shift;  // a shifted key column (shift not 0)
  const IdMap* ids = nullptr;          // a column naming a reference row
  const IdMap* withdrawal_registers = nullptr;  // a withdrawal id, which names its register
};

// The withdrawal id of a moved register names the register's id in the shop.
void rename_withdrawal(std::string& id, const IdMap& registers) {
  if (!id.ends_with(kWithdrawalSuffix)) return;
  for (const auto& [from, to] : registers) {
    const std::string middle = ":" + from + std::string(kWithdrawalSuffix);
    if (id.size() > middle.size() && id.ends_with(middle)) {
      id = id.substr(0, id.size() - middle.size()) + ":" + to + std::string(kWithdrawalSuffix);
      return;
    }
  }
}

std::vector<std::pair<std::string, std::string>> pg_column_types(PgConnection& pg, std::string_view table) {
  return pg.list(
      "SELECT column_name::text, data_type::text FROM information_schema.columns\n"
      "             WHERE table_schema = current_schema() AND table_name = $1 ORDER BY ordinal_position",
      {std::string(table)}, [](const Row& r) { return std::pair{r.text(0), r.text(1)}; });
}

std::vector<std::string> sqlite_column_names(SqliteConnection& s, std::string_view table) {
  std::vector<std::string> out;
  SqliteStmt stmt(s, "PRAGMA table_info(" + quote_sql_identifier(table) + ")");
  while (stmt.step()) out.push_back(stmt.text(1));
  return out;
}

std::string utf8_checked(std::string_view bytes) {
  if (auto e = utf8_error(bytes)) fail(*e);
  return std::string(bytes);
}

// A shifted key: the value plus the shift, from an integer or a decimal text.
std::int64_t shifted(const SqliteValue& v, std::int64_t shift) {
  std::int64_t base = 0;
  switch (v.cls) {
    case SqliteValue::Class::Integer:
      base = v.i;
      break;
    case SqliteValue::Class::Text: {
      const std::string t = utf8_checked(v.bytes);
      if (t.empty()) fail("cannot parse integer from empty string");
      std::string_view digits = t;
      if (digits.front() == '+') digits.remove_prefix(1);
      const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), base);
      if (r.ec == std::errc::result_out_of_range) {
        fail(digits.front() == '-' ? "number too small to fit in target type" : "number too large to fit in target type");
      }
      if (r.ec != std::errc() || r.ptr != digits.data() + digits.size() || digits.empty() ||
          (t.front() == '+' && digits.front() == '-')) {
        fail("invalid digit found in string");
      }
      break;
    }
    default:
      fail("Invalid type");
  }
  std::int64_t out = 0;
  if (__builtin_add_overflow(base, shift, &out)) fail("number too large to fit in target type");
  return out;
}

// Appends one value in COPY's text format, by the merge's rules.
void append_field(std::string& line, const Column& col, const SqliteValue& v, Carried& scratch) {
  if (col.shift) {
    line += std::to_string(shifted(v, *col.shift));
    return;
  }
  switch (v.cls) {
    case SqliteValue::Class::Null:
      line += "\\N";
      return;
    case SqliteValue::Class::Integer:
      if (col.data_type == "boolean") line += v.i == 0 ? "f" : "t";
      else line += std::to_string(v.i);
      return;
    case SqliteValue::Class::Real:
      if (!std::isfinite(v.x)) fail("non-finite number in legacy database");
      line += number_text(v.x);
      return;
    case SqliteValue::Class::Text: {
      scratch.form = Carried::Form::Text;
      scratch.text = utf8_checked(v.bytes);
      if (col.ids) {
        if (auto it = col.ids->find(scratch.text); it != col.ids->end()) scratch.text = it->second;
      }
      if (col.withdrawal_registers) rename_withdrawal(scratch.text, *col.withdrawal_registers);
      append_copy_field(line, scratch);
      return;
    }
    case SqliteValue::Class::Blob:
      if (col.data_type != "bytea") {
        fail(fmt::format("column \"{}\" is of type {} but expression is of type bytea", col.name, col.data_type));
      }
      scratch.form = Carried::Form::Bytes;
      scratch.text.assign(v.bytes);
      append_copy_field(line, scratch);
      return;
  }
}

// The file's rows of `table` as COPY text, handed to `lines` in small
// pieces as they are made, and every few megabytes `chunk` is called with
// the same rows' columns at `picked` (in that order) since its last call;
// how many were read.
template <class Lines, class Chunk>
std::uint64_t send_rows(SqliteConnection& sqlite, std::string_view table, const std::string& where,
                        const std::vector<Column>& columns, const std::string& cols,
                        const std::vector<std::size_t>& picked, Lines&& lines, Chunk&& chunk) {
  std::uint64_t read = 0;
  std::size_t in_chunk = 0;
  std::string data, part;
  std::vector<std::pair<std::size_t, std::size_t>> fields(columns.size());
  Carried scratch;
  SqliteStmt rows(sqlite, "SELECT " + cols + " FROM " + quote_sql_identifier(table) + (where.empty() ? "" : " WHERE " + where));
  while (rows.step()) {
    ++read;
    const std::size_t line_start = data.size();
    for (std::size_t j = 0; j < columns.size(); ++j) {
      if (j) data.push_back('\t');
      fields[j].first = data.size();
      append_field(data, columns[j], rows.value(static_cast<int>(j)), scratch);
      fields[j].second = data.size();
    }
    data.push_back('\n');
    in_chunk += data.size() - line_start;
    if (!picked.empty()) {
      for (std::size_t k = 0; k < picked.size(); ++k) {
        if (k) part.push_back('\t');
        const auto [from, to] = fields[picked[k]];
        part.append(data, from, to - from);
      }
      part.push_back('\n');
    }
    if (data.size() >= kPieceBytes) {
      lines(std::string_view(data));
      data.clear();
    }
    if (in_chunk >= kChunkBytes) {
      if (!data.empty()) lines(std::string_view(data));
      data.clear();
      chunk(part);
      part.clear();
      in_chunk = 0;
    }
  }
  if (!data.empty()) lines(std::string_view(data));
  if (in_chunk) chunk(part);
  return read;
}

// Copies the file's rows of `table` into the shop's table, first record
// wins. Nothing when the file lacks the table or shares no column with the
// shop. `where`, when not empty, picks the file's rows to copy; the others
// count as skipped.
//
// The rows are sent straight into the table first, as most tables share no
// row with the shop; when that fails (a row the shop holds, or any other
// refusal) it is undone, and the rows go through a staging table into the
// shop's, colliding ones skipped, which reports the refusals as they are.
std::optional<MergedTable> copy_table(SqliteConnection& sqlite, PgConnection& pg, std::string_view table,
                                      const std::unordered_map<std::string, std::int64_t>& shifts,
                                      const std::unordered_map<std::string, IdMap>& ids, MergeRowWork& work,
                                      const std::string& where) {
  if (!table_exists_sqlite(sqlite, table)) return std::nullopt;
  {
    // An empty table costs nothing more: no staging table for it.
    SqliteStmt probe(sqlite, "SELECT 1 FROM " + quote_sql_identifier(table) + " LIMIT 1");
    if (!probe.step()) return MergedTable{std::string(table), 0, 0};
  }
  const auto source = sqlite_column_names(sqlite, table);
  std::vector<Column> columns;
  std::vector<std::string> names;
  for (auto& [name, type] : pg_column_types(pg, table)) {
    if (std::find(source.begin(), source.end(), name) == source.end()) continue;
    Column c{name, type, std::nullopt, nullptr};
    for (const auto& s : merge_shifted_columns()) {
      if (s.table == table && s.column == name) {
        const auto it = shifts.find(std::string(s.shift_of));
        if (it != shifts.end() && it->second != 0) c.shift = it->second;
      }
    }
    for (const auto& r : reference_columns()) {
      if (r.table == table && r.column == name) c.ids = &ids.at(std::string(r.reference));
    }
    if (table == "closure_registers" && name == "closure_id") {
      if (const auto joined = ids.find(kClosureIds); joined != ids.end() && !joined->second.empty())
        c.ids = &joined->second;
    }
    if (const auto moved = ids.find(kRegisterIds); moved != ids.end() && !moved->second.empty()) {
      for (const auto& r : register_columns()) {
        if (r.table == table && r.column == name) c.ids = &moved->second;
      }
      for (const auto& r : withdrawal_columns()) {
        if (r.table == table && r.column == name) c.withdrawal_registers = &moved->second;
      }
    }
    names.push_back(name);
    columns.push_back(std::move(c));
  }
  if (columns.empty()) return std::nullopt;

  std::string cols;
  for (const auto& c : columns) cols += (cols.empty() ? "" : ", ") + quote_sql_identifier(c.name);
  const std::string qt = quote_sql_identifier(table);
  const std::string name(table);
  const std::string make_staging =
      std::string("CREATE TEMP TABLE ") + kStaging + " AS SELECT " + cols + " FROM " + qt + " WITH NO DATA";
  const std::string copy_sql = std::string("COPY ") + kStaging + " (" + cols + ") FROM STDIN";
  MergedTable out{name, 0, 0};
  if (!where.empty()) {
    out.skipped = static_cast<std::uint64_t>(sqlite.one(
        "SELECT COUNT(*) FROM " + qt + " WHERE NOT (" + where + ")", {}, [](const Row& r) { return r.i64(0); }));
  }

  if (const auto direct = work.direct_columns(name, names)) {
    std::vector<std::size_t> picked;
    std::string picked_cols;
    for (const auto& c : *direct) {
      picked.push_back(static_cast<std::size_t>(std::find(names.begin(), names.end(), c) - names.begin()));
      picked_cols += (picked_cols.empty() ? "" : ", ") + quote_sql_identifier(c);
    }
    pg.batch("SAVEPOINT kr_merge_direct");
    std::optional<std::uint64_t> read;
    std::string rows;
    try {
      if (!direct->empty()) rows = work.rows_table(pg, name);
      work.direct_begin(pg, name);
      const std::string direct_sql = "COPY " + qt + " (" + cols + ") FROM STDIN";
      const std::string rows_sql = "COPY " + rows + " (" + picked_cols + ") FROM STDIN";
      std::optional<CopyIn> copy;
      const auto sent = send_rows(
          sqlite, table, where, columns, cols, picked,
          [&](std::string_view data) {
            if (!copy) copy.emplace(pg, direct_sql);
            copy->put(data);
          },
          [&](const std::string& part) {
            // One COPY at a time on a connection: the table's ends for the
            // rows' own.
            if (rows.empty()) return;
            if (copy) copy->end();
            copy.reset();
            copy_from_stdin(pg, rows_sql, part);
          });
      if (copy) copy->end();
      if (!rows.empty()) work.direct_check(pg, name, rows);
      work.direct_end(pg, name);
      read = sent;
    } catch (const Error&) {
      pg.batch("ROLLBACK TO SAVEPOINT kr_merge_direct");
    }
    pg.batch("RELEASE SAVEPOINT kr_merge_direct");
    if (read) {
      // Every row went in: the rows' table holds exactly the new rows.
      work.direct_rows(pg, name, rows);
      out.copied = *read;
      return out;
    }
  }

  pg.batch(make_staging);
  CopyIn copy(pg, copy_sql);
  const std::uint64_t read = send_rows(
      sqlite, table, where, columns, cols, {}, [&](std::string_view data) { copy.put(data); },
      [](const std::string&) {});
  copy.end();
  out.copied = work.insert(pg, name, cols, kStaging);
  out.skipped += read - std::min(read, out.copied);
  pg.batch(std::string("DROP TABLE ") + kStaging);
  return out;
}

// Matches the file's families, brands and aisles to the shop's by
// normalised name, adding those the shop lacks (under their own id, or a new
// one when the shop uses that id for another name); the map from each file
// id to the shop's id for the same name.
IdMap map_reference(SqliteConnection& sqlite, PgConnection& pg, const Reference& ref, MergedTable& counts) {
  IdMap ids;
  if (!table_exists_sqlite(sqlite, ref.table)) return ids;
  const auto source = sqlite_column_names(sqlite, ref.table);
  std::vector<Column> columns;
  for (auto& [name, type] : pg_column_types(pg, ref.table)) {
    if (std::find(source.begin(), source.end(), name) != source.end()) columns.push_back(Column{name, type, {}, nullptr});
  }
  auto index_of = [&](std::string_view name) -> std::optional<std::size_t> {
    for (std::size_t j = 0; j < columns.size(); ++j) {
      if (columns[j].name == name) return j;
    }
    return std::nullopt;
  };
  const auto id_at = index_of("id"), name_at = index_of("normalized_name");
  if (!id_at || !name_at) return ids;

  std::string cols;
  for (const auto& c : columns) cols += (cols.empty() ? "" : ", ") + quote_sql_identifier(c.name);
  const std::string qt = quote_sql_identifier(ref.table);
  struct Added {
    std::string id;
    std::vector<std::pair<std::string, std::string>> self;  // column, file id it names
  };
  std::vector<Added> added;
  std::string data;
  Carried scratch;
  SqliteStmt rows(sqlite, "SELECT " + cols + " FROM " + qt);
  while (rows.step()) {
    const auto file_id = rows.value(static_cast<int>(*id_at));
    const auto normalized = rows.value(static_cast<int>(*name_at));
    if (file_id.cls != SqliteValue::Class::Text || normalized.cls != SqliteValue::Class::Text) {
      fail(fmt::format("{}: a row without its id or name", ref.table));
    }
    const std::string id = utf8_checked(file_id.bytes);
    const std::string name = utf8_checked(normalized.bytes);
    if (auto shop = pg.optional("SELECT id FROM " + qt + " WHERE normalized_name = $1", {name},
                                [](const Row& r) { return r.text(0); })) {
      ids[id] = *shop;
      ++counts.skipped;
      continue;
    }
    std::string new_id = id;
    if (pg.exists("SELECT 1 FROM " + qt + " WHERE id = $1", {id})) new_id = kr::new_id(ref.id_kind);
    ids[id] = new_id;
    Added a{new_id, {}};
    for (std::size_t j = 0; j < columns.size(); ++j) {
      if (j) data.push_back('\t');
      const auto v = rows.value(static_cast<int>(j));
      if (j == *id_at) {
        scratch.form = Carried::Form::Text;
        scratch.text = new_id;
        append_copy_field(data, scratch);
      } else if (std::find(ref.self_columns.begin(), ref.self_columns.end(), columns[j].name) != ref.self_columns.end()) {
        // Set once every row of the table is in: it may name a later one.
        if (v.cls == SqliteValue::Class::Text) a.self.emplace_back(columns[j].name, utf8_checked(v.bytes));
        data += "\\N";
      } else {
        append_field(data, columns[j], v, scratch);
      }
    }
    data.push_back('\n');
    added.push_back(std::move(a));
  }
  if (!data.empty()) copy_from_stdin(pg, "COPY " + qt + " (" + cols + ") FROM STDIN", data);
  counts.copied = added.size();
  for (const auto& a : added) {
    for (const auto& [column, file_ref] : a.self) {
      const auto it = ids.find(file_ref);
      pg.execute("UPDATE " + qt + " SET " + quote_sql_identifier(column) + " = $1 WHERE id = $2",
                 {it != ids.end() ? it->second : file_ref, a.id});
    }
  }
  return ids;
}

}  // namespace

bool register_in_use(Connection& c, const std::string& id) {
  for (const auto& r : register_columns()) {
    if (r.table == "registers" || r.table == "cash_locations") continue;
    if (c.is_sqlite()) {
      if (!table_exists_sqlite(c, r.table)) continue;
      bool has = false;
      c.each("SELECT name FROM pragma_table_info(?1)", {std::string(r.table)},
             [&](const Row& row) { has = has || row.text(0) == r.column; });
      if (!has) continue;
    }
    if (c.exists(c.render("SELECT 1 FROM " + quote_sql_identifier(r.table) + " WHERE " + quote_sql_identifier(r.column) +
                          " = {p1} LIMIT 1"),
                 {id}))
      return true;
  }
  return false;
}

namespace {

// Every PC seeds the same main register and claims it while it works alone,
// so the file's register may have the id of another drawer of the shop (its
// first PC's). Its rows copied as they are would be that drawer's: two
// floats, two counts on one line of the day, and one open shift per
// register kept the shop's and lost the file's. Such a register gets a
// register of its own in the shop: the one its PC is bound to already, else
// a new one bound to its PC, so that the PC's binding finds it and its
// drawer goes on there. Not when the shop's register of that id is the same
// PC's, or an unclaimed one with nothing on it (the file's rows become its
// own), nor when the file has nothing on it. The map from file id to shop id.
IdMap map_file_registers(SqliteConnection& sqlite, PgConnection& pg, MergedTable& counts) {
  IdMap ids;
  if (!table_exists_sqlite(sqlite, "registers")) return ids;
  const auto cols = sqlite_column_names(sqlite, "registers");
  const auto has = [&](std::string_view n) { return std::find(cols.begin(), cols.end(), n) != cols.end(); };
  struct FileRegister {
    std::string id, name;
    std::optional<std::string> machine, archived;
  };
  const auto file_registers = sqlite.list(
      std::string("SELECT id, name, ") + (has("machine_id") ? "machine_id" : "NULL") + ", " +
          (has("archived_at") ? "archived_at" : "NULL") + " FROM registers ORDER BY id",
      {}, [](const Row& r) { return FileRegister{r.text(0), r.text(1), r.opt_text(2), r.opt_text(3)}; });
  for (const auto& f : file_registers) {
    const auto shop = pg.optional("SELECT name, machine_id FROM registers WHERE id = $1", {f.id}, [](const Row& r) {
      return std::pair{r.text(0), r.opt_text(1)};
    });
    if (!shop) continue;
    const auto& [shop_name, shop_machine] = *shop;
    if (shop_machine && shop_machine == f.machine) continue;
    if (!register_in_use(sqlite, f.id)) continue;
    if (!shop_machine && !register_in_use(pg, f.id)) continue;
    std::optional<std::string> bound;
    if (f.machine) {
      bound = pg.optional("SELECT id FROM registers WHERE machine_id = $1", {*f.machine},
                          [](const Row& r) { return r.text(0); });
    }
    if (!bound) {
      bound = registers::new_register_id();
      const std::string name =
          f.name != shop_name ? f.name : registers::new_register_name(f.machine ? *f.machine : *bound);
      pg.execute("INSERT INTO registers (id, name, machine_id, archived_at) VALUES ($1, $2, $3, $4)",
                 {*bound, name, f.machine, f.archived});
      pg.execute("INSERT INTO cash_locations (id, kind, name, archived_at) VALUES ($1, 'register', $2, $3)",
                 {*bound, name, f.archived});
      ++counts.copied;
    }
    ids[f.id] = *bound;
  }
  return ids;
}

std::vector<std::string> shop_tables_of_file(Connection& sqlite) {
  return sqlite.list("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name", {},
                     [](const Row& r) { return r.text(0); });
}

// The tables whose serial key the file's rows take shifted above the
// shop's, and that key.
constexpr std::pair<std::string_view, std::string_view> kSerialKeys[] = {
    {"inventory_batches", "id"}, {"purchase_items", "id"}, {"purchase_return_items", "id"}, {"domain_events", "cursor"}};

// The three tables whose keys the shop's tills draw from a sequence while
// the merge runs.
constexpr std::string_view kReservedTables[] = {"inventory_batches", "purchase_items", "purchase_return_items"};

// Takes for the file's keys of those tables a range of the shop's sequence
// that no till can draw from any more: the shift is the largest key the
// shop holds or has handed out (a till's row not committed yet included),
// and the sequence goes past the shift plus the file's largest key. Reading
// the shop's largest committed key inside the merge instead let a till
// receiving goods meanwhile take the next key, which the file's first
// batch took too once shifted: that batch was skipped as a collision and
// lost, and the file's reception named the till's batch. Its own short
// transaction, so that the tills wait only while the range is taken.
std::unordered_map<std::string, std::int64_t> reserve_shifted_keys(SqliteConnection& sqlite, PgConnection& pg) {
  std::unordered_map<std::string, std::int64_t> shifts;
  Transaction tx(pg);
  pg.batch("LOCK TABLE inventory_batches, purchase_items, purchase_return_items IN EXCLUSIVE MODE");
  for (const std::string_view table : kReservedTables) {
    std::int64_t file_max = 0;
    if (table_exists_sqlite(sqlite, table)) {
      file_max = sqlite.one("SELECT COALESCE(MAX(CAST(id AS INTEGER)), 0) FROM " + quote_sql_identifier(table), {},
                            [](const Row& r) { return r.i64(0); });
    }
    const std::string seq = "pg_get_serial_sequence(" + sql_quote_literal(table) + ", 'id')";
    const std::int64_t shift =
        pg.one("SELECT GREATEST(COALESCE(MAX(id), 0), COALESCE(pg_sequence_last_value(" + seq + "::regclass), 0))::bigint "
               "FROM " + quote_sql_identifier(table),
               {}, [](const Row& r) { return r.i64(0); });
    std::int64_t end = 0;
    if (file_max > 0 && !__builtin_add_overflow(shift, file_max, &end)) {
      pg.batch("SELECT setval(" + seq + ", " + std::to_string(end) + ")");
    }
    shifts[std::string(table)] = shift;
  }
  tx.commit();
  return shifts;
}

std::int64_t max_id(PgConnection& pg, std::string_view table, std::string_view key) {
  return pg.one("SELECT COALESCE(MAX(" + quote_sql_identifier(key) + "), 0)::bigint FROM " +
                    quote_sql_identifier(table),
                {}, [](const Row& r) { return r.i64(0); });
}

// What the shop derives again from the rows the merge copies, rather than
// copy: each database keeps these of its own.
bool rebuilt_from_rows(std::string_view table) {
  return table == "ledger_sale_months" || table == "ledger_other_months" || table == "product_codes" ||
         table == "catalog_link_checks" || table == "item_last_sales" || table == "item_last_sales_stale";
}

// The repair tickets' numbers are unique and each PC counted its own from 1:
// a file's ticket whose number the shop already gives another was skipped by
// the copy and lost, with its device, fault and deposit, and a file that had
// counted further left the shop's counter on numbers already taken, so no
// new ticket could be saved. Such a ticket goes in under the next free
// number, its own kept in its notes (the customer's paper bears it); then
// the counter passes every number in use. After the copy, the triggers on.
void carry_renumbered_repair_tickets(SqliteConnection& sqlite, PgConnection& pg, MergeReport& report) {
  const auto highest = [&] {
    return pg.one("SELECT COALESCE(MAX(CAST(substring(number FROM '^REP-([0-9]{1,15})$') AS bigint)), 0) "
                  "FROM repair_tickets",
                  {}, [](const Row& r) { return r.i64(0); });
  };
  std::int64_t next = std::max<std::int64_t>(
      highest() + 1, pg.optional("SELECT next_number FROM repair_ticket_sequences WHERE scope = 'repairs'", {},
                                 [](const Row& r) { return r.i64(0); })
                         .value_or(1));
  std::uint64_t renumbered = 0;
  if (table_exists_sqlite(sqlite, "repair_tickets")) {
    static constexpr std::string_view kReals[] = {"quote", "deposit"};
    std::vector<std::string> columns;
    sqlite.each("SELECT name FROM pragma_table_info('repair_tickets') ORDER BY cid", {}, [&](const Row& r) {
      const std::string name = r.text(0);
      if (pg.exists("SELECT 1 FROM information_schema.columns WHERE table_schema = current_schema() AND "
                    "table_name = 'repair_tickets' AND column_name = $1",
                    {name}))
        columns.push_back(name);
    });
    const auto at = [&](std::string_view name) {
      return static_cast<std::size_t>(std::find(columns.begin(), columns.end(), name) - columns.begin());
    };
    if (at("id") < columns.size() && at("number") < columns.size()) {
      std::string list, marks;
      for (std::size_t i = 0; i < columns.size(); ++i) {
        list += (i ? ", " : "") + quote_sql_identifier(columns[i]);
        marks += fmt::format("{}${}", i ? ", " : "", i + 1);
      }
      std::vector<std::vector<Value>> rows;
      sqlite.each("SELECT " + list + " FROM repair_tickets ORDER BY created_at, id", {}, [&](const Row& r) {
        std::vector<Value> row;
        for (std::size_t i = 0; i < columns.size(); ++i) {
          const bool real = std::find(std::begin(kReals), std::end(kReals), columns[i]) != std::end(kReals);
          row.push_back(real ? Value(r.opt_real(static_cast<int>(i))) : Value(r.opt_text(static_cast<int>(i))));
        }
        rows.push_back(std::move(row));
      });
      const std::size_t id = at("id"), number = at("number"), notes = at("notes");
      const auto text_of = [](const Value& v) {
        const auto* s = std::get_if<std::string>(&v.storage());
        return s ? *s : std::string();
      };
      for (auto& row : rows) {
        const std::string ticket = text_of(row[id]), was = text_of(row[number]);
        if (pg.exists("SELECT 1 FROM repair_tickets WHERE id = $1", {ticket})) continue;
        if (!pg.exists("SELECT 1 FROM repair_tickets WHERE number = $1", {was})) continue;
        row[number] = Value(repairs::repair_number_text(next++));
        if (notes < columns.size()) {
          const std::string before = text_of(row[notes]);
          row[notes] = Value(before + (before.empty() ? "" : "\n") + "N° d'origine : " + was);
        }
        pg.execute("INSERT INTO repair_tickets (" + list + ") VALUES (" + marks + ")", row);
        ++renumbered;
      }
    }
  }
  next = std::max(next, highest() + 1);
  pg.execute("INSERT INTO repair_ticket_sequences (scope, next_number) VALUES ('repairs', $1) ON CONFLICT (scope) "
             "DO UPDATE SET next_number = GREATEST(repair_ticket_sequences.next_number, excluded.next_number)",
             {next});
  if (renumbered > 0) report.tables.push_back({"repair_tickets (numéros repris)", renumbered, 0});
}

// Each PC numbered its builds and breaks from 1 per prefix and year, and the
// numbers are unique: the copy would skip a file's document whose number
// the shop already gives another, and then refuse its lines, which name a
// document the shop does not hold, failing the whole merge. Such documents
// stay out of the copy (their ids, in the file's order) and come in after it.
std::vector<std::string> assembly_documents_to_renumber(SqliteConnection& sqlite, PgConnection& pg) {
  std::vector<std::string> out;
  if (!table_exists_sqlite(sqlite, "assembly_documents")) return out;
  nlohmann::json file = nlohmann::json::array();
  sqlite.each("SELECT id, document_number FROM assembly_documents ORDER BY created_at, id", {},
              [&](const Row& r) { file.push_back({{"id", r.text(0)}, {"number", r.text(1)}}); });
  if (file.empty()) return out;
  std::set<std::string> taken;
  pg.each("SELECT f.id FROM jsonb_to_recordset($1::text::jsonb) AS f(id text, number text) "
          "WHERE NOT EXISTS (SELECT 1 FROM assembly_documents d WHERE d.id = f.id) "
          "AND EXISTS (SELECT 1 FROM assembly_documents d WHERE d.document_number = f.number)",
          {file.dump()}, [&](const Row& r) { taken.insert(r.text(0)); });
  for (const auto& f : file)
    if (taken.contains(f["id"].get<std::string>())) out.push_back(f["id"].get<std::string>());
  return out;
}

std::string sql_text_list(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& item : items) out += (out.empty() ? "" : ", ") + sql_quote_literal(item);
  return out;
}

// The rows of `table` in the file that `where` picks, written into the
// shop's table column by column as the shop declares them, `number` (when
// given) in place of the column document_number.
void copy_rows_as_declared(SqliteConnection& sqlite, PgConnection& pg, std::string_view table,
                           const std::string& where, const std::optional<std::string>& number) {
  struct Column {
    std::string name, type;
  };
  std::vector<Column> columns;
  sqlite.each(fmt::format("SELECT name FROM pragma_table_info({}) ORDER BY cid", sql_quote_literal(table)), {},
              [&](const Row& r) {
                const std::string name = r.text(0);
                if (auto type = pg.optional("SELECT data_type::text FROM information_schema.columns WHERE table_schema "
                                            "= current_schema() AND table_name = $1 AND column_name = $2",
                                            {std::string(table), name}, [](const Row& t) { return t.text(0); }))
                  columns.push_back({name, *type});
              });
  std::string list, marks;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    list += (i ? ", " : "") + quote_sql_identifier(columns[i].name);
    marks += fmt::format("{}${}", i ? ", " : "", i + 1);
  }
  std::vector<std::vector<Value>> rows;
  sqlite.each(fmt::format("SELECT {} FROM {} WHERE {}", list, quote_sql_identifier(table), where), {},
              [&](const Row& r) {
                std::vector<Value> row;
                for (std::size_t i = 0; i < columns.size(); ++i) {
                  const int at = static_cast<int>(i);
                  const std::string& type = columns[i].type;
                  if (columns[i].name == "document_number" && number) row.emplace_back(*number);
                  else if (type == "double precision" || type == "real") {
                    // As the copy refuses it: an infinite cost would make the books' sums infinite.
                    const auto v = r.opt_real(at);
                    if (v && !std::isfinite(*v)) fail("non-finite number in legacy database");
                    row.emplace_back(v);
                  } else if (type == "bigint" || type == "integer") row.emplace_back(r.opt_i64(at));
                  else row.emplace_back(r.opt_text(at));
                }
                rows.push_back(std::move(row));
              });
  for (const auto& row : rows)
    pg.execute(fmt::format("INSERT INTO {} ({}) VALUES ({})", quote_sql_identifier(table), list, marks), row);
}

// The documents kept out of the copy, in the file's order, each under the
// next free number of its prefix and year as a posting numbers it (the
// count of that prefix and year, past the highest in use), then its lines.
void carry_renumbered_assembly_documents(SqliteConnection& sqlite, PgConnection& pg,
                                         const std::vector<std::string>& held, MergeReport& report) {
  for (const auto& id : held) {
    const auto head = sqlite.one("SELECT kind, substr(created_at, 1, 4) FROM assembly_documents WHERE id = ?1", {id},
                                 [](const Row& r) { return std::pair{r.text(0), r.text(1)}; });
    const std::string prefix = fmt::format("{}-{}-", head.first == "build" ? "FAB" : "DEM", head.second);
    const std::int64_t next = pg.one(
        "SELECT GREATEST(COUNT(*), COALESCE(MAX(CAST(substring(document_number FROM '-([0-9]{1,15})$') AS bigint)), "
        "0)) + 1 FROM assembly_documents WHERE document_number LIKE $1",
        {prefix + "%"}, [](const Row& r) { return r.i64(0); });
    copy_rows_as_declared(sqlite, pg, "assembly_documents", "id = " + sql_quote_literal(id),
                          fmt::format("{}{:06}", prefix, next));
    copy_rows_as_declared(sqlite, pg, "assembly_document_lines", "document_id = " + sql_quote_literal(id),
                          std::nullopt);
  }
  if (!held.empty()) report.tables.push_back({"assembly_documents (numéros repris)", held.size(), 0});
}

// The days the file closed itself: its business day closed and its own
// closure of it kept.
std::set<std::string> file_closed_days(SqliteConnection& sqlite) {
  std::set<std::string> days;
  if (!table_exists_sqlite(sqlite, "business_days") || !table_exists_sqlite(sqlite, "closures")) return days;
  sqlite.each(
      "SELECT b.business_date FROM business_days b WHERE b.state = 'closed' AND EXISTS (SELECT 1 FROM closures z "
      "WHERE z.business_date = b.business_date)",
      {}, [&](const Row& r) { days.insert(r.text(0)); });
  return days;
}

std::string quoted_list(const std::set<std::string>& texts) {
  std::string out;
  for (const auto& t : texts) out += (out.empty() ? "" : ", ") + sql_quote_literal(t);
  return out;
}

// The file's rows of a day the shop closed and the file did not are new
// operations in a sealed day, which the day guard keeps out, and its text
// names no day: the merge, tried again at every start, then failed for
// ever without the shop knowing which day holds it back. Refused before any
// row is copied, naming those days. A row the shop holds already (same id)
// is no new operation and counts for nothing here, as for the guard.
void refuse_days_only_the_shop_closed(SqliteConnection& sqlite, PgConnection& pg, const std::set<std::string>& sealed) {
  std::set<std::string> shop_closed;
  pg.each("SELECT business_date FROM business_days WHERE state <> 'open'", {},
          [&](const Row& r) { shop_closed.insert(r.text(0)); });
  for (const auto& d : sealed) shop_closed.erase(d);
  if (shop_closed.empty()) return;
  const std::string days = quoted_list(shop_closed);
  std::set<std::string> refused;
  std::vector<std::string_view> tables;
  for (const auto& t : posting_tables()) tables.push_back(t.table);
  tables.push_back("customer_returns");
  for (const auto table : tables) {
    if (!table_exists_sqlite(sqlite, table)) continue;
    const auto day = dated_row_day(table, "");
    std::vector<std::pair<std::string, std::string>> rows;  // id, day
    sqlite.each("SELECT id, day FROM (SELECT id, " + day->day + " AS day FROM " + quote_sql_identifier(table) +
                    ") WHERE day IN (" + days + ")",
                {}, [&](const Row& r) { rows.emplace_back(r.text(0), r.text(1)); });
    if (rows.empty()) continue;
    std::vector<std::string> ids;
    for (const auto& [id, d] : rows) ids.push_back(id);
    std::set<std::string> new_ids;
    pg.each("SELECT x FROM jsonb_array_elements_text($1::text::jsonb) x WHERE NOT EXISTS (SELECT 1 FROM " +
                quote_sql_identifier(table) + " t WHERE t.id = x)",
            {nlohmann::json(ids).dump()}, [&](const Row& r) { new_ids.insert(r.text(0)); });
    for (const auto& [id, d] : rows) {
      if (new_ids.contains(id)) refused.insert(d);
    }
  }
  if (refused.empty()) return;
  std::string named;
  std::size_t n = 0;
  for (const auto& d : refused) {
    if (++n > 5) {
      named += ", …";
      break;
    }
    named += (named.empty() ? "" : ", ") + d;
  }
  fail(refused.size() == 1
           ? "Les données de ce poste ne peuvent pas être reprises : la boutique a déjà clôturé la journée du " + named +
                 ", que ce poste n’a pas clôturée"
           : "Les données de ce poste ne peuvent pas être reprises : la boutique a déjà clôturé les journées du " + named +
                 ", que ce poste n’a pas clôturées");
}

// A file merged already that the PC went on writing to on its own (set back
// to its file, or a copy of the file on another PC) holds operations the
// shop never saw, and the file keeps its source id: the merge used to skip
// it without a word. Merging it again is no answer: its batches and
// purchase lines would come in a second time under new keys, and its new
// sales without the stock they took from articles the shop holds already.
// So the merge is refused, naming what stays in the file, before anything is
// written. Work is what the shop lacks by id and the file dated after the
// merge: rows the first merge skipped, or the shop removed since, are older.
void refuse_work_since_merge(SqliteConnection& sqlite, PgConnection& pg, const std::string& merge_id) {
  const auto merged_at = pg.optional("SELECT applied_at FROM schema_migrations WHERE id = $1", {merge_id},
                                     [](const Row& r) { return r.text(0); });
  if (!merged_at) return;
  struct Work {
    std::string_view table, time_column, one, many;
  };
  static constexpr Work kWork[] = {{"sales", "timestamp", "vente", "ventes"},
                                   {"customer_returns", "issued_at", "retour client", "retours clients"},
                                   {"cash_movements", "timestamp", "mouvement de caisse", "mouvements de caisse"},
                                   {"expenses", "timestamp", "dépense", "dépenses"},
                                   {"purchase_receipts", "created_at", "réception d’achat", "réceptions d’achat"},
                                   {"purchase_returns", "created_at", "retour fournisseur", "retours fournisseur"},
                                   {"supplier_payments", "timestamp", "paiement fournisseur", "paiements fournisseur"},
                                   {"stock_adjustments", "created_at", "correction de stock", "corrections de stock"},
                                   {"assembly_documents", "created_at", "fabrication ou démontage",
                                    "fabrications ou démontages"}};
  std::string named;
  for (const auto& w : kWork) {
    if (!table_exists_sqlite(sqlite, w.table)) continue;
    const std::string t = quote_sql_identifier(w.table), at = quote_sql_identifier(w.time_column);
    // julianday reads the offsets the tills write; a time it cannot read is
    // compared as text. Run at every start of a PC the shop took in, so the
    // rows of the day before the merge and later are picked by their text
    // first (no offset moves a time by a whole day), not the file's whole
    // history read through julianday.
    const auto ids = sqlite.list("SELECT id FROM " + t + " WHERE " + at + " >= COALESCE(date(?1, '-1 day'), '') AND COALESCE(julianday(" +
                                     at + ") > julianday(?1), " + at + " > ?1)",
                                 {*merged_at}, [](const Row& r) { return r.text(0); });
    if (ids.empty()) continue;
    const auto lacking = pg.one("SELECT COUNT(*) FROM jsonb_array_elements_text($1::text::jsonb) x WHERE NOT EXISTS "
                                "(SELECT 1 FROM " + t + " s WHERE s.id = x)",
                                {nlohmann::json(ids).dump()}, [](const Row& r) { return r.i64(0); });
    if (lacking == 0) continue;
    named += fmt::format("{}{} {}", named.empty() ? "" : ", ", lacking, lacking == 1 ? w.one : w.many);
  }
  if (named.empty()) return;
  fail("Les données de ce poste ont déjà été reprises dans cette boutique le " + merged_at->substr(0, 10) +
       " ; ce qu’il a enregistré seul depuis (" + named +
       ") n’y est pas repris : ces opérations restent dans son fichier local");
}

}  // namespace

const std::vector<std::string_view>& merge_table_list() {
  static const std::vector<std::string_view> tables{
      "products", "assembly_recipes", "assembly_recipe_versions", "assembly_recipe_items", "assembly_documents",
      "assembly_document_lines", "serial_device_profiles", "contacts", "users", "employees", "attendance_entries",
      "attendance_corrections", "employee_absences", "payroll_periods", "payroll_entries", "staff_payments",
      "staff_remarks", "app_settings", "store_profile", "archived_products", "price_changes", "weighted_product_config",
      "product_pack_variants", "inventory_batches", "stocktake_sessions", "stocktake_lines", "stock_adjustments",
      "product_units", "sales_documents", "purchase_receipts", "purchase_attachments", "print_jobs", "purchase_items",
      "purchase_batch_links", "purchase_invoice_terms", "purchase_credit_allocations", "purchase_product_variants",
      "purchase_payment_allocations", "purchase_post_requests", "purchase_refund_details", "purchase_return_batch_links",
      "purchase_drafts", "purchase_versions", "purchase_returns", "purchase_return_items", "supplier_payments",
      "registers", "register_sessions", "register_session_transfer_locks", "sales", "customer_credit_terms",
      "customer_return_sequences", "repair_ticket_sequences", "repair_tickets", "customer_returns",
      "customer_return_lines", "customer_exchange_sequences", "customer_exchanges", "fiscal_sequences",
      "fiscal_documents", "fiscal_document_lines", "fiscal_document_prints", "shifts", "work_sessions",
      "pending_handovers", "cash_locations", "closures", "cash_transfers", "closure_registers", "cash_movements",
      "expenses", "expense_attachments", "recurring_charges", "recurring_charge_occurrences",
      "recurring_charge_payments", "vat_adjustments", "vat_periods", "vat_period_lines", "gl_accounts", "gl_mappings",
      "gl_manual_journals", "gl_manual_journal_lines", "bank_accounts", "bank_statements", "bank_statement_lines",
      "bank_statement_matches", "app_notifications", "notification_reads", "removed_lines",
      // The file's own final periods after the rows they hold: they guard
      // what is written later, and those rows are in by then.
      "accounting_periods", "accounting_period_inventory", "accounting_period_balances", "accounting_period_sources",
      // The file's events follow the shop's, in their order.
      "domain_events",
      // Last: a day the file closed refuses new rows dated on it, and the
      // file's own rows of that day are in by then.
      "business_days"};
  return tables;
}

const std::vector<ShiftedColumn>& merge_shifted_columns() {
  static const std::vector<ShiftedColumn> columns{{"inventory_batches", "id", "inventory_batches"},
                                                  {"purchase_items", "id", "purchase_items"},
                                                  {"purchase_return_items", "id", "purchase_return_items"},
                                                  {"purchase_batch_links", "batch_id", "inventory_batches"},
                                                  {"purchase_return_batch_links", "batch_id", "inventory_batches"},
                                                  {"domain_events", "cursor", "domain_events"}};
  return columns;
}

bool sqlite_table_has_rows(Connection& sqlite, std::string_view table) {
  if (!table_exists_sqlite(sqlite, table)) return false;
  return sqlite.exists("SELECT 1 FROM " + std::string(table) + " LIMIT 1");
}

std::string merge_report_line(const std::filesystem::path& path, const MergeReport& report) {
  std::string out = "[db] merged " + path.string() + ":";
  bool first = true;
  for (const auto& t : report.tables) {
    if (t.copied == 0 && t.skipped == 0) continue;
    out += fmt::format("{} {} {} copied, {} skipped", first ? "" : ";", t.table, t.copied, t.skipped);
    first = false;
  }
  if (first) out += " no rows";
  if (!report.rebuilt.empty()) {
    out += "; rebuilt from the rows:";
    for (std::size_t i = 0; i < report.rebuilt.size(); ++i) out += (i ? ", " : " ") + report.rebuilt[i];
  }
  if (!report.left_out.empty()) {
    out += "; left out:";
    for (std::size_t i = 0; i < report.left_out.size(); ++i) out += (i ? ", " : " ") + report.left_out[i];
  }
  return out;
}

bool merge_sqlite_into_postgres(DbState& db, const std::filesystem::path& path, MergeReport* report) {
  if (!std::holds_alternative<PostgresTarget>(db.config().target)) return false;
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::status(path, ec)) || ec) return false;
  auto sqlite = SqliteConnection::open(path, /*wal=*/false);

  bool any = false;
  for (auto table : merge_table_list()) {
    try {
      any = sqlite_table_has_rows(*sqlite, table);
    } catch (const Error&) {
      any = false;
    }
    if (any) break;
  }
  if (!any) return false;
  const std::string merge_id = std::string(kMergeIdPrefix) + sqlite_source_id(*sqlite);

  MergeReport local;
  const bool merged = db.run([&](Connection& c) -> bool {
    auto* pg = dynamic_cast<PgConnection*>(&c);
    if (!pg) return false;
    // Read again under the merge's lock below; a file merged already takes
    // no range of keys.
    if (migration_recorded(c, merge_id)) {
      refuse_work_since_merge(*sqlite, *pg, merge_id);
      return false;
    }
    const auto reserved = reserve_shifted_keys(*sqlite, *pg);
    Transaction tx(c);
    // The COPY texts and the few assembled statements quote only by doubling.
    c.batch("SET LOCAL standard_conforming_strings = on");
    take_open_lock(c, kSqliteMergeLockKey);
    if (migration_recorded(c, merge_id)) {
      refuse_work_since_merge(*sqlite, *pg, merge_id);
      return false;
    }
    // A day the file closed itself holds its till's sealed history, not
    // new operations: its rows come in although the shop closed that day
    // too, this transaction alone passing the day guard for them.
    const auto sealed = file_closed_days(*sqlite);
    refuse_days_only_the_shop_closed(*sqlite, *pg, sealed);
    if (!sealed.empty()) {
      std::string list;
      for (const auto& d : sealed) list += (list.empty() ? "" : ",") + d;
      pg->exists("SELECT set_config($1, $2, true)", {std::string(kMergeSealedDaysSetting), list});
    }

    std::unordered_map<std::string, std::int64_t> shifts;
    for (const auto& [table, key] : kSerialKeys) {
      const auto kept = reserved.find(std::string(table));
      shifts[std::string(table)] = kept != reserved.end() ? kept->second : max_id(*pg, table, key);
    }

    std::unordered_map<std::string, IdMap> ids;
    for (const auto& ref : references()) {
      MergedTable counts{std::string(ref.table), 0, 0};
      ids[std::string(ref.table)] = map_reference(*sqlite, *pg, ref, counts);
      local.tables.push_back(counts);
    }
    {
      MergedTable counts{"registers (caisses distinctes)", 0, 0};
      ids[kRegisterIds] = map_file_registers(*sqlite, *pg, counts);
      if (counts.copied > 0) local.tables.push_back(counts);
    }
    // The tables' rows go in with the triggers off and their work done once
    // per table, where the catalogue shows all of that work and this role
    // may turn them off; else with the triggers, row by row.
    auto work =
        MergeRowWork::read(*pg, std::vector<std::string>(merge_table_list().begin(), merge_table_list().end()));
    work.start(*pg);
    std::unordered_map<std::string, std::string> held_open;  // table: the file's rows to copy
    std::vector<std::string> renumbered_assemblies;
    for (auto table : merge_table_list()) {
      if (table == "domain_events") {
        // The shop's tills go on recording events meanwhile: the file's take
        // the cursors above every event committed once the events' order
        // key is held, and the key stays held to the commit, so that no
        // till draws a cursor among them or above them before they are
        // visible.
        take_open_lock(c, kDomainEventOrderLock);
        shifts[std::string(table)] = max_id(*pg, table, "cursor");
      }
      if (table == "closures") {
        // A day the file closed that the shop still holds open stays open:
        // the shop's drawers of that day are not counted yet, and the
        // file's closure would answer the shop's own Z, which could then
        // never close them. That closure stays out; the file's shifts,
        // sessions and withdrawal of the day come in as it left them, and
        // the shop's Z takes the file's drawer as already closed. Read
        // here, once the file's rows of its days hold the tables a Z locks:
        // a Z of the shop committed before is seen, a later one waits.
        std::string open_days;
        pg->each("SELECT business_date FROM business_days WHERE state <> 'closed' ORDER BY business_date", {},
                 [&](const Row& r) { open_days += (open_days.empty() ? "" : ", ") + sql_quote_literal(r.text(0)); });
        // A day both closed: the shop keeps one closure a day (its own), and
        // the file's closure of it stays out; the file's drawer lines join
        // the shop's closure of that day, as the shop's Z takes the file's
        // drawer of a day it still held open, so the drawer's count,
        // variance and what it carried stay in the books.
        if (table_exists_sqlite(*sqlite, "closures")) {
          std::unordered_map<std::string, std::string> shop_closures;  // day: closure
          pg->each("SELECT business_date, id FROM closures", {},
                   [&](const Row& r) { shop_closures.emplace(r.text(0), r.text(1)); });
          auto& joined = ids[kClosureIds];
          sqlite->each("SELECT id, business_date FROM closures", {}, [&](const Row& r) {
            const auto shop = shop_closures.find(r.text(1));
            if (shop != shop_closures.end() && shop->second != r.text(0)) joined[r.text(0)] = shop->second;
          });
        }
        if (!open_days.empty()) {
          held_open["closures"] = "business_date NOT IN (" + open_days + ")";
          held_open["closure_registers"] =
              "closure_id NOT IN (SELECT id FROM closures WHERE business_date IN (" + open_days + "))";
        }
      }
      if (table == "assembly_documents") {
        renumbered_assemblies = assembly_documents_to_renumber(*sqlite, *pg);
        if (!renumbered_assemblies.empty()) {
          const std::string list = sql_text_list(renumbered_assemblies);
          held_open["assembly_documents"] = "id NOT IN (" + list + ")";
          held_open["assembly_document_lines"] = "document_id NOT IN (" + list + ")";
        }
      }
      const auto where = held_open.find(std::string(table));
      if (auto counts = copy_table(*sqlite, *pg, table, shifts, ids, work,
                                   where != held_open.end() ? where->second : std::string()))
        local.tables.push_back(*counts);
    }
    work.finish(*pg);
    // A backup code that came in with the file (the shop had none) becomes
    // the shop's, readable by every till.
    backup::unseal_shop_recovery_code(c);
    carry_renumbered_repair_tickets(*sqlite, *pg, local);
    carry_renumbered_assembly_documents(*sqlite, *pg, renumbered_assemblies, local);
    for (const auto& [table, key] : kSerialKeys) {
      // The reserved ranges already lie below their sequences; setting one
      // back to the largest key seen here would hand out again a key that
      // a till drew meanwhile and has not committed yet.
      if (reserved.contains(std::string(table))) continue;
      c.batch(fmt::format("SELECT setval(pg_get_serial_sequence({0}, {1}), COALESCE(MAX({2}), 1), MAX({2}) IS NOT NULL) "
                          "FROM {3}",
                          sql_quote_literal(table), sql_quote_literal(key), quote_sql_identifier(key),
                          quote_sql_identifier(table)));
    }
    record_migration(c, merge_id, now_timestamp_text());
    tx.commit();

    return true;
  });
  if (!merged) return false;
  if (report) {
    const auto listed = [](const std::string& t) {
      const auto& l = merge_table_list();
      if (std::find(l.begin(), l.end(), t) != l.end()) return true;
      for (const auto& r : references()) {
        if (r.table == t) return true;
      }
      return t == "sync_changes" || t == "sync_compacted" || t == "sync_identity";
    };
    try {
      for (const auto& t : shop_tables_of_file(*sqlite)) {
        if (listed(t) || !sqlite->exists("SELECT 1 FROM " + quote_sql_identifier(t) + " LIMIT 1")) continue;
        (rebuilt_from_rows(t) ? local.rebuilt : local.left_out).push_back(t);
      }
    } catch (const Error&) {
      // The merge is committed; the list is only for its log line.
    }
    *report = std::move(local);
  }
  return true;
}

}  // namespace kr::db::move
