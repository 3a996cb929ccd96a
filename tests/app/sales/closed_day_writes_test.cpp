// Writes made today on what a closed day holds, through the dispatcher on
// both databases. A sale of the closed day can be refunded and exchanged,
// its documents and repairs move on; what these write is dated today, and
// the closed day's rows, figures and seal stay as the closure left them.
// Writes that would land in the closed day itself are refused with a coded
// refusal the screens put in words.
#include <gtest/gtest.h>

#include <chrono>
#include <set>

#include "app/tills/window_bindings.h"
#include "tests/app/tills/tills_fixture.h"
#include "tests/support/dialects.h"
#include "tests/support/pinned_zone.h"

namespace kr::test {
namespace {

using nlohmann::json;

constexpr const char* kClosed = "2024-05-01";
constexpr const char* kToday = "2024-05-02";

class ClosedDayWrites : public TillsFixture, public ::testing::WithParamInterface<db::Dialect> {
 protected:
  void SetUp() override {
    if (GetParam() == db::Dialect::Postgres) KR_REQUIRE_PG();
    set_up(GetParam());
    clock_on(kClosed);
    token_ = manager();
    // The shop keeps its books by period: the closed day is one of its own.
    period_ = ok("accounting_period_open",
                 {{"name", "1er mai"}, {"startDate", kClosed}, {"endDate", kClosed}, {"authToken", token_}})["period"]["id"];
    exec("INSERT INTO products (id, name, stock, cost, price, product_type) VALUES "
         "('A', 'Article A', 10, 40, 100, 'stock'), ('B', 'Article B', 10, 20, 60, 'stock')");
    exec("INSERT INTO contacts (id, type, name, balance) VALUES ('c1', 'client', 'Lina', 0)");
    const std::string session = open_day(kClosed);
    closed_session_ = session;
    for (const char* id : {"s-whole", "s-lines", "s-exchange", "s-account"}) sell(id, session, kClosed);
    sell("s-card", session, kClosed, "card");
    sell("s-bank", session, kClosed, "bank");
    sell("s-credit", session, kClosed, "credit");
    ok("sales_document_save", {{"document",
                                {{"id", "q1"}, {"kind", "proforma"}, {"status", "draft"}, {"items", json::array({1})},
                                 {"subtotal", 10}, {"discount", 0}, {"discountType", "percent"}, {"total", 10}}},
                               {"authToken", token_}});
    repair_ = ok("repairs_save", {{"ticket", {{"customerName", "Jean"}, {"device", "Téléphone"}, {"quote", 40}}},
                                  {"authToken", token_}})["id"];
    ok("repairs_set_status", {{"id", repair_}, {"status", "ready"}, {"authToken", token_}});
    ok("session_end", {{"sessionId", session}, {"actualCash", 640}, {"authToken", token_}});
    const auto draft = ok("closure_draft_get", {{"businessDate", kClosed}, {"authToken", token_}});
    ASSERT_EQ(draft["canFinalize"], true) << draft.dump();
    closure_ = ok("closure_finalize", {{"closureId", "c1"}, {"businessDate", kClosed}, {"note", ""},
                                       {"registers", json::array({{{"registerId", draft["registers"][0]["registerId"]},
                                                                   {"carried", 0}}})},
                                       {"authToken", token_}});
    ASSERT_FALSE(closure_.is_null());
  }

  // The closed day's period finalised. That waits for its day to end in UTC,
  // which dates the books; the tests then set the hours their writes come
  // at, some before it (west of UTC the same evening, a period made final
  // before finalising waited, a PC whose clock was set back).
  json finalise_period() {
    using namespace std::chrono;
    ScopedClock after(sys_days{2024y / 5 / 2} + 1h);
    return ok("accounting_period_finalize", {{"id", period_}, {"note", ""}, {"authToken", manager()}});
  }
  // The morning after; yesterday's sign-in has lapsed overnight.
  void next_day() {
    clock_on(kToday);
    token_ = manager();
  }
  // The day opened on this PC's register with an empty drawer and the
  // manager's session; its id.
  std::string open_day(const std::string& day) {
    ok("shift_ensure_active", {{"registerId", "x"}, {"userId", "manager-1"}, {"userName", "Admin"},
                               {"openingFloat", 0}, {"businessDate", day}, {"authToken", token_}});
    return ok("session_start", {{"registerId", "x"}, {"businessDate", day}, {"authToken", token_}})["id"];
  }
  // A sale of A at 100 and B at 60 at the till, in cash unless `method`
  // says otherwise (on Lina's account for "credit").
  void sell(const std::string& id, const std::string& session, const std::string& day,
            const std::string& method = "cash") {
    ok("sales_finalize_register_checkout", checkout(id, session, day, method));
  }
  json checkout(const std::string& id, const std::string& session, const std::string& day,
                const std::string& method = "cash") {
    const json items = json::array({{{"id", "A"}, {"name", "Article A"}, {"quantity", 1}, {"price", 100}},
                                    {{"id", "B"}, {"name", "Article B"}, {"quantity", 1}, {"price", 60}}});
    json sale = {{"id", id},           {"items", items},          {"subtotal", 160},
                       {"discount", 0},      {"total", 160},            {"paymentMethod", method},
                       {"clientNumber", 1},  {"cashierName", "Admin"},  {"cashierId", "manager-1"},
                       {"businessDate", day}, {"sessionId", session}};
    if (method == "credit") sale["clientId"] = "c1";
    const json till = {{"registerId", "r"}, {"activeClient", 1}, {"discount", 0},
                       {"clientCarts", json::object()}, {"updatedAt", "t"}};
    return {{"payload", {{"sale", sale}, {"session", till}, {"authToken", token_}}}};
  }
  std::int64_t count(const std::string& sql) {
    return db_->run([&](db::Connection& c) { return c.one(sql, {}, [](const db::Row& r) { return r.i64(0); }); });
  }
  // What the closure sealed of its day: its rows, their dates and seal, the
  // drawers' figures and the stored closure.
  std::string closed_day() {
    return rows("SELECT id, business_date, posting_day, closure_id, CAST(total AS TEXT) FROM sales "
                "WHERE business_date = '2024-05-01' ORDER BY id") +
           rows("SELECT id, type, CAST(amount AS TEXT), business_date, closure_id FROM cash_movements "
                "WHERE business_date = '2024-05-01' ORDER BY id") +
           rows("SELECT id, status, CAST(expected_cash AS TEXT), CAST(sales_total AS TEXT), CAST(actual_cash AS TEXT), "
                "note, CAST(handover_amount AS TEXT), closure_id FROM work_sessions WHERE business_date = '2024-05-01' "
                "ORDER BY id") +
           rows("SELECT business_date, state, closure_id FROM business_days ORDER BY business_date") +
           ok("closure_get", {{"businessDate", kClosed}, {"authToken", token_}}).dump();
  }
  std::string everything() {
    return closed_day() +
           rows("SELECT id, business_date, CAST(total AS TEXT), refunded_items_json FROM sales ORDER BY id") +
           rows("SELECT id, business_date, CAST(amount AS TEXT) FROM cash_movements ORDER BY id") +
           rows("SELECT id, CAST(stock AS TEXT) FROM products ORDER BY id") +
           rows("SELECT id, CAST(balance AS TEXT) FROM contacts ORDER BY id") +
           rows("SELECT id, CAST(expected_cash AS TEXT), CAST(sales_total AS TEXT) FROM work_sessions ORDER BY id") +
           rows("SELECT id FROM customer_returns ORDER BY id") + rows("SELECT id, status FROM sales_documents") +
           rows("SELECT id, status FROM repair_tickets");
  }

  std::string token_, repair_, period_, closed_session_;
  json closure_;
};

TEST_P(ClosedDayWrites, WritesOnAClosedDaysRowsAreDatedToday) {
  next_day();
  const std::string session = open_day(kToday);
  const std::string sealed = closed_day();

  struct Case {
    const char* what;
    const char* command;
    json args;
    std::string refusal;  // empty: the write succeeds
  };
  const Case cases[] = {
      {"whole refund", "sales_refund",
       {{"saleId", "s-whole"}, {"reason", "Produit défectueux"}, {"attemptId", "att-whole"}}, ""},
      {"refund of a line", "sales_refund_items",
       {{"saleId", "s-lines"}, {"itemIds", {"A"}}, {"reason", "Produit défectueux"}, {"attemptId", "att-lines"}},
       ""},
      // A returned at 100 for B at 60: the customer gets 40 back from today's drawer.
      {"exchange", "sales_exchange",
       {{"attemptId", "ech-1"},
        {"sourceSaleId", "s-exchange"},
        {"returnedItemIds", {"A"}},
        {"replacements", {{{"productId", "B"}, {"quantity", 1}}}},
        {"reason", "Taille"},
        {"creditLimitOverride", false},
        {"confirmedNoStock", false}},
       ""},
      // Its drawer was counted and closed with its day.
      {"move to account", "sales_put_on_account",
       {{"saleId", "s-account"}, {"customerId", "c1"}, {"received", 0}, {"creditLimitOverride", false}},
       "kr:session.ended"},
      {"recount of the closed day's drawer", "session_manager_count",
       {{"sessionId", closed_session_}, {"actualCash", 640}, {"note", "recompte"}},
       "La journée de ce tiroir est clôturée : son comptage ne peut plus changer"},
      {"document status", "sales_document_update_status", {{"id", "q1"}, {"status", "sent"}}, ""},
      {"repair hand-over", "repairs_set_status", {{"id", repair_}, {"status", "returned"}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    json args = c.args;
    args["authToken"] = token_;
    const std::string before_rows = everything();
    const CallResult r = call(c.command, args);
    if (!c.refusal.empty()) {
      EXPECT_EQ(r.body, c.refusal);
      EXPECT_EQ(everything(), before_rows);
      continue;
    }
    ASSERT_TRUE(r.ok) << r.body;
    // Every sale and cash row the write added belongs to today.
    EXPECT_EQ(count("SELECT COUNT(*) FROM sales WHERE business_date <> '2024-05-02' AND business_date IS NOT NULL"), 7);
    EXPECT_EQ(count("SELECT COUNT(*) FROM cash_movements WHERE business_date <> '2024-05-02' AND closure_id IS NULL"), 0);
    EXPECT_EQ(closed_day(), sealed);
    // Sent again after a lost reply: the same answer, nothing written twice.
    if (args.contains("attemptId")) {
      const std::string after = everything();
      const CallResult again = call(c.command, args);
      EXPECT_TRUE(again.ok) << again.body;
      EXPECT_EQ(again.json(), r.json());
      EXPECT_EQ(everything(), after);
    }
  }

  // The cash the refunds and the exchange paid back left today's drawer:
  // 160 + 100 + 40.
  EXPECT_EQ(rows("SELECT CAST(CAST(SUM(amount) AS INTEGER) AS TEXT) FROM cash_movements WHERE type = 'return' AND "
                 "business_date = '2024-05-02' AND session_id = '" + session + "'"),
            "300|\n");
  EXPECT_EQ(count("SELECT COUNT(*) FROM customer_returns WHERE business_date = '2024-05-02'"), 3);
}

// Still on the closed day's date: every write that would land in it is
// refused with the coded refusal, whatever stopped it (no open drawer, or the
// database's own day guard), and nothing is written.
TEST_P(ClosedDayWrites, WritesIntoTheClosedDayAreRefusedInWords) {
  const std::string employee =
      ok("employee_save", {{"employee", {{"name", "Mona"}, {"employmentStart", "2024-01-01"}, {"payBasis", "monthly"},
                                         {"baseRate", 3000}}},
                           {"authToken", token_}})["id"];
  auto expense = [&](const char* method) {
    return json{{"draft", {{"category", "Encre"}, {"amount", 5}, {"paymentMethod", method}, {"note", "toner"},
                           {"businessDate", kClosed}}},
                {"authToken", token_}};
  };
  const json quick_sale = {
      {"sale",
       {{"id", "quick-1"}, {"timestamp", ""}, {"businessDate", nullptr},
        {"items", json::array({{{"id", "A"}, {"name", "Article A"}, {"quantity", 1}, {"price", 100}}})},
        {"subtotal", 100}, {"discount", 0}, {"total", 100}, {"paymentMethod", "card"}, {"clientNumber", 1},
        {"cashierName", "Admin"}, {"cashierId", "manager-1"}}},
      {"authToken", token_}};
  auto refund = [&](const char* sale, bool by_line) {
    json args = {{"saleId", sale}, {"reason", "Produit défectueux"}, {"authToken", token_}};
    if (by_line) args["itemIds"] = {"A"};
    return args;
  };
  struct Case {
    const char* what;
    const char* command;
    json args;
    const char* refusal = "kr:day.closed";
  };
  const Case cases[] = {
      {"cash expense", "expense_create", expense("cash")},
      {"card expense", "expense_create", expense("card")},
      {"staff advance from the drawer", "staff_advance_give",
       {{"employeeId", employee}, {"amount", 50}, {"source", "drawer"}, {"note", ""}, {"authToken", token_}}},
      {"cash movement", "cash_create",
       {{"movement", {{"id", "pay-1"}, {"type", "add"}, {"amount", 20}, {"timestamp", "x"}, {"note", "monnaie"},
                      {"userId", "manager-1"}, {"userName", "Admin"}}},
        {"authToken", token_}}},
      {"quick sale with no date", "sales_create", quick_sale},
      // Refunds need a drawer's open day, whatever the sale was paid by.
      {"cash refund", "sales_refund", refund("s-whole", false), "kr:day.required"},
      {"card refund", "sales_refund", refund("s-card", false), "kr:day.required"},
      {"bank refund of a line", "sales_refund_items", refund("s-bank", true), "kr:day.required"},
      {"credit refund", "sales_refund", refund("s-credit", false), "kr:day.required"},
      {"credit refund of a line", "sales_refund_items", refund("s-credit", true), "kr:day.required"},
  };
  const std::string before = everything() + rows("SELECT id FROM expenses") + rows("SELECT id FROM staff_payments");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(call(c.command, c.args).body, c.refusal);
  }
  EXPECT_EQ(everything() + rows("SELECT id FROM expenses") + rows("SELECT id FROM staff_payments"), before);
}

// A checkout and a quick sale recorded just before their day closed, whose
// replies were lost: sent again that evening, or the next morning with the
// new day open, each is answered with the sale recorded, and nothing more is
// written.
TEST_P(ClosedDayWrites, ASaleSentAgainAfterItsDayClosedIsAnswered) {
  next_day();
  const std::string session = open_day(kToday);
  const json sale = checkout("s-late", session, kToday);
  const json quick = {
      {"sale",
       {{"id", "quick-late"}, {"timestamp", ""}, {"businessDate", kToday},
        {"items", json::array({{{"id", "A"}, {"name", "Article A"}, {"quantity", 1}, {"price", 100}}})},
        {"subtotal", 100}, {"discount", 0}, {"total", 100}, {"paymentMethod", "card"}, {"clientNumber", 1},
        {"cashierName", "Admin"}, {"cashierId", "manager-1"}}},
      {"authToken", token_}};
  const json recorded[] = {ok("sales_finalize_register_checkout", sale), ok("sales_create", quick)};
  ok("session_end", {{"sessionId", session}, {"actualCash", 160}, {"authToken", token_}});
  const auto draft = ok("closure_draft_get", {{"businessDate", kToday}, {"authToken", token_}});
  ASSERT_EQ(draft["canFinalize"], true) << draft.dump();
  ok("closure_finalize", {{"closureId", "c2"}, {"businessDate", kToday}, {"note", ""},
                          {"registers", json::array({{{"registerId", draft["registers"][0]["registerId"]},
                                                      {"carried", 0}}})},
                          {"authToken", token_}});
  const auto sent_again = [&](const std::string& when) {
    SCOPED_TRACE(when);
    json args[] = {sale, quick};
    args[0]["payload"]["authToken"] = token_;
    args[1]["authToken"] = token_;
    const std::string before = everything();
    for (int i = 0; i < 2; ++i) {
      const CallResult r = call(i ? "sales_create" : "sales_finalize_register_checkout", args[i]);
      ASSERT_TRUE(r.ok) << r.body;
      EXPECT_EQ(r.json(), recorded[i]);
    }
    EXPECT_EQ(everything(), before);
  };
  sent_again("the same evening");
  clock_on("2024-05-03");
  token_ = manager();
  open_day("2024-05-03");
  sent_again("the next morning");
  // Another sale under a recorded id is still refused.
  json other = quick;
  other["sale"]["items"][0]["price"] = 90;
  other["sale"]["subtotal"] = 90;
  other["sale"]["total"] = 90;
  other["sale"]["businessDate"] = "2024-05-03";
  other["authToken"] = token_;
  EXPECT_EQ(call("sales_create", other).body, "kr:checkout.attempt-reused");
}

// A quick sale sent without its day takes the register's open day, whatever
// the window's clock put in its time, and a filed VAT period holds it off.
TEST_P(ClosedDayWrites, AnUndatedQuickSaleTakesTheOpenDay) {
  next_day();
  open_day(kToday);
  auto quick = [&](const std::string& id) {
    return json{{"sale",
                 {{"id", id}, {"timestamp", "2024-05-01T18:00:00.000Z"}, {"businessDate", nullptr},
                  {"items", json::array({{{"id", "A"}, {"name", "Article A"}, {"quantity", 1}, {"price", 100}}})},
                  {"subtotal", 100}, {"discount", 0}, {"total", 100}, {"paymentMethod", "card"}, {"clientNumber", 1},
                  {"cashierName", "Admin"}, {"cashierId", "manager-1"}}},
                {"authToken", token_}};
  };
  const json sale = ok("sales_create", quick("quick-1"));
  EXPECT_EQ(sale["businessDate"], kToday);
  EXPECT_EQ(rows("SELECT business_date FROM sales WHERE id = 'quick-1'"), "2024-05-02|\n");
  // Its time is the core's too, whatever year the window's clock reads: the
  // books, dated by time, and the reports, by day, count it on the same day.
  for (const char* window_time : {"2024-05-01T18:00:00.000Z", "2099-01-01T09:00:00.000Z"}) {
    json dated = quick(std::string("quick-") + std::string(window_time).substr(0, 4));
    dated["sale"]["timestamp"] = window_time;
    dated["sale"]["businessDate"] = kToday;
    const json stored = ok("sales_create", dated);
    EXPECT_EQ(stored["timestamp"].get<std::string>().substr(0, 10), kToday) << window_time;
  }
  const json books = ok("gl_report_get", {{"startDate", kToday}, {"endDate", kToday}, {"authToken", token_}});
  int sales_in_books = 0;
  for (const json& j : books["journals"]) sales_in_books += j["sourceKind"] == "sale";
  const json figures = ok("reports_sales_figures", {{"from", kToday}, {"to", kToday}, {"authToken", token_}});
  EXPECT_EQ(sales_in_books, 3);
  EXPECT_EQ(figures["summary"]["ticketCount"], 3);
  // Its total is its lines': a stamp duty sent beside it is none (with -50,
  // its refund paid back 150 of a sale of 100).
  json duty = quick("quick-duty");
  duty["sale"]["stampDuty"] = -50;
  EXPECT_EQ(ok("sales_create", duty)["stampDuty"], 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sales WHERE id = 'quick-duty' AND total = 100 AND stamp_duty = 0"), 1);

  exec("INSERT INTO vat_periods (id, start_date, end_date, status, filed_at, filed_by, filed_by_name, output_tax, "
       "input_tax, adjustment_tax, net_tax) VALUES ('v1', '2024-05-02', '2024-05-02', 'filed', 't', 'm', 'M', 0, 0, "
       "0, 0)");
  EXPECT_EQ(call("sales_create", quick("quick-2")).body, "La période TVA du 2024-05-02 est déjà déposée");
  EXPECT_EQ(count("SELECT COUNT(*) FROM sales WHERE id = 'quick-2'"), 0);
}

// A day with a sale, a refund and an exchange whose returned article (100)
// costs more than its replacement (60): the day's figures, the reports'
// turnover and the VAT register's total all come to what the customers kept.
TEST_P(ClosedDayWrites, ADaysFiguresAgreeWithTheReportsAndTheVatRegister) {
  next_day();
  const std::string session = open_day(kToday);
  for (const char* id : {"t-sale", "t-refund", "t-exchange"}) sell(id, session, kToday);
  ok("sales_refund", {{"saleId", "t-refund"}, {"reason", "Produit défectueux"}, {"authToken", token_}});
  ok("sales_exchange", {{"attemptId", "ech-t"},
                        {"sourceSaleId", "t-exchange"},
                        {"returnedItemIds", {"A"}},
                        {"replacements", {{{"productId", "B"}, {"quantity", 1}}}},
                        {"reason", "Taille"},
                        {"creditLimitOverride", false},
                        {"confirmedNoStock", false},
                        {"authToken", token_}});
  // Kept: t-sale 160, t-exchange's B 60 and its replacement B 60.
  const double kept = 280;

  const json day = ok("treasury_summary_get", {{"scope", {{"businessDate", kToday}}}, {"authToken", token_}});
  EXPECT_DOUBLE_EQ(day["salesRevenue"].get<double>(), 540);  // three sales and the replacement
  EXPECT_DOUBLE_EQ(day["returns"].get<double>(), 200);       // paid back in cash: 160 and 40
  EXPECT_DOUBLE_EQ(day["nonCashReturns"].get<double>(), 60);  // what the replacement paid of A
  EXPECT_DOUBLE_EQ(day["netSales"].get<double>(), kept);

  const json figures =
      ok("reports_sales_figures", {{"from", kToday}, {"to", kToday}, {"authToken", token_}});
  EXPECT_DOUBLE_EQ(figures["summary"]["netRevenue"].get<double>(), kept);
  const json vat = ok("vat_period_preview", {{"startDate", kToday}, {"endDate", kToday}, {"authToken", token_}});
  double register_total = 0;
  for (const json& line : vat["lines"])
    if (line["direction"] == "output") register_total += line["totalAmount"].get<double>();
  EXPECT_NEAR(register_total, kept, 0.005);
}

// The closed day's period finalised: its sales are still refunded, by line
// and exchanged, into today's day and period, and what the final period
// stored of them stays as it is.
TEST_P(ClosedDayWrites, ASaleOfAFinalPeriodIsRefundedIntoToday) {
  next_day();
  const json final_period = ok("accounting_period_finalize", {{"id", period_}, {"note", ""}, {"authToken", token_}});
  ASSERT_EQ(final_period["period"]["state"], "final");
  ok("accounting_period_open", {{"name", "Suite de mai"}, {"startDate", kToday}, {"endDate", "2024-05-31"},
                                {"authToken", token_}});
  open_day(kToday);
  const json writes[] = {
      {{"command", "sales_refund"}, {"saleId", "s-whole"}, {"reason", "Produit défectueux"}, {"attemptId", "a-1"}},
      {{"command", "sales_refund_items"}, {"saleId", "s-lines"}, {"itemIds", {"A"}}, {"reason", "Produit défectueux"},
       {"attemptId", "a-2"}},
      {{"command", "sales_exchange"}, {"attemptId", "ech-f"}, {"sourceSaleId", "s-exchange"},
       {"returnedItemIds", {"A"}}, {"replacements", {{{"productId", "B"}, {"quantity", 1}}}}, {"reason", "Taille"},
       {"creditLimitOverride", false}, {"confirmedNoStock", false}},
  };
  for (json args : writes) {
    const std::string command = args["command"];
    SCOPED_TRACE(command);
    args.erase("command");
    args["authToken"] = token_;
    const CallResult r = call(command, args);
    ASSERT_TRUE(r.ok) << r.body;
    // Sent again after a lost reply: the same answer.
    EXPECT_EQ(call(command, args).json(), r.json());
  }
  EXPECT_EQ(rows("SELECT business_date, CAST(COUNT(*) AS TEXT) FROM customer_returns GROUP BY business_date"), "2024-05-02|3|\n");
  EXPECT_EQ(rows("SELECT CAST(COUNT(*) AS TEXT) FROM sales WHERE business_date = '2024-05-01'"), "7|\n");
  EXPECT_EQ(ok("accounting_period_get", {{"id", period_}, {"authToken", token_}}), final_period);
}

// At 00:30 east of UTC the day before is still the period's last day in
// UTC, by which the books date a sale: the period cannot be finalised yet,
// or the first sales of the new day would be refused. A period final by then
// (made so before that rule) still keeps a refund out: the refund's document
// takes the open day, but the books date it by its time, in that period. It
// is refused in the period's words, as a sale is, and once midnight has
// passed in UTC too it goes through.
TEST_P(ClosedDayWrites, ARefundJustAfterLocalMidnightStaysOutOfAFinalPeriod) {
  using namespace std::chrono;
  PinnedZone zone("EET-2");
  std::optional<ScopedClock> clock;
  clock.emplace(sys_days{2024y / 5 / 1} + 22h + 30min);
  token_ = manager();
  EXPECT_EQ(call("accounting_period_finalize", {{"id", period_}, {"note", ""}, {"authToken", token_}}).body,
            "The period cannot close before its end date has passed in UTC, the time the books date sales by");
  const json final_period = finalise_period();
  ok("accounting_period_open", {{"name", "Suite de mai"}, {"startDate", kToday}, {"endDate", "2024-05-31"},
                                {"authToken", token_}});
  open_day(kToday);
  const json refund = {{"saleId", "s-whole"}, {"reason", "Produit défectueux"}, {"authToken", token_}};
  EXPECT_EQ(call("sales_refund", refund).body, "La période comptable est clôturée");
  EXPECT_EQ(rows("SELECT id FROM customer_returns"), "");
  clock.emplace(sys_days{2024y / 5 / 2} + 30min);
  const CallResult done = call("sales_refund", refund);
  EXPECT_TRUE(done.ok) << done.body;
  EXPECT_EQ(rows("SELECT business_date FROM customer_returns"), "2024-05-02|\n");
  EXPECT_EQ(ok("accounting_period_get", {{"id", period_}, {"authToken", token_}}), final_period);
}

// The closed day's period finalised the same evening: the back-office
// writes that need no open day are dated today too, so they are refused in
// the period's words rather than land in its books; the next morning they
// go through, dated that day.
TEST_P(ClosedDayWrites, WritesDatedInAFinalPeriodAreRefusedInItsWords) {
  const std::string recipe =
      ok("assembly_recipe_save", {{"recipe", {{"outputProductId", "A"}, {"name", "Lot"}, {"outputQuantity", 1},
                                              {"items", {{{"componentProductId", "B"}, {"quantity", 1}}}}}},
                                  {"userId", "x"}, {"userName", "x"}, {"authToken", token_}})["id"];
  const json final_period = finalise_period();
  ASSERT_EQ(final_period["period"]["state"], "final");
  const auto writes = [&] {
    return std::vector<std::pair<std::string, json>>{
        {"stock_adjust", {{"productId", "A"}, {"delta", -1}, {"reason", "Casse"}, {"authToken", token_}}},
        {"assembly_post",
         {{"request", {{"recipeId", recipe}, {"kind", "build"}, {"outputQuantity", 1}}}, {"authToken", token_}}},
        {"assembly_post",
         {{"request", {{"recipeId", recipe}, {"kind", "break"}, {"outputQuantity", 1}}}, {"authToken", token_}}},
        {"cash_transfer_create",
         {{"transfer", {{"id", "t-bank"}, {"fromLocation", "safe-main"}, {"toLocation", "bank-main"}, {"amount", 100},
                        {"actorId", "x"}, {"actorName", "x"}, {"occurredAt", "x"}, {"note", "versement"}}},
          {"authToken", token_}}},
    };
  };
  const auto books = [&] {
    return ok("accounting_period_get", {{"id", period_}, {"authToken", token_}}).dump() +
           ok("gl_report_get", {{"startDate", kClosed}, {"endDate", kClosed}, {"authToken", token_}}).dump() +
           everything() + rows("SELECT id FROM stock_adjustments") + rows("SELECT id FROM assembly_documents") +
           rows("SELECT id FROM cash_transfers ORDER BY id") + rows("SELECT id FROM inventory_batches ORDER BY id");
  };
  const std::string before = books();
  for (const auto& [command, args] : writes()) {
    SCOPED_TRACE(command);
    EXPECT_EQ(call(command, args).body, "La période comptable est clôturée");
  }
  EXPECT_EQ(books(), before);

  next_day();
  for (const auto& [command, args] : writes()) {
    SCOPED_TRACE(command);
    EXPECT_TRUE(call(command, args).ok);
  }
  EXPECT_EQ(rows("SELECT substr(created_at, 1, 10) FROM stock_adjustments UNION ALL "
                 "SELECT substr(created_at, 1, 10) FROM assembly_documents UNION ALL "
                 "SELECT substr(occurred_at, 1, 10) FROM cash_transfers WHERE id = 't-bank'"),
            "2024-05-02|\n2024-05-02|\n2024-05-02|\n2024-05-02|\n");
  EXPECT_EQ(ok("accounting_period_get", {{"id", period_}, {"authToken", token_}}), final_period);
}

// The same writes at an hour when the UTC date is not the shop's day: just
// after midnight two hours east of UTC, the day after the final period, and
// on the evening of the month's last day five hours west of it. Each is dated
// and booked on the local day: east of UTC none is refused for the final day
// before, and west of it none lands in the next month.
TEST_P(ClosedDayWrites, BackOfficeWritesTakeTheLocalDay) {
  using namespace std::chrono;
  const std::string recipe =
      ok("assembly_recipe_save", {{"recipe", {{"outputProductId", "A"}, {"name", "Lot"}, {"outputQuantity", 1},
                                              {"items", {{{"componentProductId", "B"}, {"quantity", 1}}}}}},
                                  {"userId", "x"}, {"userName", "x"}, {"authToken", token_}})["id"];
  const json final_period = finalise_period();
  const auto books_of = [&](const std::string& day) {
    const json books = ok("gl_report_get", {{"startDate", day}, {"endDate", day}, {"authToken", token_}});
    std::multiset<std::string> kinds;
    for (const json& j : books["journals"])
      if (j["sourceKind"] != "sale")
        kinds.insert(j["sourceKind"].get<std::string>() + " " + j["sourceId"].get<std::string>());
    return kinds;
  };
  const auto closed_books = books_of(kClosed);
  struct Case {
    const char* zone;
    SystemTime at;
    std::string day, utc_day;
  };
  const Case cases[] = {
      {"EET-2", sys_days{2024y / 5 / 1} + 22h + 30min, "2024-05-02", "2024-05-01"},  // 00:30 local
      {"EST5", sys_days{2024y / 6 / 1} + 1h, "2024-05-31", "2024-06-01"},            // 20:00 local
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.zone);
    PinnedZone zone(c.zone);
    ScopedClock clock(c.at);
    token_ = manager();
    const std::string transfer = std::string("t-") + c.zone;
    const std::pair<std::string, json> writes[] = {
        {"stock_adjust", {{"productId", "A"}, {"delta", -1}, {"reason", "Casse"}, {"authToken", token_}}},
        {"assembly_post",
         {{"request", {{"recipeId", recipe}, {"kind", "build"}, {"outputQuantity", 1}}}, {"authToken", token_}}},
        {"cash_transfer_create",
         {{"transfer", {{"id", transfer}, {"fromLocation", "safe-main"}, {"toLocation", "bank-main"}, {"amount", 100},
                        {"actorId", "x"}, {"actorName", "x"}, {"occurredAt", "x"}, {"note", "versement"}}},
          {"authToken", token_}}},
    };
    for (const auto& [command, args] : writes) {
      const CallResult r = call(command, args);
      EXPECT_TRUE(r.ok) << command << ": " << r.body;
    }
    EXPECT_EQ(rows("SELECT business_date FROM cash_transfers WHERE id = '" + transfer + "'"), c.day + "|\n");
    std::multiset<std::string> kinds;
    for (const auto& k : books_of(c.day)) kinds.insert(k.substr(0, k.find(' ')));
    EXPECT_EQ(kinds, (std::multiset<std::string>{"assembly_build", "cash_transfer", "stock_adjustment"}));
    if (c.utc_day != kClosed) EXPECT_TRUE(books_of(c.utc_day).empty());
  }
  token_ = manager();
  EXPECT_EQ(books_of(kClosed), closed_books);
  EXPECT_EQ(ok("accounting_period_get", {{"id", period_}, {"authToken", token_}}), final_period);
}

// A supplier paid by transfer just after midnight two hours east of UTC,
// once with the new day open and once before it is: the payment is checked
// and booked on the shop's day, never in the final day before it (its UTC
// date), and with no day open it is not refused for that final day.
TEST_P(ClosedDayWrites, ASupplierPaidByTransferIsBookedOnTheShopsDay) {
  using namespace std::chrono;
  exec("INSERT INTO contacts (id, type, name, balance) VALUES ('s1', 'supplier', 'Fournil', -500)");
  const json final_period = finalise_period();
  ASSERT_EQ(final_period["period"]["state"], "final");
  const auto books_of = [&](const std::string& day) {
    const json books = ok("gl_report_get", {{"startDate", day}, {"endDate", day}, {"authToken", token_}});
    std::multiset<std::string> kinds;
    for (const json& j : books["journals"]) kinds.insert(j["sourceKind"].get<std::string>());
    return kinds;
  };
  const auto closed_books = books_of(kClosed);
  PinnedZone zone("EET-2");
  ScopedClock clock(sys_days{2024y / 5 / 1} + 22h + 30min);  // 00:30 on 2 May
  token_ = manager();
  const auto pay = [&] {
    return call("supplier_payment_create", {{"supplierId", "s1"}, {"amount", 100}, {"method", "transfer"},
                                            {"userId", "x"}, {"userName", "x"}, {"registerId", "x"},
                                            {"businessDate", kToday}, {"authToken", token_}});
  };
  for (const bool day_open : {false, true}) {
    SCOPED_TRACE(day_open ? "day open" : "no day open");
    if (day_open) open_day(kToday);
    const CallResult r = pay();
    EXPECT_TRUE(r.ok) << r.body;
  }
  EXPECT_EQ(rows("SELECT business_date FROM supplier_payments ORDER BY timestamp"),
            std::string(kToday) + "|\n" + kToday + "|\n");
  EXPECT_EQ(books_of(kToday).count("supplier_payment"), 2u);
  EXPECT_EQ(books_of(kClosed), closed_books);
  EXPECT_EQ(ok("accounting_period_get", {{"id", period_}, {"authToken", token_}}), final_period);
}

KR_BOTH_DIALECTS(ClosedDayWrites);

}  // namespace
}  // namespace kr::test
