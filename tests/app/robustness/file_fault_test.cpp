// The money paths under the faults a shop's disk has, through a SQLite file
// layer of the tests' own (tests/support/fault_vfs.h): the Nth write, sync
// or truncation of the call fails, or the power goes at its Nth write and
// the disk keeps only what each file held at its last sync. After each point
// the database as the disk holds it is opened again as the program opens it:
// it passes SQLite's integrity check, the call is wholly there (every table
// as after a clean call) or wholly absent (as before it), an answered call is
// there, and the invariants of the money hold (a drawer session's cash is
// its movements, a cash sale goes with its movement, no document without its
// lines, return numbers without a gap).
//
// `make test` walks every seventh point (a restore every hundredth) and the
// last three of each call; KR_FILE_FAULTS=full (the long robustness run)
// walks them all.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdlib>
#include <functional>
#include <set>

#include "db/frame/sqlite_connection.h"
#include "db/open/open_database.h"
#include "tests/app/robustness/fault_rows.h"
#include "tests/support/fault_vfs.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace kr::test {
namespace {

using nlohmann::json;

struct FileCall {
  std::string name;
  std::string command;
  std::string fixture;
  std::function<json(FaultTill&)> args;
  // Points between two walked ones in `make test` (the long run walks every
  // one): a restore writes every page of the file twice, in one loop.
  int stride = 7;
};

const FaultRow& row_of(const std::string& command) {
  for (const auto& area : fault_areas())
    for (const auto& row : area.rows)
      if (row.command == command && row.label.empty()) return row;
  throw std::runtime_error("no fault row for " + command);
}

FileCall from_row(const std::string& name, const std::string& command) {
  const FaultRow& row = row_of(command);
  return {name, command, row.fixture, row.args};
}

// The day's first sale, then a copy of the file from before it: restoring
// it takes the sale back out.
[[maybe_unused]] const bool restorable = register_fault_fixture("restorable", "till", [](FaultTill& t) {
  t.exec("VACUUM INTO '" + (t.folder() / "before-sale.sqlite").string() + "'");
  t.ok("sales_finalize_register_checkout", t.sale_args("s1"));
});

// The cashier's sale, and the right to take cash out of the drawer.
[[maybe_unused]] const bool cash_out = register_fault_fixture("cash-out", "sale", [](FaultTill& t) {
  t.exec("UPDATE users SET permissions = '{\"canPerformCashOut\":true}' WHERE id = '" + t.cashier_id + "'");
});

std::vector<FileCall> calls() {
  return {
      from_row("checkout", "sales_finalize_register_checkout"),
      from_row("refund", "sales_refund_items"),
      from_row("cash_in", "cash_create"),
      {"cash_out", "cash_create", "cash-out",
       [](FaultTill& t) -> json {
         return {{"movement",
                  {{"id", "out-1"}, {"type", "remove"}, {"amount", 15}, {"timestamp", "x"}, {"note", "banque"},
                   {"userId", "x"}, {"userName", "x"}}},
                 {"authToken", t.cashier_token}};
       }},
      from_row("purchase", "purchase_create"),
      from_row("supplier_payment", "supplier_payment_create"),
      from_row("closure", "closure_finalize"),
      {"restore", "db_backup_restore", "restorable",
       [](FaultTill& t) -> json {
         return {{"path", (t.folder() / "before-sale.sqlite").string()},
                 {"takeOverOpenDay", true},
                 {"authToken", t.manager_token}};
       },
       100},
  };
}

enum class Fault { FailWrite, FailSync, FailTruncate, CutAtWrite };

struct Point {
  FileCall call;
  Fault fault;
};

const char* fault_name(Fault f) {
  switch (f) {
    case Fault::FailWrite: return "FailedWrite";
    case Fault::FailSync: return "FailedSync";
    case Fault::FailTruncate: return "FailedTruncate";
    case Fault::CutAtWrite: return "PowerCut";
  }
  return "";
}

void PrintTo(const Point& p, std::ostream* os) { *os << p.call.name << " " << fault_name(p.fault); }

FileOp op_of(Fault f) {
  return f == Fault::FailSync ? FileOp::Sync : f == Fault::FailTruncate ? FileOp::Truncate : FileOp::Write;
}

bool full_walk() {
  const char* v = std::getenv("KR_FILE_FAULTS");
  return v && std::string(v) == "full";
}

// What must hold in any state the program leaves, as text (empty: all holds).
std::string broken_invariants(db::Connection& c) {
  std::string out;
  const auto rows = [&](const std::string& sql) {
    return c.list(sql, {}, [](const db::Row& r) { return r.text(0); });
  };
  const auto each_bad = [&](const std::string& what, const std::string& sql) {
    for (const auto& r : rows(sql)) out += what + ": " + r + "\n";
  };
  each_bad("a drawer session's cash is not its opening and movements",
           "SELECT s.id FROM work_sessions s WHERE s.opening_cash IS NOT NULL AND abs(s.expected_cash - "
           "s.opening_cash - COALESCE((SELECT SUM(CASE WHEN m.type IN ('sale','add') THEN m.amount WHEN m.type IN "
           "('remove','return') THEN -m.amount ELSE 0 END) FROM cash_movements m WHERE m.session_id = s.id), 0)) > "
           "0.005");
  each_bad("a cash sale without its movement",
           "SELECT id FROM sales WHERE payment_method = 'cash' AND NOT EXISTS (SELECT 1 FROM cash_movements m WHERE "
           "m.id = 'cash-for-' || sales.id)");
  each_bad("a sale's movement without its sale",
           "SELECT id FROM cash_movements WHERE type = 'sale' AND id LIKE 'cash-for-%' AND NOT EXISTS (SELECT 1 FROM "
           "sales s WHERE 'cash-for-' || s.id = cash_movements.id)");
  each_bad("a return without its lines",
           "SELECT id FROM customer_returns r WHERE NOT EXISTS (SELECT 1 FROM customer_return_lines l WHERE "
           "l.return_id = r.id)");
  each_bad("a purchase without its lines",
           "SELECT id FROM purchase_receipts r WHERE NOT EXISTS (SELECT 1 FROM purchase_items i WHERE i.purchase_id = "
           "r.id)");
  each_bad("a closure without its registers",
           "SELECT id FROM closures c WHERE NOT EXISTS (SELECT 1 FROM closure_registers r WHERE r.closure_id = c.id)");
  each_bad("a cash supplier payment without its movement",
           "SELECT id FROM supplier_payments p WHERE p.cash_movement_id IS NOT NULL AND NOT EXISTS (SELECT 1 FROM "
           "cash_movements m WHERE m.id = p.cash_movement_id)");
  std::vector<std::int64_t> numbers;
  for (const auto& n : rows("SELECT number FROM customer_returns"))
    numbers.push_back(std::stoll(n.substr(n.rfind('-') + 1)));
  std::sort(numbers.begin(), numbers.end());
  for (std::size_t i = 0; i < numbers.size(); ++i)
    if (numbers[i] != static_cast<std::int64_t>(i + 1)) {
      out += "return numbers with a gap\n";
      break;
    }
  return out;
}

struct Reopened {
  std::string integrity;
  std::string dump;  // masked, without the domain events (after-commit extras)
  std::string broken;
};

// The database file of `folder` opened as the program opens it.
Reopened reopen(const std::filesystem::path& folder) {
  auto c = db::open_database(db::SqliteTarget{folder / "pos.sqlite"});
  Reopened out;
  out.integrity = c->one("PRAGMA integrity_check", {}, [](const db::Row& r) { return r.text(0); });
  out.dump = dump_tables(*c, true, true);
  out.broken = broken_invariants(*c);
  return out;
}

class FileFaults : public testing::TestWithParam<Point> {};

TEST_P(FileFaults, EachCallIsWhollyThereOrWhollyAbsent) {
  const Point& p = GetParam();
  // A restore works in the data folder: each test its own, as they run at once.
  TempDir data;
  ScopedEnv data_home("XDG_DATA_HOME", data.path().string());
  FaultVfs vfs;
  const FileOp op = op_of(p.fault);
  std::string before, after;
  int total = 0;
  {
    // Both ends as the program finds them when it opens the file again (its
    // opening step completes what the fixture wrote around the commands).
    TempDir first, last;
    FaultTill t(p.call.fixture);
    const json args = p.call.args(t);
    vfs.disk_image(t.folder(), first.path());
    vfs.reset();
    const auto r = t.call(p.call.command, args);
    ASSERT_TRUE(r.ok) << "the clean run of " << p.call.command << " fails: " << r.body;
    total = vfs.count(op);
    vfs.disk_image(t.folder(), last.path());
    before = reopen(first.path()).dump;
    after = reopen(last.path()).dump;
    ASSERT_NE(before, after);
  }
  if (total == 0) {
    std::printf("[file-faults] %s %s: the call does none\n", p.call.name.c_str(), fault_name(p.fault));
    return;
  }
  const int stride = full_walk() ? 1 : p.call.stride;
  int points = 0, there = 0, absent = 0, answered = 0;
  std::set<int> walked;
  for (int n = 1; n <= total; n += stride) walked.insert(n);
  for (int n = std::max(1, total - 2); n <= total; ++n) walked.insert(n);
  for (const int n : walked) {
    SCOPED_TRACE(fmt::format("{} {} at operation {} of {}", p.call.name, fault_name(p.fault), n, total));
    TempDir image;
    bool ok = false;
    std::string reply;
    {
      vfs.clear_logs();
      FaultTill t(p.call.fixture);
      const json args = p.call.args(t);
      if (p.fault == Fault::CutAtWrite) vfs.cut_at_write(n);
      else vfs.fail_at(op, n);
      testing::internal::CaptureStderr();
      const auto r = t.call(p.call.command, args);
      testing::internal::GetCapturedStderr();
      ok = r.ok;
      reply = r.body;
      ASSERT_TRUE(vfs.fired()) << "the call did fewer operations than its clean run";
      vfs.disk_image(t.folder(), image.path());
    }
    vfs.reset();
    const Reopened back = reopen(image.path());
    ++points;
    EXPECT_EQ(back.integrity, "ok");
    EXPECT_EQ(back.broken, "");
    const bool is_after = back.dump == after, is_before = back.dump == before;
    EXPECT_TRUE(is_after || is_before) << "half a call after " << (ok ? "its success" : "its failure: " + reply)
                                       << "\nagainst the state before (- expected, + found):\n"
                                       << dump_diff(before, back.dump) << "against the state after:\n"
                                       << dump_diff(after, back.dump);
    if (ok) {
      ++answered;
      EXPECT_TRUE(is_after) << "an answered call is lost";
    }
    there += is_after ? 1 : 0;
    absent += is_before && !is_after ? 1 : 0;
    if (HasFailure()) break;
  }
  std::printf("[file-faults] %s %s points=%d of %d there=%d absent=%d answered=%d violations=%d\n",
              p.call.name.c_str(), fault_name(p.fault), points, total, there, absent, answered, HasFailure() ? 1 : 0);
}

std::vector<Point> all_points() {
  std::vector<Point> out;
  for (const auto& c : calls())
    for (const Fault f : {Fault::FailWrite, Fault::FailSync, Fault::FailTruncate, Fault::CutAtWrite})
      out.push_back({c, f});
  return out;
}

INSTANTIATE_TEST_SUITE_P(MoneyPaths, FileFaults, testing::ValuesIn(all_points()),
                         [](const testing::TestParamInfo<Point>& info) {
                           return info.param.call.name + "_" + fault_name(info.param.fault);
                         });

}  // namespace
}  // namespace kr::test
