#include "db/mirror/mirror_apply.h"

#include <algorithm>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "db/catalog/product_codes.h"
#include "db/ledger/other_month_sums.h"
#include "db/reports/item_last_sales.h"
#include "db/error.h"
#include "db/frame/sqlite_connection.h"
#include "db/mirror/linked_staff.h"
#include "db/mirror/mirror_base64.h"
#include "db/mirror/mirror_sql.h"
#include "db/sync/change_journal.h"

namespace kr::db {

namespace {

std::string compact_json(const nlohmann::json& v) {
  // nlohmann's objects keep their members sorted by name, byte for byte.
  return v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

struct TableInfo {
  bool exists = false;
  std::vector<std::string> columns;
  std::vector<std::string> key;
};

// Writes one record; false when it is passed over.
bool apply_one(Connection& c, const RowChange& ch, const TableInfo& t) {
  std::vector<Value> values;
  if (ch.row.is_object()) {
    std::string names;
    std::string marks;
    auto add = [&](const std::string& expr, const nlohmann::json& v) {
      values.push_back(json_to_sql_value(v));
      if (!names.empty()) {
        names += ", ";
        marks += ", ";
      }
      names += expr;
      marks += "?" + std::to_string(values.size());
    };
    if (t.key.size() == 1 && t.key[0] == "rowid") {
      if (auto it = ch.row.find("rowid"); it != ch.row.end()) add("rowid", *it);
    }
    for (const std::string& col : t.columns) {
      if (auto it = ch.row.find(col); it != ch.row.end()) add(quote_ident(col), *it);
    }
    if (values.empty()) return false;
    c.execute("INSERT OR REPLACE INTO " + quote_ident(ch.table) + " (" + names + ") VALUES (" + marks + ")", values);
    return true;
  }
  if (!ch.key.is_array() || ch.key.size() != t.key.size()) return false;
  std::string where;
  for (std::size_t i = 0; i < t.key.size(); ++i) {
    if (i) where += " AND ";
    where += (t.key[i] == "rowid" ? std::string("rowid") : quote_ident(t.key[i])) + " IS ?" + std::to_string(i + 1);
    values.push_back(json_to_sql_value(ch.key[i]));
  }
  c.execute("DELETE FROM " + quote_ident(ch.table) + " WHERE " + where, values);
  return true;
}

// The id a record touches (a product's, a sale's): from the row, else from
// the key.
std::optional<std::string> touched_id(const RowChange& ch) {
  const nlohmann::json* id = nullptr;
  if (ch.row.is_object()) {
    if (auto it = ch.row.find("id"); it != ch.row.end()) id = &*it;
  } else if (ch.key.is_array() && ch.key.size() == 1) {
    id = &ch.key[0];
  }
  if (id && id->is_string()) return id->get<std::string>();
  return std::nullopt;
}

// What the triggers of products would have kept in step: the index of codes
// and the notes of links to check at the next opening.
void follow_products(Connection& c, const std::set<std::string>& ids) {
  if (ids.empty()) return;
  const bool codes = mirror_table_exists(c, "product_codes");
  const bool checks = mirror_table_exists(c, "catalog_link_checks");
  for (const std::string& id : ids) {
    if (codes) rederive_product_codes_sqlite(c, id);
    if (checks && c.exists("SELECT 1 FROM products WHERE id = ?1", {id})) {
      c.execute("INSERT INTO catalog_link_checks (product_id) VALUES (?1)", {id});
    }
  }
}

// What the triggers of sales would have kept in step: the kept sums of the
// months a written sale leaves or enters (db/ledger/sale_month_sums.h), and
// the articles' last sales (db/reports/item_last_sales.h): the months of the
// sales rewritten or deleted, and the sales written.
struct SaleNotes {
  std::set<std::string> months, rewritten, written;
};
void note_sale_months(Connection& c, const RowChange& ch, SaleNotes& notes) {
  auto& months = notes.months;
  if (auto id = touched_id(ch)) {
    if (auto before = c.optional("SELECT timestamp FROM sales WHERE id = ?1", {*id},
                                 [](const Row& r) { return r.text(0); })) {
      months.insert(before->substr(0, 7));
      notes.rewritten.insert(before->substr(0, 7));
    }
    if (ch.row.is_object()) notes.written.insert(*id);
  }
  if (!ch.row.is_object()) return;
  if (auto it = ch.row.find("timestamp"); it != ch.row.end() && it->is_string())
    months.insert(it->get<std::string>().substr(0, 7));
}

void forget_sale_months(Connection& c, const std::set<std::string>& months) {
  if (months.empty() || !mirror_table_exists(c, "ledger_sale_months")) return;
  for (const std::string& m : months) c.execute("DELETE FROM ledger_sale_months WHERE month = ?1", {m});
}

// The other journals' kept sums never travel (they count the staff's pay):
// a batch writing any of their records forgets every month, which the next
// report derives again from what this copy holds.
void forget_other_months(Connection& c, const std::set<std::string, std::less<>>& written) {
  const auto follows = [](const std::string& t) { return ledger::other_month_sums_follow(t); };
  if (!std::any_of(written.begin(), written.end(), follows)) return;
  if (mirror_table_exists(c, "ledger_other_months")) c.execute("DELETE FROM ledger_other_months");
}

// The tables the batch writes: its records' own and, for products, the two
// tables that follow them.
std::set<std::string, std::less<>> written_tables(const std::vector<RowChange>& changes) {
  std::set<std::string, std::less<>> out;
  for (const RowChange& ch : changes) {
    if (is_journaled_table(ch.table)) out.insert(ch.table);
  }
  if (out.contains("products")) out.insert({"product_codes", "catalog_link_checks"});
  return out;
}

std::int64_t apply_in_transaction(Connection& c, const std::vector<RowChange>& changes) {
  c.batch("BEGIN IMMEDIATE");
  // No trigger may fire while the batch is written. Only the triggers of the
  // tables it writes could, so only those are set aside: each drop rewrites
  // the schema, and a shop's journal alone has three triggers per table.
  const auto written = written_tables(changes);
  std::vector<std::pair<std::string, std::string>> triggers;
  c.each("SELECT name, sql, tbl_name FROM sqlite_master WHERE type = 'trigger' AND sql IS NOT NULL", {},
         [&](const Row& r) {
           if (written.contains(r.text_view(2))) triggers.emplace_back(r.text(0), r.text(1));
         });
  for (const auto& [name, sql] : triggers) c.batch("DROP TRIGGER IF EXISTS " + quote_ident(name));

  std::map<std::string, TableInfo, std::less<>> tables;
  std::set<std::string> products;
  SaleNotes sale_notes;
  std::int64_t count = 0;
  for (const RowChange& ch : changes) {
    // Private tables never travel in the feed; a record of one (a null row
    // of schema_migrations would read as a delete) is not ours to apply.
    if (!is_journaled_table(ch.table)) continue;
    auto it = tables.find(ch.table);
    if (it == tables.end()) {
      TableInfo info;
      info.exists = mirror_table_exists(c, ch.table);
      if (info.exists) {
        info.columns = mirror_table_columns(c, ch.table);
        info.key = sqlite_key_columns(c, ch.table);
      }
      it = tables.emplace(ch.table, std::move(info)).first;
    }
    if (!it->second.exists) continue;
    if (ch.table == "sales") note_sale_months(c, ch, sale_notes);
    if (!apply_one(c, ch, it->second)) continue;
    ++count;
    if (ch.table == "products") {
      if (auto id = touched_id(ch)) products.insert(std::move(*id));
    }
  }
  follow_products(c, products);
  forget_sale_months(c, sale_notes.months);
  forget_other_months(c, written);
  reports::follow_item_last_sales(c, sale_notes.rewritten, sale_notes.written);

  for (const auto& [name, sql] : triggers) c.batch(sql);
  try {
    c.batch("COMMIT");
  } catch (...) {
    if (c.in_transaction()) c.rollback();
    throw;
  }
  if (c.in_transaction()) c.rollback();
  return count;
}

}  // namespace

Value json_to_sql_value(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
      return Value();
    case nlohmann::json::value_t::boolean:
      return Value(std::int64_t{v.get<bool>() ? 1 : 0});
    case nlohmann::json::value_t::number_integer:
      return Value(v.get<std::int64_t>());
    case nlohmann::json::value_t::number_unsigned: {
      const auto u = v.get<std::uint64_t>();
      if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return Value(static_cast<std::int64_t>(u));
      }
      return Value(static_cast<double>(u));
    }
    case nlohmann::json::value_t::number_float:
      return Value(v.get<double>());
    case nlohmann::json::value_t::string:
      return Value(v.get<std::string>());
    case nlohmann::json::value_t::object:
      if (auto it = v.find("$b64"); it != v.end() && it->is_string()) {
        if (auto bytes = base64_decode_standard(it->get_ref<const std::string&>())) return Value(Blob{std::move(*bytes)});
      }
      return Value(compact_json(v));
    case nlohmann::json::value_t::array:
    case nlohmann::json::value_t::binary:
      return Value(compact_json(v));
  }
  return Value();
}

std::int64_t mirror_apply_changes(Connection& c, const std::vector<RowChange>& changes) {
  if (!c.is_sqlite()) fail("mirror:not-sqlite");
  const std::int64_t fk_before = c.one("PRAGMA foreign_keys", {}, [](const Row& r) { return r.i64(0); });
  c.batch("PRAGMA foreign_keys = OFF");
  std::optional<Error> failure;
  std::int64_t count = 0;
  try {
    count = apply_in_transaction(c, changes);
  } catch (const Error& e) {
    // The rollback brings the dropped triggers back with the rows.
    c.rollback();
    failure = e;
  } catch (...) {
    c.rollback();
    c.batch(fk_before == 1 ? "PRAGMA foreign_keys = ON" : "PRAGMA foreign_keys = OFF");
    throw;
  }
  c.batch(fk_before == 1 ? "PRAGMA foreign_keys = ON" : "PRAGMA foreign_keys = OFF");
  if (failure) throw *failure;
  return count;
}

namespace {

// The people whose sessions the shop ends in these changes (a new code, role
// or rights raise the account's session version; a removed account ends
// them all), as against the copy's rows before the changes.
std::vector<std::string> sessions_ended_by(Connection& c, const std::vector<RowChange>& changes) {
  std::vector<std::string> ended;
  const bool written = std::any_of(changes.begin(), changes.end(), [](const RowChange& ch) { return ch.table == "users"; });
  if (!written || !c.exists("SELECT 1 FROM pragma_table_info('users') WHERE name = 'session_version'", {})) return ended;
  for (const auto& ch : changes) {
    if (ch.table != "users" || !ch.key.is_array() || ch.key.size() != 1 || !ch.key[0].is_string()) continue;
    const std::string id = ch.key[0].get<std::string>();
    if (std::find(ended.begin(), ended.end(), id) != ended.end()) continue;
    const auto stored = c.optional("SELECT COALESCE(session_version, 0) FROM users WHERE id = ?1", {id},
                                   [](const Row& r) { return r.i64(0); });
    if (!stored) continue;
    bool ends = ch.row.is_null();
    if (ch.row.is_object()) {
      const auto v = ch.row.find("session_version");
      ends = v != ch.row.end() && v->is_number_integer() && v->get<std::int64_t>() > *stored;
    }
    if (ends) ended.push_back(id);
  }
  return ended;
}

}  // namespace

std::int64_t mirror_apply(DbState& db, const std::filesystem::path& folder, const std::vector<RowChange>& changes,
                          bool live) {
  if (!mirror_exists(folder)) fail("mirror:not-linked");
  auto mirror = SqliteConnection::open(folder / kMirrorFileName, /*wal=*/false);
  // The code this phone kept to sign such a person in while the shop is out
  // of reach may be the one that leaked: it goes, and the person signs in
  // once with the shop again. Dropped before the rows are written, so that a
  // failure to drop it leaves the batch unapplied, to come again.
  linked_staff_forget_people(folder, sessions_ended_by(*mirror, changes));
  const std::int64_t count = mirror_apply_changes(*mirror, changes);
  if (live) {
    db.run([&](Connection& c) {
      if (!c.is_sqlite()) fail("mirror:not-sqlite");
      mirror_apply_changes(c, changes);
    });
  }
  return count;
}

}  // namespace kr::db
