// Records that are only written: returns, exchanges, the refund and exchange
// replies, the sales figures, the change set and the statement lines.
#include <gtest/gtest.h>

#include <limits>

#include "db/sales/customer_return_json.h"
#include "db/sales/customer_statement_json.h"
#include "db/sales/sales_figures_json.h"

namespace kr::sales {
namespace {

using json::to_json_text;

// Builds the return shared by the tests below, whose exact text is kReturnText, so a changed value
// here must be changed there too. The business date, session and shift are left unset on purpose:
// the text expects their keys with null, not their absence.
CustomerReturn a_return() {
  CustomerReturn r;
  r.id = "ret-1";
  r.number = "RET-2024-0001";
  r.sourceSaleId = "s1";
  r.issuedAt = "2024-05-01T10:00:00.000Z";
  r.operatorId = "u1";
  r.operatorName = "Amine";
  r.reason = "casse";
  r.refundMethod = "cash";
  r.registerId = "reg-1";
  r.total = 30;
  r.stockEffectApplied = true;
  r.lines = {CustomerReturnLine{1, 2, "p1", "Pain", 1, 30, 30}};
  return r;
}

constexpr std::string_view kReturnText =
    R"({"id":"ret-1","number":"RET-2024-0001","sourceSaleId":"s1","issuedAt":"2024-05-01T10:00:00.000Z",)"
    R"("operatorId":"u1","operatorName":"Amine","reason":"casse","refundMethod":"cash","registerId":"reg-1",)"
    R"("businessDate":null,"sessionId":null,"shiftId":null,"total":30.0,"stockEffectApplied":true,)"
    R"("lines":[{"lineNo":1,"sourceLineNo":2,"productId":"p1","description":"Pain","quantity":1.0,)"
    R"("unitAmount":30.0,"total":30.0}]})";

TEST(SalesWriters, ReturnsExchangesAndTheirReplies) {
  EXPECT_EQ(to_json_text(a_return()), kReturnText);
  // With its lines cleared, the return must still end in an empty array. The closing brace in the
  // searched text also holds "lines" to the last place.
  CustomerReturn empty = a_return();
  empty.lines.clear();
  EXPECT_NE(to_json_text(empty).find(R"("lines":[]})"), std::string::npos);

  Sale sale;
  sale.id = "s2";
  sale.timestamp = "t";
  // The sale's text comes from the writer itself, so this test checks where a sale is nested and
  // under which key, not the sale's own format.
  const std::string sale_text = to_json_text(sale);

  CustomerExchange x;
  x.id = "ex-1";
  x.number = "ECH-1";
  x.sourceSaleId = "s1";
  x.replacementSaleId = "s2";
  x.returnDocument = a_return();
  x.replacementSale = sale;
  x.difference = -2.5;
  const std::string x_text = to_json_text(x);
  // The fields not set above must still be written, as "" for texts and 0.0 for amounts, and the
  // negative difference keeps its sign.
  EXPECT_EQ(x_text, R"({"id":"ex-1","number":"ECH-1","sourceSaleId":"s1","replacementSaleId":"s2","returnDocument":)" +
                        std::string(kReturnText) + R"(,"replacementSale":)" + sale_text +
                        R"(,"issuedAt":"","operatorId":"","operatorName":"","reason":"","settlementMethod":"",)"
                        R"("returnedTotal":0.0,"replacementTotal":0.0,"difference":-2.5})");

  EXPECT_EQ(to_json_text(RefundReply{sale, a_return()}),
            R"({"sale":)" + sale_text + R"(,"document":)" + std::string(kReturnText) + "}");
  EXPECT_EQ(to_json_text(ExchangeReply{sale, x}), R"({"sourceSale":)" + sale_text + R"(,"exchange":)" + x_text + "}");
}

TEST(SalesWriters, FiguresRowsCarryTheSummaryFlat) {
  SalesFiguresSummary s{100, 90, 90, 10, 40, 50, 50, 3, 30, 55.5};
  // Kept without braces so that the same ten keys fit both inside the "summary" object and
  // straight after a row's own keys, as in {"key":"2024-05","grossRevenue":100.0 and so on.
  const std::string flat =
      R"("grossRevenue":100.0,"netRevenue":90.0,"recognizedRevenue":90.0,"refunds":10.0,"cost":40.0,)"
      R"("margin":50.0,"profit":50.0,"ticketCount":3,"averageTicket":30.0,"marginPercent":55.5)";
  // dailyPeriods and productLines are never filled, so the expected text shows them as empty
  // arrays.
  SalesFigures f;
  f.summary = s;
  f.periods = {SalesFiguresPeriod{"2024-05", s}};
  f.cashiers = {SalesFiguresCashier{"u1", "Amine", s}};
  f.payments = {SalesFiguresPayment{"cash", s}};
  f.categories = {SalesFiguresBreakdown{"Pain", 2, 60, 20, 40}};
  EXPECT_EQ(to_json_text(f), R"({"summary":{)" + flat + R"(},"periods":[{"key":"2024-05",)" + flat +
                                 R"(}],"dailyPeriods":[],"categories":[{"label":"Pain","quantity":2.0,"revenue":60.0,)"
                                 R"("cost":20.0,"margin":40.0}],"productLines":[],"cashiers":[{"id":"u1","name":"Amine",)" +
                                 flat + R"(}],"payments":[{"paymentMethod":"cash",)" + flat + "}]}");
  // The revision is written as a whole number, 41 and not 41.0, and -1 passes through unchanged.
  EXPECT_EQ(to_json_text(SalesChangeSet{{}, {}, 41}), R"({"changed":[],"removed":[],"rev":41})");
  EXPECT_EQ(to_json_text(SalesChangeSet{{}, {"s1"}, -1}), R"({"changed":[],"removed":["s1"],"rev":-1})");
}

TEST(SalesWriters, StatementEntryKeepsEveryKey) {
  // JSON has no NaN, so the outstanding amount must come out as null, just like the absent due
  // date.
  CustomerStatementEntry e{"sale:s1", "2024-05-01", "sale", "s1", "Vente à crédit", 100, 0, 100, "Nadia",
                           std::nullopt, std::numeric_limits<double>::quiet_NaN(), false};
  std::string out;
  write_customer_statement_entry(out, e);
  EXPECT_EQ(out,
            R"({"id":"sale:s1","timestamp":"2024-05-01","kind":"sale","reference":"s1","label":"Vente à crédit",)"
            R"("debit":100.0,"credit":0.0,"balance":100.0,"userName":"Nadia","dueDate":null,"outstanding":null,)"
            R"("overdue":false})");
}

}  // namespace
}  // namespace kr::sales
