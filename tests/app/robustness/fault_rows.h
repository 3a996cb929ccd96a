#pragma once
// The fault suite's tables. Every command of the command table is either a
// writing command with at least one fault row (the command, a fixture, its
// arguments), or listed as read-only, in the table file of its area
// (fault_rows_<area>.cpp). The suite walks each row: the call's statement N
// fails, for N = 1, 2, ... until the seam no longer fires, and checks that the
// database is whole (see fault_suite_test.cpp).
//
// Adding a command: in tests/app/robustness/fault_rows_<area>.cpp, add a row
// to the area's `rows` when it writes in the database, or its name to
// `read_only` when it does not (a command that writes only a file of its own
// is read-only here: the walk fails database statements). A row that needs a
// state of its own starts from a fixture the area file registers
// (register_fault_fixture), small: the walk builds it once per statement.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/app/tills/tills_fixture.h"

namespace kr::test {

// A bound till on a fresh SQLite file or PostgreSQL database with the states
// a row starts from.
class FaultTill : public TillsFixture {
 public:
  // "till": signed-in manager and cashier, an open shift and the cashier's
  // session on 2025-03-01, two articles in stock ("p1" at 10, "p2" at 4).
  // "supplier": the same with a supplier "s1" among the contacts.
  // "sale": the same with a cash sale "s1" of p1 x2 and p2 x1 (24).
  // "ended": the same as "sale", its session ended with the drawer counted.
  // Or a fixture an area registered (register_fault_fixture).
  explicit FaultTill(const std::string& fixture, db::Dialect dialect = db::Dialect::Sqlite);
  void TestBody() override {}
  using TillsFixture::call;
  using TillsFixture::clock_on;
  using TillsFixture::exec;
  using TillsFixture::file_text;  // this PC's tills file
  static constexpr const char* kThisMachine = kMachine;
  // The first column of the first row of `sql`, as text.
  std::string text(const std::string& sql);
  // Runs `f` on the database's connection, under its lock.
  void on_db(const std::function<void(db::Connection&)>& f) {
    db_->run([&](db::Connection& c) { f(c); });
  }
  const std::filesystem::path& folder() const { return dir_.path(); }
  bool poisoned() const { return db_->poisoned(); }

  nlohmann::json ok(const std::string& name, const nlohmann::json& args);
  // The cashier's cash checkout of p1 x2 and p2 x1 (24) under attempt `id`.
  nlohmann::json sale_args(const std::string& id);
  // Every table's rows in a stable order, ids and times masked.
  std::string dump(bool masked, bool without_events = false);
  bool postgres() const { return pg_ != nullptr; }
  // PostgreSQL's sequences (surrogate keys, the event cursor) move on in a
  // transaction that rolls back, by design: a walk puts them back before
  // comparing a retry with the clean run. Nothing on SQLite.
  struct Sequences {
    std::vector<std::pair<std::string, std::string>> values;  // name, setval arguments
  };
  Sequences sequences();
  void restore(const Sequences& s);

  std::string manager_token, cashier_token, manager_id, cashier_id, register_id, session_id;
  // While set, a call of ok() that fails answers null instead of failing the
  // test: a row's arguments built where their own writes may be refused.
  bool lenient = false;
  // Ids an area's fixture drew (a stocktake, a recipe...), by the name it gives them.
  std::map<std::string, std::string> made;
  // What an area's fixture keeps alive, and undoes, with the till.
  std::vector<std::shared_ptr<void>> held;

 private:
  void build_base(const std::string& fixture);
};

struct FaultRow {
  std::string command;
  std::string fixture;  // a FaultTill fixture name
  std::function<nlohmann::json(FaultTill&)> args;
  std::string label = {};  // tells rows of one command apart
  // For a command that acts outside the database (a printer takes bytes):
  // what it did there, as text, compared with the tables.
  std::function<std::string(FaultTill&)> outside = {};
  // Where the outside act sits between two transactions, a failure after it
  // may answer an error and keep the first transaction's rows: this checks
  // what such a failure left (the till and its reply), above all that the
  // same call again does not act twice.
  std::function<void(FaultTill&, const CallResult&)> after_act = {};
  // Walks statements 1, 1 + stride, ... then each one after the last that
  // failed: for a command that repeats one statement hundreds of times (the
  // wipe), at a fraction of the cost.
  int stride = 1;
  // Why the row does not apply on PostgreSQL (empty: it does).
  std::string sqlite_only = {};
};

struct FaultArea {
  std::string area;  // the command table's owner name
  std::vector<FaultRow> rows;
  std::vector<std::string> read_only;
  // Writing commands still waiting for their row: tolerated by the coverage
  // check but printed by it, so the debt stays in sight. New commands go to
  // `rows` or `read_only`, never here.
  std::vector<std::string> writes_without_row;
};

// Masks what differs between two clean runs: drawn ids, tokens, hashes, times.
std::string mask_text(std::string text);
// Every table's rows of the database behind `c` in a stable order (what
// FaultTill::dump gives of its own).
std::string dump_tables(db::Connection& c, bool masked, bool without_events = false);
// The lines only one of two dumps holds, each with its table: what a failed
// comparison shows in place of both dumps whole.
std::string dump_diff(const std::string& want, const std::string& got);

// Called once per area file, at start-up.
bool register_fault_area(FaultArea area);
// A fixture of an area's own: the fixture `base` (built in or registered),
// then `build`. Also called at start-up, from the area's table file.
bool register_fault_fixture(std::string name, std::string base, std::function<void(FaultTill&)> build);
const std::vector<FaultArea>& fault_areas();

}  // namespace kr::test
