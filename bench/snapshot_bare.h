#pragma once
// The bare making of a snapshot file from PostgreSQL's rows, in its two
// halves: reading the rows from the server and writing them into SQLite. A
// copy from PostgreSQL cannot be a page copy (the server hands rows, not the
// SQLite file's tables and index trees), so the slower of the two is the
// limit such a copy is measured against.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <libpq-fe.h>

#include "db/frame/pg_connection.h"
#include "db/frame/sqlite_connection.h"

namespace kr::bench {

// The tables of `file` that hold rows.
inline std::vector<std::string> filled_tables(const std::filesystem::path& file) {
  auto c = kr::db::SqliteConnection::open(file, false);
  std::vector<std::string> out;
  for (const auto& t : c->list("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'", {},
                               [](const kr::db::Row& r) { return r.text(0); }))
    if (c->exists("SELECT 1 FROM \"" + t + "\" LIMIT 1")) out.push_back(t);
  return out;
}

// Reading the rows: one COPY of every table the copy holds rows of, in one
// read-only transaction, each buffer taken from libpq and dropped.
inline void bare_read(const std::string& url, const std::vector<std::string>& tables) {
  auto pg = kr::db::PgConnection::connect(url);
  pg->batch("START TRANSACTION ISOLATION LEVEL REPEATABLE READ, READ ONLY");
  PGconn* c = pg->handle();
  for (const auto& t : tables) {
    PGresult* start = PQexec(c, ("COPY \"" + t + "\" TO STDOUT").c_str());
    const bool copying = PQresultStatus(start) == PGRES_COPY_OUT;
    PQclear(start);
    if (!copying) {
      std::fprintf(stderr, "[bare read] COPY of %s refused: %s\n", t.c_str(), PQerrorMessage(c));
      std::exit(1);
    }
    char* line = nullptr;
    while (PQgetCopyData(c, &line, 0) > 0) PQfreemem(line);
    while (PGresult* r = PQgetResult(c)) PQclear(r);
  }
  pg->batch("COMMIT");
}

// Writing them: SQLite itself fills a file that holds the copy's schema
// with the copy's rows. `prepare` makes the file as a copy starts from it:
// its tables, and the indexes, triggers and views of the tables that take
// no rows. Then the rows go in row by row (the WHERE keeps SQLite from
// copying the tables' pages whole), and the indexes and triggers of the
// tables that took them are made after, as a file written from rows must
// be. `prepare` is not part of the work timed.
class BareWrite {
 public:
  BareWrite(const std::filesystem::path& made, const std::vector<std::string>& filled) : made_(made) {
    auto src = kr::db::SqliteConnection::open(made, false);
    objects_ = src->list(
        "SELECT type, name, tbl_name, sql FROM sqlite_master WHERE sql IS NOT NULL AND name NOT LIKE 'sqlite_%' "
        "ORDER BY rowid",
        {}, [&](const kr::db::Row& r) {
          const std::string table = r.text(2);
          const bool rows = std::find(filled.begin(), filled.end(), table) != filled.end();
          return Object{r.text(0), r.text(1), r.text(3), rows};
        });
  }
  void prepare(const std::filesystem::path& out) const {
    std::filesystem::remove(out);
    auto c = open(out);
    c->batch("BEGIN");
    for (const auto& o : objects_)
      if (o.type == "table") c->batch(o.sql);
    for (const char* type : {"index", "trigger", "view"})
      for (const auto& o : objects_)
        if (o.type == type && !o.rows) c->batch(o.sql);
    c->batch("COMMIT");
  }
  void operator()(const std::filesystem::path& out) const {
    auto c = open(out);
    c->execute("ATTACH ?1 AS src", {made_.string()});
    c->batch("BEGIN");
    for (const auto& o : objects_)
      if (o.type == "table" && o.rows)
        c->batch("INSERT INTO main.\"" + o.name + "\" SELECT * FROM src.\"" + o.name + "\" WHERE 1");
    for (const char* type : {"index", "trigger"})
      for (const auto& o : objects_)
        if (o.type == type && o.rows) c->batch(o.sql);
    c->batch("COMMIT");
  }

 private:
  struct Object {
    std::string type, name, sql;
    bool rows = false;  // of a table that takes rows
  };
  static std::unique_ptr<kr::db::SqliteConnection> open(const std::filesystem::path& out) {
    auto c = kr::db::SqliteConnection::open(out, false);
    c->batch("PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; PRAGMA foreign_keys = OFF");
    return c;
  }
  std::filesystem::path made_;
  std::vector<Object> objects_;
};

}  // namespace kr::bench
