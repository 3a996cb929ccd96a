#pragma once
// PostgreSQL for tests: the throw-away server started by scripts/with-postgres
// (KR_TEST_PG_URL). Each PgDatabase is a fresh database dropped at the end.
// When the server is missing the test is skipped, except in CI
// (KR_TEST_PG_REQUIRED=1), where it fails.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kr::db {
class DbState;
}

namespace kr::test {

std::optional<std::string> pg_server_url();
bool pg_required();

// Waits, for two minutes at most, until `n` sessions of the database at `url`
// wait for a lock. Returns "" once exactly `n` do; otherwise what each of the
// database's sessions was doing, for the failure's message. It polls on its
// own connection outside any transaction: inside one, the server shows the
// same list of sessions on every read.
std::string wait_for_lock_waiters(const std::string& url, int n);

// Two tries of one write, each on its own thread and connection, sent while
// something holds what the first waits on (a lost reply's resend arriving
// while the first try still waits): starts both, waits until both wait for a
// lock, calls `release`, and waits for both. What each threw ("<no error>"
// when nothing), and what wait_for_lock_waiters answered ("" when both
// waited).
struct TwoTries {
  std::string waiting, first, second;
};
TwoTries two_tries_behind_a_lock(const std::string& url, const std::function<void()>& first,
                                 const std::function<void()>& second, const std::function<void()>& release);

// Another till's sale beside a write: on `selling_till`, in one transaction,
// the sale locks the articles `sold` as every stock writer locks them and
// waits behind a third session holding article `held` FOR UPDATE; then
// `write` runs on its own thread, and the third session lets go once both
// wait for a lock. What each threw ("<no error>" when nothing), and what
// wait_for_lock_waiters answered ("" when the sale, then both, waited).
struct BesideASale {
  std::string waiting, sale, write;
};
// A till of the shop on the PostgreSQL database at `url`: its own handle,
// opened as a PC opens the shop's database.
std::unique_ptr<db::DbState> open_till(const std::string& url);

// The first column of the one row `sql` answers, read on `db`.
double one_real(db::DbState& db, const std::string& sql);

BesideASale write_beside_a_waiting_sale(const std::string& url, db::DbState& selling_till, const std::string& held,
                                        const std::vector<std::string>& sold, const std::function<void()>& write);

class PgDatabase {
 public:
  PgDatabase();
  // A copy of the template database `template_name` (CREATE DATABASE ...
  // TEMPLATE): much quicker than building a schema again.
  explicit PgDatabase(const std::string& template_name);
  // The name of a database of this process holding the program's opened
  // schema and nothing else, made on first use and dropped at exit: the
  // template of tests that open many fresh databases.
  static std::string schema_template();
  ~PgDatabase();
  PgDatabase(const PgDatabase&) = delete;
  PgDatabase& operator=(const PgDatabase&) = delete;
  const std::string& url() const { return url_; }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  std::string url_;
};

}  // namespace kr::test

// Use at the top of a test (or SetUp) that needs PostgreSQL.
#define KR_REQUIRE_PG()                                                            \
  do {                                                                             \
    if (!::kr::test::pg_server_url()) {                                            \
      if (::kr::test::pg_required()) FAIL() << "PostgreSQL test server missing";   \
      GTEST_SKIP() << "no PostgreSQL test server (run through make test)";         \
    }                                                                              \
  } while (0)
