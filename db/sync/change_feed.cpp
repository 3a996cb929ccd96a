#include "db/sync/change_feed.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <unordered_map>

#include "db/frame/error_text.h"
#include "db/frame/sqlite_connection.h"
#include "db/sync/change_journal.h"
#include "db/sync/feed_connection.h"
#include "db/sync/feed_privacy.h"
#include "db/sync/journal_reads.h"
#include "db/sync/secret_list.h"
#include "db/sync/sqlite_reader.h"
#include "db/util/sql_quote.h"
#include "db/util/utf8.h"

namespace kr::db {

namespace {

using nlohmann::json;

struct Entry {
  std::string table;
  std::string key_text;
  std::int64_t last = 0;
};

// Rows of a PostgreSQL page are fetched this many entries at a time, so a
// page that the size budget ends early reads little beyond it.
constexpr std::size_t kPrefetchWindow = 64;

std::string lossy_utf8(std::string_view s) {
  if (is_valid_utf8(s)) return std::string(s);
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const Utf8Char ch = decode_utf8(s, i);
    if (ch.valid) {
      out.append(s.substr(i, ch.length));
    } else {
      out += "\xEF\xBF\xBD";
    }
    i += ch.length;
  }
  return out;
}

std::string base64_standard(const unsigned char* p, std::size_t n) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((n + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < n; i += 3) {
    const unsigned v = (p[i] << 16) | (p[i + 1] << 8) | p[i + 2];
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  if (i < n) {
    const unsigned v = (p[i] << 16) | (i + 1 < n ? p[i + 1] << 8 : 0);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < n ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

json blob_json(const unsigned char* p, std::size_t n) { return json{{"$b64", base64_standard(p, n)}}; }
json real_json(double v) { return std::isfinite(v) ? json(v) : json(nullptr); }

json parse_key(const std::string& text) {
  auto v = json::parse(text, nullptr, false);
  return v.is_array() ? v : json::array();
}

std::size_t value_estimate(const json& v) {
  if (v.is_null() || v.is_boolean()) return 5;
  if (v.is_number()) return 12;
  if (v.is_string()) return v.get_ref<const std::string&>().size() + 2;
  return v.dump(-1, ' ', false, json::error_handler_t::replace).size();
}

std::size_t record_estimate(const RowChange& r) {
  std::size_t n = r.table.size();
  for (const auto& k : r.key) n += value_estimate(k);
  if (r.row.is_null()) return n + 52;
  for (const auto& [name, value] : r.row.items()) n += name.size() + value_estimate(value) + 4;
  return n + 48;
}

// Step shared by both dialects: turns one consumed entry into a record, or
// into nothing for what never leaves the PC; the cursor moves past it in any
// case. Returns false when the size budget ends the page.
class PageBuilder {
 public:
  PageBuilder(std::int64_t after, std::string journal) {
    page_.cursor = after;
    page_.journal = std::move(journal);
  }

  // `row` is the current row (null when gone or unreadable by its key);
  // `withheld` means no record at all.
  bool emit(const Entry& e, json key, json row, bool withheld) {
    page_.cursor = e.last;
    if (!withheld && row.is_object() && !feed_row_filter(e.table, row)) withheld = true;
    // A secret setting that is gone leaves no trace either.
    if (!withheld && row.is_null() && e.table == "app_settings" && !key.empty() && key[0].is_string() &&
        is_secret_setting_key(key[0].get_ref<const std::string&>()))
      withheld = true;
    if (withheld) return true;
    RowChange rc{e.last, e.table, std::move(key), std::move(row)};
    total_ += record_estimate(rc);
    page_.changes.push_back(std::move(rc));
    if (total_ > kPageBudget) {
      page_.more = true;
      return false;
    }
    return true;
  }
  ChangesPage take(bool more) {
    page_.more = page_.more || more;
    return std::move(page_);
  }

 private:
  ChangesPage page_;
  std::size_t total_ = 0;
};

// Whether the entries after `after` are more than a copy of the shop is
// worth in pages: more than kCopyAtLeastEntries and more than the share of
// the journal's entries (counted no further than that). Inside the page's
// transaction.
bool copy_costs_less(Connection& c, std::int64_t after) {
  const std::int64_t head =
      c.one("SELECT COALESCE(MAX(rev), 0) FROM sync_changes", {}, [](const Row& r) { return r.i64(0); });
  if (head - after <= kCopyAtLeastEntries) return false;
  // SQLite counts a table from its pages, without reading its rows.
  // PostgreSQL reads them: its own count of the table's rows, kept by its
  // analyses, rather than a count of millions at every page.
  std::int64_t entries = -1;
  if (c.is_postgres())
    entries = c.one("SELECT reltuples::bigint FROM pg_class WHERE oid = 'sync_changes'::regclass", {},
                    [](const Row& r) { return r.i64(0); });
  if (c.is_postgres() && entries < 0) {
    // None yet (a journal its server has not analyzed): counted no further
    // than a journal whose share is already as many entries as the reader
    // can have waiting, since a longer one answers the same. The journal
    // holds no more entries than revisions, so a bound past the head is none.
    const std::int64_t behind = head - after;
    const std::int64_t past_any_copy =
        behind > INT64_MAX / kCopyShareOfJournal ? INT64_MAX : behind * kCopyShareOfJournal;
    if (past_any_copy < head)
      entries = c.one(c.render("SELECT COUNT(*) FROM (SELECT 1 FROM sync_changes LIMIT {p1}) j"), {past_any_copy},
                      [](const Row& r) { return r.i64(0); });
  }
  if (entries < 0) entries = c.one("SELECT COUNT(*) FROM sync_changes", {}, [](const Row& r) { return r.i64(0); });
  const std::int64_t enough = std::max(kCopyAtLeastEntries, entries / kCopyShareOfJournal);
  const std::int64_t waiting =
      c.one(c.render("SELECT COUNT(*) FROM (SELECT 1 FROM sync_changes WHERE rev > {p1} LIMIT {p2}) w"),
            {after, enough + 1}, [](const Row& r) { return r.i64(0); });
  return waiting > enough;
}

// --- SQLite ---------------------------------------------------------------

// Each changed row once, at its latest entry, in revision order: an entry is
// the row's latest when no later one names the same row. Walked from `after`
// in revision order and probed through the (table, key) index, a page reads
// about as many entries as it hands out, however long the journal after it;
// grouping every entry after `after` first made the page after an old
// revision cost the whole journal's length.
constexpr std::string_view kLatestEntriesSqlite =
    // The rev range is read from the table itself (its rowid).
    "SELECT s.table_name, s.row_key, s.rev AS last FROM sync_changes AS s NOT INDEXED\n"
    "     WHERE s.rev > ?1 AND NOT EXISTS (SELECT 1 FROM sync_changes AS n INDEXED BY idx_sync_changes_row\n"
    "       WHERE n.table_name = s.table_name AND n.row_key = s.row_key AND n.rev > s.rev)\n"
    "     ORDER BY s.rev LIMIT ?2";
constexpr std::string_view kLatestEntriesPg =
    "SELECT s.table_name, s.row_key, s.rev AS last FROM sync_changes AS s\n"
    "     WHERE s.rev > $1 AND NOT EXISTS (SELECT 1 FROM sync_changes AS n\n"
    "       WHERE n.table_name = s.table_name AND n.row_key = s.row_key AND n.rev > s.rev)\n"
    "     ORDER BY s.rev LIMIT $2";

struct StmtDeleter {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Stmt = std::unique_ptr<sqlite3_stmt, StmtDeleter>;

[[noreturn]] void sqlite_fail(sqlite3* db, int rc) { fail(sqlite_error_text(db, rc)); }

void bind_key_value(sqlite3* db, sqlite3_stmt* s, int i, const json& v) {
  int rc = SQLITE_OK;
  if (v.is_null()) {
    rc = sqlite3_bind_null(s, i);
  } else if (v.is_number_integer()) {
    if (v.is_number_unsigned() && v.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
      rc = sqlite3_bind_double(s, i, v.get<double>());
    } else {
      rc = sqlite3_bind_int64(s, i, v.get<std::int64_t>());
    }
  } else if (v.is_number()) {
    rc = sqlite3_bind_double(s, i, v.get<double>());
  } else {
    const std::string t = v.is_string() ? v.get<std::string>() : v.is_boolean() ? (v.get<bool>() ? "true" : "false") : v.dump();
    rc = sqlite3_bind_text(s, i, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
  }
  if (rc != SQLITE_OK) sqlite_fail(db, rc);
}

json sqlite_column_json(sqlite3_stmt* s, int i) {
  switch (sqlite3_column_type(s, i)) {
    case SQLITE_NULL: return nullptr;
    case SQLITE_INTEGER: return sqlite3_column_int64(s, i);
    case SQLITE_FLOAT: return real_json(sqlite3_column_double(s, i));
    case SQLITE_BLOB: {
      const auto* p = static_cast<const unsigned char*>(sqlite3_column_blob(s, i));
      return blob_json(p, static_cast<std::size_t>(sqlite3_column_bytes(s, i)));
    }
    default: {
      const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
      return lossy_utf8(std::string_view(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(s, i))));
    }
  }
}

struct SqliteTable {
  std::vector<std::string> keys;
  Stmt select;
};

// The empty page that tells a reader far behind to take a copy.
ChangesPage copy_instead(Connection& c, std::int64_t after) {
  ChangesPage page;
  page.cursor = after;
  page.journal = sync_journal_identity(c);
  page.more = true;
  page.copy = true;
  return page;
}

ChangesPage page_sqlite(SqliteConnection& c, std::int64_t after, std::uint64_t limit, bool takes_copies) {
  sqlite3* db = c.handle();
  c.batch("BEGIN DEFERRED");
  struct Rollback {
    SqliteConnection& c;
    ~Rollback() { c.rollback(); }  // the feed only reads
  } rollback{c};
  if (takes_copies && copy_costs_less(c, after)) return copy_instead(c, after);

  std::vector<Entry> entries;
  c.each(kLatestEntriesSqlite, {after, static_cast<std::int64_t>(limit + 1)},
         [&](const Row& r) { entries.push_back(Entry{r.text(0), r.text(1), r.i64(2)}); });

  PageBuilder out(after, sync_journal_identity(c));
  std::map<std::string, SqliteTable, std::less<>> tables;
  std::size_t consumed = 0;
  for (const Entry& e : entries) {
    if (consumed == limit) break;
    ++consumed;
    json key = parse_key(e.key_text);
    if (feed_table_withheld(e.table)) {
      out.emit(e, std::move(key), nullptr, true);
      continue;
    }
    auto it = tables.find(e.table);
    if (it == tables.end()) {
      SqliteTable t;
      t.keys = sqlite_key_columns(c, e.table);
      std::string sql = "SELECT * FROM " + quote_sql_identifier(e.table) + " WHERE ";
      for (std::size_t i = 0; i < t.keys.size(); ++i) {
        if (i) sql += " AND ";
        sql += (t.keys[i] == "rowid" ? std::string("rowid") : quote_sql_identifier(t.keys[i])) + " IS ?" +
               std::to_string(i + 1);
      }
      sqlite3_stmt* s = nullptr;
      const int rc = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &s, nullptr);
      if (rc != SQLITE_OK) {
        sqlite3_finalize(s);
        sqlite_fail(db, rc);
      }
      t.select.reset(s);
      it = tables.emplace(e.table, std::move(t)).first;
    }
    const SqliteTable& t = it->second;
    json row = nullptr;
    if (key.size() == t.keys.size()) {
      sqlite3_stmt* s = t.select.get();
      sqlite3_reset(s);
      for (std::size_t i = 0; i < key.size(); ++i) bind_key_value(db, s, static_cast<int>(i + 1), key[i]);
      const int rc = sqlite3_step(s);
      if (rc == SQLITE_ROW) {
        row = json::object();
        const int n = sqlite3_column_count(s);
        for (int i = 0; i < n; ++i) row[lossy_utf8(sqlite3_column_name(s, i))] = sqlite_column_json(s, i);
        if (t.keys.size() == 1 && t.keys[0] == "rowid")
          row["rowid"] = key[0].is_number_integer() && !(key[0].is_number_unsigned() &&
                                                         key[0].get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
                             ? key[0].get<std::int64_t>()
                             : 0;
      } else if (rc != SQLITE_DONE) {
        sqlite_fail(db, rc);
      }
      sqlite3_reset(s);
    }
    if (!out.emit(e, std::move(key), std::move(row), false)) return out.take(true);
  }
  ChangesPage page = out.take(entries.size() > limit);
  page.copy = !takes_copies && page.more && copy_costs_less(c, after);
  return page;
}

// --- PostgreSQL -----------------------------------------------------------

json pg_column_json(const Row& r, int i, ColumnKind kind) {
  if (r.is_null(i)) return nullptr;
  switch (kind) {
    case ColumnKind::Integer: return r.i64(i);
    case ColumnKind::Real: return real_json(r.real(i));
    case ColumnKind::Blob: {
      const Blob b = r.blob(i);
      return blob_json(b.bytes.data(), b.bytes.size());
    }
    default: return lossy_utf8(r.text_view(i));
  }
}

std::string map_key(const std::string& table, const std::string& key_text) { return table + '\0' + key_text; }

// Fetches the rows of one table for the given keys into `found`.
void pg_fetch(Connection& c, const std::string& table, const TableColumns& t, const std::vector<json>& keys,
              std::unordered_map<std::string, json>& found) {
  std::string sql = "SELECT ";
  for (std::size_t i = 0; i < t.columns.size(); ++i) {
    if (i) sql += ", ";
    sql += pg_column_select_expr("t.", t.columns[i].name, t.columns[i].type_name);
  }
  // The keys travel as one JSON parameter: an array of key arrays, whose
  // i-th values are compared in the key column's own type.
  sql += " FROM " + quote_sql_identifier(table) + " t JOIN (SELECT ";
  for (std::size_t i = 0; i < t.key.size(); ++i) {
    if (i) sql += ", ";
    sql += "j.k->>" + std::to_string(i) + " AS k" + std::to_string(i + 1);
  }
  sql += " FROM jsonb_array_elements($1::text::jsonb) AS j(k)) AS k ON ";
  for (std::size_t i = 0; i < t.key.size(); ++i) {
    const TableColumn& col = t.columns[t.key[i]];
    if (i) sql += " AND ";
    sql += "t." + quote_sql_identifier(col.name) + " = k.k" + std::to_string(i + 1) + "::" +
           quote_sql_identifier(col.type_name);
  }
  const std::string param = json(keys).dump(-1, ' ', false, json::error_handler_t::replace);
  std::vector<std::pair<std::string, json>> rows;
  try {
    c.each(sql, {param}, [&](const Row& r) {
      json row = json::object();
      json key = json::array();
      for (std::size_t i = 0; i < t.columns.size(); ++i)
        row[t.columns[i].name] = pg_column_json(r, static_cast<int>(i), t.columns[i].kind);
      for (std::size_t k : t.key) key.push_back(row[t.columns[k].name]);
      rows.emplace_back(key.dump(-1, ' ', false, json::error_handler_t::replace), std::move(row));
    });
  } catch (const Error& e) {
    fail(table + ": " + e.what());
  }
  for (auto& [k, row] : rows) found[map_key(table, k)] = std::move(row);
}

ChangesPage page_pg(Connection& c, std::int64_t after, std::uint64_t limit, bool takes_copies) {
  sync_journal_exists_pg(c);
  c.batch("START TRANSACTION ISOLATION LEVEL REPEATABLE READ, READ ONLY");
  if (takes_copies && copy_costs_less(c, after)) {
    ChangesPage page = copy_instead(c, after);
    c.batch("COMMIT");
    return page;
  }
  std::vector<Entry> entries =
      c.list(std::string(kLatestEntriesPg), {after, static_cast<std::int64_t>(limit + 1)},
             [](const Row& r) { return Entry{r.text(0), r.text(1), r.i64(2)}; });
  std::vector<std::string> names;
  for (const Entry& e : entries) names.push_back(e.table);
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  const auto catalogue = pg_primary_key_columns(c, names);

  PageBuilder out(after, sync_journal_identity(c));
  std::unordered_map<std::string, json> fetched;
  std::size_t window_end = 0;
  bool budget_hit = false;
  std::size_t consumed = 0;
  for (std::size_t n = 0; n < entries.size() && consumed < limit; ++n, ++consumed) {
    const Entry& e = entries[n];
    json key = parse_key(e.key_text);
    if (feed_table_withheld(e.table)) {
      out.emit(e, std::move(key), nullptr, true);
      continue;
    }
    if (n >= window_end) {
      window_end = std::min(entries.size(), n + kPrefetchWindow);
      std::map<std::string, std::vector<json>> groups;
      for (std::size_t w = n; w < window_end; ++w) {
        if (feed_table_withheld(entries[w].table)) continue;
        json k = json::parse(entries[w].key_text, nullptr, false);
        if (!k.is_array()) continue;
        groups[entries[w].table].push_back(std::move(k));
      }
      for (const auto& [table, keys] : groups) {
        auto t = catalogue.find(table);
        if (t == catalogue.end() || t->second.key.empty()) continue;
        pg_fetch(c, table, t->second, keys, fetched);
      }
    }
    json row = nullptr;
    auto f = fetched.find(map_key(e.table, key.dump(-1, ' ', false, json::error_handler_t::replace)));
    if (f != fetched.end()) {
      row = std::move(f->second);
      fetched.erase(f);
    }
    if (!out.emit(e, std::move(key), std::move(row), false)) {
      budget_hit = true;
      break;
    }
  }
  ChangesPage page = out.take(!budget_hit && entries.size() > limit);
  page.copy = !takes_copies && page.more && copy_costs_less(c, after);
  c.batch("COMMIT");
  return page;
}

}  // namespace

ChangesPage sync_changes_since(DbState& db, std::int64_t after, std::uint64_t limit, bool takes_copies) {
  limit = std::clamp<std::uint64_t>(limit, 1, kMaxChangesLimit);
  if (const std::string* url = configured_pg_url(db); url && db.dialect() == Dialect::Postgres)
    return on_feed_connection(*url, [&](Connection& c) { return page_pg(c, after, limit, takes_copies); });
  if (db.dialect() == Dialect::Sqlite) {
    std::optional<ChangesPage> out;
    if (with_sqlite_reader(db, [&](SqliteConnection& c) { out = page_sqlite(c, after, limit, takes_copies); }))
      return std::move(*out);
  }
  // A handle without a file of its own (or a client without an address):
  // read on its connection under its lock.
  return db.run([&](Connection& c) {
    if (c.is_postgres()) {
      try {
        return page_pg(c, after, limit, takes_copies);
      } catch (...) {
        c.rollback();
        throw;
      }
    }
    return page_sqlite(dynamic_cast<SqliteConnection&>(c), after, limit, takes_copies);
  });
}

std::string changes_page_json(const ChangesPage& page) {
  auto dump = [](const json& v) { return v.dump(-1, ' ', false, json::error_handler_t::replace); };
  std::string out = "{\"changes\":[";
  for (std::size_t i = 0; i < page.changes.size(); ++i) {
    const RowChange& r = page.changes[i];
    if (i) out += ',';
    out += "{\"rev\":" + std::to_string(r.rev) + ",\"table\":" + dump(json(r.table)) + ",\"key\":" + dump(r.key) +
           ",\"row\":" + dump(r.row) + "}";
  }
  out += ']';
  if (page.copy) out += ",\"copy\":true";
  out += ",\"cursor\":" + std::to_string(page.cursor) + ",\"journal\":" + dump(json(page.journal)) +
         ",\"more\":" + (page.more ? "true" : "false") + "}";
  return out;
}

}  // namespace kr::db
