/*
 * Takes the rows a phone must not lose out of its SQLite database and writes them back once the
 * content has been replaced by the shop's. mirror_carry_collect and mirror_carry_own_documents
 * fill a MirrorCarry in memory and must run while the old rows are still there; the second needs
 * the stamps that mirror_document_stamps reads from the shop's copy. mirror_carry_restore then
 * writes each group under its own conflict rule. Tables are looked up first and columns matched by
 * name, so the two databases may differ in schema.
 */
#include "db/mirror/mirror_carry.h"

#include <sqlite3.h>

#include <array>
#include <string_view>
#include <variant>

#include "db/error.h"
#include "db/frame/sqlite_connection.h"
#include "db/migrations/repair_duplicate_sessions.h"
#include "db/mirror/mirror_sql.h"
#include "db/open/schema_step.h"

namespace kr::db {

namespace {

// On restore these settings replace the values under the same keys. A key that was absent when
// collecting leaves the new database's value alone.
constexpr std::array<std::string_view, 3> kCarriedSettingKeys = {"auth.instance-secret", "kr-phone-setup",
                                                                 "kr-phone-receipt"};

// The raw handle is needed to read each value's storage class. It still belongs to the connection,
// so it must not be closed here.
sqlite3* handle_of(Connection& c) {
  auto* s = dynamic_cast<SqliteConnection*>(&c);
  if (!s) fail("mirror:not-sqlite");
  return s->handle();
}

[[noreturn]] void sqlite_fail(sqlite3* db) { fail(sqlite3_errmsg(db)); }

// Every row of the table that meets the condition, as stored (each value in
// its own storage class).
CarriedTable table_rows(Connection& c, std::string_view table, std::string_view condition,
                        const std::optional<std::string>& param) {
  // Values are paired with these names by position, so the names must stand in the order SELECT *
  // returns.
  CarriedTable out{std::string(table), mirror_table_columns(c, table), {}};
  sqlite3* db = handle_of(c);
  const std::string sql = "SELECT * FROM " + quote_ident(table) + " WHERE " + std::string(condition);
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK) sqlite_fail(db);
  // Releases the statement on every way out, including the throws from sqlite_fail below.
  struct Finalize {
    sqlite3_stmt* s;
    ~Finalize() { sqlite3_finalize(s); }
  } finalize{stmt};
  if (param) sqlite3_bind_text(stmt, 1, param->data(), static_cast<int>(param->size()), SQLITE_TRANSIENT);
  const int n = sqlite3_column_count(stmt);
  for (;;) {
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) sqlite_fail(db);
    std::vector<Value> row;
    row.reserve(n);
    for (int i = 0; i < n; ++i) {
      switch (sqlite3_column_type(stmt, i)) {
        case SQLITE_INTEGER:
          row.emplace_back(static_cast<std::int64_t>(sqlite3_column_int64(stmt, i)));
          break;
        case SQLITE_FLOAT:
          row.emplace_back(sqlite3_column_double(stmt, i));
          break;
        case SQLITE_TEXT:
          // The length is given explicitly, so text with a zero byte inside is kept whole.
          row.emplace_back(std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, i)),
                                       static_cast<std::size_t>(sqlite3_column_bytes(stmt, i))));
          break;
        case SQLITE_BLOB: {
          const auto* p = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, i));
          row.emplace_back(Blob{std::vector<unsigned char>(p, p + sqlite3_column_bytes(stmt, i))});
          break;
        }
        default:
          row.emplace_back();
      }
    }
    out.row_values.push_back(std::move(row));
  }
  return out;
}

// `tail` follows the VALUES list; "{set}" in it becomes the shared columns as
// "name = excluded.name" pairs.
void insert_rows(Connection& c, std::string_view verb, const CarriedTable& t, std::string_view tail = {}) {
  // Only columns present on both sides are written: the target's others take their defaults, and
  // carried ones it lacks are dropped. With a, b, c carried and a, c in the target, positions
  // becomes {0, 2} and the marks ?1, ?2, so row[0] and row[2] are bound.
  const std::vector<std::string> target = mirror_table_columns(c, t.table_name);
  std::vector<std::size_t> positions;
  std::string names;
  std::string marks;
  for (std::size_t i = 0; i < t.column_names.size(); ++i) {
    bool shared = false;
    for (const auto& name : target) shared = shared || name == t.column_names[i];
    if (!shared) continue;
    positions.push_back(i);
    if (!names.empty()) {
      names += ", ";
      marks += ", ";
    }
    names += quote_ident(t.column_names[i]);
    marks += "?" + std::to_string(positions.size());
  }
  if (positions.empty()) return;
  std::string rest(tail);
  if (const auto at = rest.find("{set}"); at != std::string::npos) {
    std::string set;
    for (std::size_t p : positions) {
      if (!set.empty()) set += ", ";
      set += quote_ident(t.column_names[p]) + " = excluded." + quote_ident(t.column_names[p]);
    }
    // 5 is the length of "{set}".
    rest.replace(at, 5, set);
  }
  const std::string sql = std::string(verb) + " INTO " + quote_ident(t.table_name) + " (" + names + ") VALUES (" +
                          marks + ")" + rest;
  std::vector<Value> values;
  for (const auto& row : t.row_values) {
    values.clear();
    for (std::size_t p : positions) values.push_back(row[p]);
    c.execute(sql, values);
  }
}

}  // namespace

// Maps each document id to its last change in the shop's copy. Without the table the map is empty,
// and every document on the phone then counts as its own.
DocumentStamps mirror_document_stamps(Connection& shop_copy) {
  DocumentStamps out;
  if (!mirror_table_exists(shop_copy, "sales_documents")) return out;
  shop_copy.each("SELECT id, updated_at FROM sales_documents", {},
                 [&](const Row& r) { out.emplace(r.text(0), r.text(1)); });
  return out;
}

void mirror_carry_own_documents(Connection& c, const DocumentStamps& shop, MirrorCarry& carry) {
  if (!mirror_table_exists(c, "sales_documents")) return;
  CarriedTable all = table_rows(c, "sales_documents", "1", std::nullopt);
  std::size_t id_at = all.column_names.size(), stamp_at = all.column_names.size();
  for (std::size_t i = 0; i < all.column_names.size(); ++i) {
    if (all.column_names[i] == "id") id_at = i;
    if (all.column_names[i] == "updated_at") stamp_at = i;
  }
  // An index still equal to the column count was not found. Without both columns the two sides
  // cannot be compared, so nothing is carried.
  if (id_at == all.column_names.size() || stamp_at == all.column_names.size()) return;
  const auto text_at = [](const std::vector<Value>& row, std::size_t i) -> std::string {
    const auto* t = std::get_if<std::string>(&row[i].storage());
    return t ? *t : std::string();
  };
  CarriedTable own{all.table_name, all.column_names, {}};
  for (auto& row : all.row_values) {
    const auto it = shop.find(text_at(row, id_at));
    // Own means unknown to the shop or changed later on the phone. Stamps are compared as text, so
    // they must share one sortable format: "10:05" against the shop's "10:00" is carried, an equal
    // stamp is not. A stamp that is not text reads as empty and is never later.
    if (it == shop.end() || text_at(row, stamp_at) > it->second) own.row_values.push_back(std::move(row));
  }
  if (!own.row_values.empty()) carry.own_rows.push_back(std::move(own));
}

// Only reads from the database. Without a machine id no register or shift is kept, while settings,
// whole tables and active work sessions are still taken.
MirrorCarry mirror_carry_collect(Connection& c, const std::optional<std::string>& machine_id) {
  MirrorCarry carry;
  if (mirror_table_exists(c, "app_settings")) {
    for (std::string_view key : kCarriedSettingKeys) {
      auto row = c.optional("SELECT value_json, updated_at FROM app_settings WHERE key = ?1", {key},
                            [&](const Row& r) { return CarriedSetting{std::string(key), r.text(0), r.text(1)}; });
      if (row) carry.carried_settings.push_back(std::move(*row));
    }
  }
  for (std::string_view table : {"register_sessions", "print_jobs"}) {
    if (mirror_table_exists(c, table)) carry.whole_tables.push_back(table_rows(c, table, "1", std::nullopt));
  }
  // The machine id is bound, never spliced into the condition.
  if (machine_id) {
    if (mirror_table_exists(c, "registers")) {
      // Registers are collected ahead of shifts, and restore keeps that order, so a kept shift
      // finds its register already written.
      carry.kept_rows.push_back(table_rows(c, "registers", "machine_id = ?1", machine_id));
    }
    if (mirror_table_exists(c, "shifts")) {
      carry.kept_rows.push_back(table_rows(
          c, "shifts", "status = 'open' AND register_id IN (SELECT id FROM registers WHERE machine_id = ?1)",
          machine_id));
    }
  }
  if (mirror_table_exists(c, "work_sessions")) {
    // Not limited to this machine's register: every active session is taken.
    carry.kept_rows.push_back(table_rows(c, "work_sessions", "status = 'active'", std::nullopt));
  }
  return carry;
}

void mirror_carry_restore(Connection& c, const MirrorCarry& carry) {
  for (const CarriedSetting& s : carry.carried_settings) {
    c.execute(
        "INSERT INTO app_settings (key, value_json, updated_at) VALUES (?1, ?2, ?3) "
        "ON CONFLICT (key) DO UPDATE SET value_json = excluded.value_json, updated_at = excluded.updated_at",
        {s.key, s.value_json, s.updated_at});
  }
  for (const CarriedTable& t : carry.whole_tables) {
    if (!mirror_table_exists(c, t.table_name)) continue;
    // The table is emptied even when no rows were carried, so none of the replaced content's rows
    // stay behind.
    c.execute("DELETE FROM " + quote_ident(t.table_name));
    insert_rows(c, "INSERT OR REPLACE", t);
  }
  for (const CarriedTable& t : carry.kept_rows) {
    if (!mirror_table_exists(c, t.table_name)) continue;
    // A row already there wins. IGNORE also skips a row that breaks another unique index, such as
    // a second open shift on one register where that index exists.
    insert_rows(c, "INSERT OR IGNORE", t);
  }
  // The later state of a row wins: the shop's when it moved the document on
  // since, the phone's otherwise. A document the shop closed (sold,
  // fulfilled, cancelled, expired) stays closed: the phone moved it on a
  // copy that did not know, and the shop never moves a closed one again, so
  // the phone's older state would stay for good and offer it for sale.
  for (const CarriedTable& t : carry.own_rows) {
    if (!mirror_table_exists(c, t.table_name)) continue;
    const std::string table = quote_ident(t.table_name);
    // The stamps are compared again with the row now in the table, which may be newer than the one
    // seen when collecting. The status tested is that of the stored row, not the carried one: a
    // document fulfilled on the phone still replaces an older open one, but an open one never
    // replaces a fulfilled one.
    insert_rows(c, "INSERT", t,
                " ON CONFLICT (id) DO UPDATE SET {set} WHERE excluded.updated_at > " + table + ".updated_at AND " +
                    table + ".status NOT IN ('expired', 'fulfilled', 'converted', 'cancelled')");
  }
}

// The schema comes first, since the steps after it need its tables. An existing register-main
// keeps its name and machine id. The repair runs in its own transaction, so this must be called
// with none open.
void mirror_prepare_schema(Connection& c) {
  apply_sqlite_schema_tx(c);
  c.execute("INSERT OR IGNORE INTO registers (id, name, machine_id) VALUES (?1, ?2, NULL)",
            {"register-main", "Caisse principale"});
  repair_duplicate_sessions(c);
}

}  // namespace kr::db
