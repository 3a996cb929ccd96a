#pragma once
// The PostgreSQL databases a benchmark makes on the server the run was given.
#include <cstdio>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "db/config/types.h"
#include "db/frame/pg_connection.h"

namespace kr::bench {

// Databases of the PostgreSQL server the run was given, one per shop,
// dropped when the run ends (after the shops have closed their
// connections): left behind, a million sales would stay on the server the
// later benchmarks share.
struct PgShopDatabases {
  std::string admin;
  std::vector<std::string> names;
  explicit PgShopDatabases(std::string admin_url) : admin(std::move(admin_url)) {}
  PgShopDatabases(const PgShopDatabases&) = delete;
  PgShopDatabases& operator=(const PgShopDatabases&) = delete;
  ~PgShopDatabases() {
    for (const auto& n : names) try {
        db::PgConnection::connect(admin)->batch("DROP DATABASE IF EXISTS " + n + " WITH (FORCE)");
      } catch (const std::exception& e) {
        std::fprintf(stderr, "[postgres] %s not dropped: %s\n", n.c_str(), e.what());
      }
  }
  db::DatabaseTarget create(const std::string& name) {
    db::PgConnection::connect(admin)->batch("CREATE DATABASE " + name);
    names.push_back(name);
    return db::DatabaseTarget{db::PostgresTarget{admin.substr(0, admin.rfind('/') + 1) + name}};
  }
  // Drops one of them now, once its shop has closed.
  void drop(const std::string& name) {
    db::PgConnection::connect(admin)->batch("DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");
    std::erase(names, name);
  }
};

// A benchmark's main, run so that a throw ends it through the destructors of
// what it made: one that reached no handler would end the process on the
// spot, its databases left on the server.
template <class Body>
int main_dropping_on_throw(Body&& body) {
  try {
    return body();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "benchmark failed: %s\n", e.what());
    return 1;
  }
}

}  // namespace kr::bench
