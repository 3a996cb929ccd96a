// Every writing command of the till, the drawer, stock, the catalogue,
// documents, contacts, purchases, expenses and pay, from the state its fault row starts in, once
// that state's day (2025-03-01) has been closed, in three states:
//  - "closed today": the core's day is the closed one and no day is open;
//  - "next day open": the next morning, its day opened on the register;
//  - "period final": closed today, and the accounting period of that one
//    day finalised the same evening.
// Whatever the command answers, no row takes the closed day's date, one of
// its sessions or shifts, no row of that day changes (but the refunded lines
// a refund or an exchange marks on its sales), and its closure, treasury
// summary, sales figures and VAT register read as they did; a final period's
// stored figures and its ledger read as they did too, so that nothing dated
// today lands in it. A refusal leaves the database as it was.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <set>

#include "tests/app/robustness/fault_rows.h"
#include "tests/support/dialects.h"

namespace kr::test {
namespace {

using nlohmann::json;

constexpr const char* kClosed = "2025-03-01";
constexpr const char* kNext = "2025-03-02";

enum class DayState { ClosedToday, NextDayOpen, PeriodFinal };

struct WalkRef {
  const FaultRow* row;
  DayState state;
  db::Dialect dialect;
};
const char* state_name(DayState s) {
  switch (s) {
    case DayState::ClosedToday: return "ClosedToday";
    case DayState::NextDayOpen: return "NextDayOpen";
    case DayState::PeriodFinal: return "PeriodFinal";
  }
  return "";
}
void PrintTo(const WalkRef& r, std::ostream* os) {
  *os << r.row->command << " " << state_name(r.state)
      << (r.dialect == db::Dialect::Sqlite ? " on SQLite" : " on PostgreSQL");
}

// The areas whose writes a closed day concerns.
bool in_scope(const std::string& area) {
  static const std::set<std::string> kAreas = {"sales",     "registers",       "cash",     "stock",  "documents",
                                               "contacts",  "purchases",       "purchase-orders", "expenses",
                                               "payroll",   "catalogue"};
  return kAreas.contains(area);
}

// The closure itself is the one write that belongs in the closed day.
bool walked(const FaultRow& row) { return row.command != "closure_finalize"; }

std::vector<WalkRef> all_walks() {
  std::vector<WalkRef> out;
  for (const auto dialect : {db::Dialect::Sqlite, db::Dialect::Postgres})
    for (const auto& a : fault_areas())
      if (in_scope(a.area))
        for (const auto& r : a.rows)
          if (walked(r))
            for (const auto state : {DayState::ClosedToday, DayState::NextDayOpen, DayState::PeriodFinal})
              out.push_back({&r, state, dialect});
  return out;
}

std::string walk_name(const testing::TestParamInfo<WalkRef>& info) {
  std::string n = info.param.row->command + (info.param.row->label.empty() ? "" : "_" + info.param.row->label) +
                  "_" + state_name(info.param.state);
  for (char& ch : n)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n + (info.param.dialect == db::Dialect::Sqlite ? "_Sqlite" : "_Postgres");
}

void sign_in_again(FaultTill& t) {
  t.manager_token = t.ok("auth_login", {{"passkey", "6829"}})["token"];
  t.cashier_token = t.ok("auth_login", {{"passkey", "9473"}})["token"];
}

// The fixture's day closed by the manager, in the light closing (the
// drawers as expected, the open sessions completed), whatever handover was
// left open cancelled first; every drawer's cash goes to the safe.
void close_the_day(FaultTill& t) {
  t.clock_on(kClosed);
  sign_in_again(t);
  t.exec("UPDATE app_settings SET value_json = '\"light\"' WHERE key = 'cash_control_mode'");
  std::vector<std::string> open;
  t.on_db([&](db::Connection& c) {
    open = c.list("SELECT id FROM pending_handovers WHERE status IN ('pending','disputed','awaiting_manager')", {},
                  [](const db::Row& r) { return r.text(0); });
  });
  for (const auto& id : open)
    t.ok("handover_manager_resolve", {{"handoverId", id}, {"action", "cancel"}, {"resolutionAmount", nullptr},
                                      {"note", "fin de journée"}, {"authToken", t.manager_token}});
  const json draft = t.ok("closure_draft_get", {{"businessDate", kClosed}, {"authToken", t.manager_token}});
  ASSERT_EQ(draft["canFinalize"], true) << draft.dump();
  json registers = json::array();
  for (const json& line : draft["registers"]) registers.push_back({{"registerId", line["registerId"]}, {"carried", 0}});
  t.ok("closure_finalize", {{"closureId", "c-closed"}, {"businessDate", kClosed}, {"note", "journée close"},
                            {"registers", registers}, {"authToken", t.manager_token}});
}

// The next morning: the day opened on what the drawer was left with, the
// cashier's session started.
// A till whose binding the row's state revoked opens nothing.
void open_next_day(FaultTill& t) {
  t.clock_on(kNext);
  sign_in_again(t);
  t.lenient = true;
  t.ok("shift_ensure_active", {{"registerId", "x"}, {"userId", t.manager_id}, {"userName", "x"},
                               {"businessDate", kNext}, {"authToken", t.manager_token}});
  t.ok("session_start", {{"registerId", "x"}, {"businessDate", kNext}, {"authToken", t.cashier_token}});
  t.lenient = false;
}

// The evening of the closed day: its accounting period, that one day,
// opened and finalised by the manager; its id.
// The books date sales in UTC, so the period is final once its day has
// ended there; west of UTC that is still the closed day's evening, the
// clock the rows then run at.
std::string finalise_the_period(FaultTill& t) {
  const std::string id = t.ok("accounting_period_open", {{"name", "1er mars"}, {"startDate", kClosed},
                                                         {"endDate", kClosed}, {"authToken", t.manager_token}})["period"]["id"];
  t.clock_on(kNext);
  sign_in_again(t);
  t.ok("accounting_period_finalize", {{"id", id}, {"note", ""}, {"authToken", t.manager_token}});
  t.clock_on(kClosed);
  sign_in_again(t);
  return id;
}

// What a final period reads as: its stored figures and snapshots, and the
// ledger of its range (every journal dated inside it).
std::string final_period_figures(FaultTill& t, const std::string& period) {
  return t.ok("accounting_period_get", {{"id", period}, {"authToken", t.manager_token}}).dump(1) + "\n" +
         t.ok("gl_report_get", {{"startDate", kClosed}, {"endDate", kClosed}, {"authToken", t.manager_token}}).dump(1);
}

// What the closed day reads as: its closure, its treasury summary, its sales
// figures and its VAT register. A sale invoiced later is named by its
// invoice's number in the register; its figures stay.
std::string closed_day_figures(FaultTill& t) {
  std::string out;
  const auto read = [&](const char* command, json args) {
    args["authToken"] = t.manager_token;
    const CallResult r = t.call(command, args);
    json answer = r.ok ? r.json() : json(r.body);
    if (answer.is_object() && answer.contains("lines"))
      for (json& line : answer["lines"]) line.erase("sourceNumber");
    out += std::string(command) + ": " + answer.dump() + "\n";
  };
  read("closure_get", {{"businessDate", kClosed}});
  read("treasury_summary_get", {{"scope", {{"businessDate", kClosed}}}});
  read("reports_sales_figures", {{"from", kClosed}, {"to", kClosed}});
  read("vat_period_preview", {{"startDate", kClosed}, {"endDate", kClosed}});
  return out;
}

// What a later write is meant to mark on a closed day's row: the refunded
// lines of a sale, the reversal that cancels an expense.
bool follow_up(const std::string& table, const std::string& column) {
  if (table == "sales") return column == "refunded_items_json" || column == "fully_refunded";
  if (table == "expenses") return column == "reversed_by" || column == "reversal_reason";
  return false;
}

// Every row, in every table, that is dated on the closed day or belongs to
// one of its sessions or shifts; what later writes mark on it left out.
std::string closed_day_rows(FaultTill& t) {
  std::multiset<std::string> rows;
  t.on_db([&](db::Connection& c) {
    const std::string sessions = "(SELECT id FROM work_sessions WHERE business_date = '2025-03-01')";
    const std::string shifts = "(SELECT id FROM shifts WHERE business_date = '2025-03-01')";
    const auto tables =
        c.list(c.pick("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name",
                      "SELECT tablename::text FROM pg_tables WHERE schemaname = current_schema() ORDER BY 1"),
               {}, [](const db::Row& r) { return r.text(0); });
    for (const auto& table : tables) {
      const auto columns = c.list(
          c.pick("SELECT name FROM pragma_table_info(?1) ORDER BY cid",
                 "SELECT column_name::text FROM information_schema.columns WHERE table_schema = current_schema() "
                 "AND table_name = $1 ORDER BY ordinal_position"),
          {table}, [](const db::Row& r) { return r.text(0); });
      // The back-office writes that need no open day keep the day they were
      // made on: a closed day takes them (only a final period refuses them).
      const bool timed = table == "stock_adjustments" || table == "assembly_documents" || table == "cash_transfers";
      std::string where, text;
      for (const auto& col : columns) {
        if ((col == "business_date" && !timed) || col == "posting_day")
          where += fmt::format("{}\"{}\" = '2025-03-01'", where.empty() ? "" : " OR ", col);
        if (col == "session_id" && table != "stocktake_lines")
          where += fmt::format("{}session_id IN {}", where.empty() ? "" : " OR ", sessions);
        if (col == "shift_id") where += fmt::format("{}shift_id IN {}", where.empty() ? "" : " OR ", shifts);
        const bool mark = follow_up(table, col);
        if (!mark && c.is_sqlite()) text += fmt::format("{}quote(\"{}\")", text.empty() ? "" : " || '|' || ", col);
      }
      if (where.empty()) continue;
      if (c.is_postgres()) {
        std::string keys;
        for (const auto& col : columns)
          if (follow_up(table, col)) keys += fmt::format("{}'{}'", keys.empty() ? "" : ", ", col);
        text = keys.empty() ? "to_jsonb(r)::text" : fmt::format("(to_jsonb(r) - ARRAY[{}])::text", keys);
      }
      c.each(fmt::format("SELECT {} FROM \"{}\" r WHERE {}", text, table, where), {},
             [&](const db::Row& r) { rows.insert(table + ": " + r.text(0)); });
    }
  });
  std::string out;
  for (const auto& r : rows) out += r + "\n";
  return out;
}

class ClosedDayWalk : public testing::TestWithParam<WalkRef> {
 protected:
  void SetUp() override {
    if (GetParam().dialect == db::Dialect::Postgres) KR_REQUIRE_PG();
  }
};

TEST_P(ClosedDayWalk, NothingLandsInTheClosedDay) {
  const FaultRow& row = *GetParam().row;
  FaultTill t(row.fixture, GetParam().dialect);
  close_the_day(t);
  if (HasFatalFailure()) return;
  if (GetParam().state == DayState::NextDayOpen) open_next_day(t);
  const std::string period = GetParam().state == DayState::PeriodFinal ? finalise_the_period(t) : "";
  const std::string books = period.empty() ? "" : final_period_figures(t, period);
  const std::string figures = closed_day_figures(t);
  const std::string sealed = closed_day_rows(t);
  // A row's arguments may need writes of their own first (a purchase to
  // return, a charge to pay); where the closed day refuses those, the
  // command runs on what could be written.
  json args;
  t.lenient = true;
  try {
    args = row.args(t);
  } catch (const std::exception& e) {
    args = json::object();
  }
  t.lenient = false;
  const std::string before = t.dump(false, true);
  const auto r = t.call(row.command, args);
  SCOPED_TRACE(row.command + " answered " + r.body);
  EXPECT_EQ(closed_day_rows(t), sealed) << dump_diff(sealed, closed_day_rows(t));
  EXPECT_EQ(closed_day_figures(t), figures);
  if (!period.empty()) {
    const std::string after = final_period_figures(t, period);
    EXPECT_TRUE(after == books) << "the final period moved:\n" << dump_diff(books, after);
  }
  if (!r.ok) {
    EXPECT_FALSE(r.body.empty());
    // A refusal in the system's words, never the database's own.
    EXPECT_EQ(r.body.find("journee close"), std::string::npos);
    const std::string after = t.dump(false, true);
    EXPECT_TRUE(after == before) << "a refusal wrote:\n" << dump_diff(before, after);
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, ClosedDayWalk, testing::ValuesIn(all_walks()), walk_name);

}  // namespace
}  // namespace kr::test
