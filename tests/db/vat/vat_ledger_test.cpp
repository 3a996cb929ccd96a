// The VAT ledger over a small shop: the lines each kind of document gives,
// their order and totals, filing a period for good, adjustments, and the
// stored sales a filed period keeps as filed.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <thread>

#include "db/frame/pg_connection.h"
#include "db/ledger/general_ledger.h"
#include "db/sales/sale_store.h"
#include "db/vat/vat_filing.h"
#include "db/vat/vat_ledger.h"
#include "tests/db/auth/auth_fixture.h"
#include "tests/db/staff/staff_fixture.h"
#include "tests/support/pinned_zone.h"

namespace kr::test {
namespace {

using vat::VatLine;
using vat::VatPeriod;

// Checks how stored sales, returns, purchases and adjustments become the VAT lines of a period,
// and what filing that period then forbids. The helpers write most source records straight into
// the tables, so a test controls every column, then preview or file reads them back through the
// VAT code. Adjustments are the exception and go through their own creation call, with its checks.
// A preview is computed afresh until exactly that range has been filed; from then on the stored
// figures answer. The later tests try to change filed data through SQL, through sale_upsert and
// from a second connection.
class VatLedger : public AuthTest {
 protected:
  // The text passes through render first, so one statement with {p1} marks serves both dialects.
  void sql(const std::string& text, const std::vector<db::Value>& params = {}) {
    db().run([&](db::Connection& c) { c.execute(c.render(text), params); });
  }
  // Bypasses sale_upsert, so the total need not agree with the items. The business date is the
  // first ten characters of the timestamp, which must therefore start with a full date.
  void sale(const std::string& id, const std::string& timestamp, double total, const std::string& items,
            double stamp = 0) {
    sql("INSERT INTO sales (id, timestamp, business_date, items_json, total, payment_method, cashier_name, "
        "stamp_duty) VALUES ({p1}, {p2}, {p3}, {p4}, {p5}, 'cash', 'Ana', {p6})",
        {id, timestamp, timestamp.substr(0, 10), items, total, stamp});
  }
  // The receipt's own total is stored as 0 and the amount sits in a single item line, so the
  // register's figures can only come from the items less the discount.
  void receipt(const std::string& id, const std::string& day, const std::optional<std::string>& supplier,
               double items_total, double discount, const std::string& terms) {
    // A missing supplier is stored as NULL, which the register describes differently from an empty
    // name.
    sql("INSERT INTO purchase_receipts (id, created_at, supplier_name, total, document_date, amount_paid, discount, "
        "user_name) VALUES ({p1}, {p2}, {p3}, 0, {p4}, 0, {p5}, 'Ana')",
        {id, day + "T08:00:00.000Z", supplier ? db::Value(*supplier) : db::Value(std::nullopt), day, discount});
    sql("INSERT INTO purchase_items (purchase_id, product_id, name, quantity, unit_cost, total) "
        "VALUES ({p1}, 'p1', 'Pain', 1, {p2}, {p2})",
        {id, items_total});
    // Empty terms write no row at all, which is a different case from terms that state a rate of
    // 0.
    if (!terms.empty()) sql("INSERT INTO purchase_invoice_terms (purchase_id, payload) VALUES ({p1}, {p2})", {id, terms});
  }
  VatPeriod preview(const std::string& start, const std::string& end) {
    return vat::preview_vat_period(db(), start, end);
  }
  // The time passed here is only recorded. Whether a period may be filed yet goes by the clock,
  // which is why one test pins the clock and leaves this value alone.
  VatPeriod file(const std::string& start, const std::string& end) {
    return vat::file_vat_period(db(), start, end, "m1", "Mia", "2024-04-02T08:00:00.000Z");
  }
  // The taxable amount is fixed at 100, so a line's total is 100 plus the tax: a tax of -5 gives
  // 95.
  VatLine adjust(const std::string& day, const std::string& direction, double tax,
                 const std::string& description = "Correction", double rate = 19) {
    return vat::create_vat_adjustment(db(), {day, direction, rate, 100, tax, description}, "m1", "Mia", "x");
  }
  // "kind id rate taxable tax total", one per line.
  static std::vector<std::string> shape(const VatPeriod& p) {
    std::vector<std::string> out;
    for (const auto& l : p.lines) {
      char buf[160];
      // %g prints a whole rate without decimals, 19 and not 19.00. Amounts are cut to two
      // decimals, so a difference below half a cent can go unseen here.
      std::snprintf(buf, sizeof buf, "%s %s %g %.2f %.2f %.2f", l.sourceKind.c_str(), l.sourceId.c_str(), l.vatRate,
                    l.taxableAmount, l.taxAmount, l.totalAmount);
      out.push_back(buf);
    }
    return out;
  }
  // Writes the filed row itself, with zero totals and no lines. What it blocks afterwards
  // therefore rests on its dates and status, not on a computed filing.
  void filed_quarter() {
    sql("INSERT INTO vat_periods (id, start_date, end_date, status, filed_at, filed_by, filed_by_name, output_tax, "
        "input_tax, adjustment_tax, net_tax) VALUES ('vat-2024-01-01-2024-03-31', '2024-01-01', '2024-03-31', "
        "'filed', 't', 'm1', 'Mia', 0, 0, 0, 0)");
  }
};

// Prices include VAT: 119 at 19 % is 100 taxable plus 19 tax.
constexpr const char* kAt19 = R"([{"id":"p1","name":"Pain","quantity":1,"price":119,"cost":50,"vatRate":19}])";

// The sources that must give no line matter as much as the rest: a sale without items, one with a
// total next to zero, a return whose sale is gone, purchases without a rate, and purchase returns
// whose purchase has no rate or is unknown.
TEST_P(VatLedger, EachDocumentGivesItsLinesInOrder) {
  sale("s-119", "2024-03-01T10:00:00.000Z", 119, kAt19);
  // The total equals the sum of the items, 119 + 109, so nothing is scaled. Each rate gets its own
  // line, the lower rate first.
  sale("s-two", "2024-03-02T10:00:00.000Z", 228,
       R"([{"id":"p1","name":"Pain","quantity":1,"price":119,"vatRate":19},
           {"id":"p2","name":"Thé","quantity":1,"price":109,"vatRate":9}])");
  // The items add up to 0 while the total is 10, so there is no proportion to scale by. The sale
  // still gives a line at 19 %, with zero amounts.
  sale("s-zero-gross", "2024-03-03T10:00:00.000Z", 10, R"([{"id":"p1","name":"Pain","quantity":0,"price":5,"vatRate":19}])");
  sale("s-empty", "2024-03-03T11:00:00.000Z", 10, "[]");
  sale("s-tiny", "2024-03-03T12:00:00.000Z", 0.0000005, kAt19);
  // The negative total alone makes this a direct refund; its items keep positive quantities and
  // prices.
  sale("s-refund", "2024-03-04T10:00:00.000Z", -59.5, R"([{"id":"p1","name":"Pain","quantity":1,"price":59.5,"vatRate":19}])");
  // The last minute of March is inside the range and the first instant of April, in the next sale,
  // is outside.
  sale("s-late", "2024-03-31T23:59:00.000Z", 119, kAt19);
  sale("s-april", "2024-04-01T00:00:00.000Z", 119, kAt19);
  // With an invoice issued for the sale, its line shows the invoice number; a sale without one
  // shows its own id.
  sql("INSERT INTO fiscal_documents (id, kind, number, status, source_sale_id, customer_name, payment_method, "
      "issued_at, issued_by, issued_by_name, subtotal_ht, tax_total, total_ttc, seller_json) VALUES ('fd1', 'invoice', "
      "'FAC-2024-000007', 'issued', 's-119', 'Client', 'cash', '2024-03-01T11:00:00.000Z', 'u1', 'Ana', 100, 19, 119, '{}')");
  // Customer returns: of a known sale, with a line the sale lacks; of a sale that is gone.
  sql("INSERT INTO customer_returns (id, number, source_sale_id, issued_at, operator_id, operator_name, reason, "
      "refund_method, register_id, total) VALUES ('r-1', 'RET-1', 's-two', '2024-03-05T10:00:00.000Z', 'u1', 'Ana', "
      "'Abîmé', 'cash', 'reg', 129), ('r-gone', 'RET-2', 'nope', '2024-03-05T11:00:00.000Z', 'u1', 'Ana', 'x', "
      "'cash', 'reg', 10)");
  sql("INSERT INTO customer_return_lines (return_id, line_no, source_line_no, product_id, description, quantity, "
      "unit_amount, total) VALUES ('r-1', 1, 1, 'p1', 'Pain', 1, 119, 119), ('r-1', 2, 2, 'p9', 'Autre', 1, 10, 10), "
      "('r-gone', 1, 1, 'p1', 'Pain', 1, 10, 10)");
  // Purchase costs exclude VAT, unlike sale prices: 100 at 19 % gives a total of 119.
  receipt("pu-19", "2024-03-06", "Grossiste", 100, 0, R"({"tax_rate":19,"invoice_number":"F-1"})");
  receipt("pu-none", "2024-03-06", std::nullopt, 100, 0, R"({"tax_rate":0})");
  receipt("pu-bare", "2024-03-06", std::nullopt, 100, 0, "");
  // A discount of 80 on goods worth 50 stops at zero instead of giving -30, and the line is still
  // listed.
  receipt("pu-over", "2024-03-07", "", 50, 80, R"({"tax_rate":9})");
  // A purchase return's total includes VAT, and its rate comes from the purchase it points to:
  // 59.5 at 19 % is 50 plus 9.5. The empty document date of pr-1 falls back to the day of
  // created_at.
  sql("INSERT INTO purchase_returns (id, created_at, document_date, supplier_name, total, user_name, "
      "source_purchase_id) VALUES ('pr-1', '2024-03-08T10:00:00.000Z', '', 'Grossiste', 59.5, 'Ana', 'pu-19'), "
      "('pr-free', '2024-03-08T11:00:00.000Z', '2024-03-08', NULL, 50, 'Ana', 'pu-none'), "
      "('pr-lost', '2024-03-08T12:00:00.000Z', '2024-03-08', NULL, 50, 'Ana', 'pu-unknown')");
  adjust("2024-03-09", "input", 10);
  adjust("2024-03-09", "output", -5);

  const auto p = preview("2024-03-01", "2024-03-31");
  EXPECT_EQ(p.id, "preview");
  EXPECT_EQ(p.status, "draft");
  EXPECT_FALSE(p.filedAt);
  auto lines = shape(p);
  // Adjustments carry their own ids; keep the kind only.
  for (auto& l : lines)
    if (l.rfind("adjustment", 0) == 0) l = l.substr(0, 10) + l.substr(l.find(' ', 11));
  // Days come first, so the adjustments of the 9th follow the purchase return of the 8th. Within
  // one document the rates ascend, as in r-1 with 0 before 19.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "sale s-119 19 100.00 19.00 119.00",
                       "sale s-two 9 100.00 9.00 109.00",
                       "sale s-two 19 100.00 19.00 119.00",
                       "sale s-zero-gross 19 0.00 0.00 0.00",
                       "direct_refund s-refund 19 -50.00 -9.50 -59.50",
                       "customer_return r-1 0 -10.00 0.00 -10.00",
                       "customer_return r-1 19 -100.00 -19.00 -119.00",
                       "purchase pu-19 19 100.00 19.00 119.00",
                       "purchase pu-over 9 0.00 0.00 0.00",
                       "purchase_return pr-1 19 -50.00 -9.50 -59.50",
                       "adjustment 19 100.00 10.00 110.00",
                       "adjustment 19 100.00 -5.00 95.00",
                       "sale s-late 19 100.00 19.00 119.00",
                   }));
  // Numbers start at 1 and run through the whole period in sorted order, across days and
  // documents.
  for (std::size_t i = 0; i < p.lines.size(); ++i) EXPECT_EQ(p.lines[i].lineNo, static_cast<std::int64_t>(i + 1));
  EXPECT_EQ(p.lines[0].sourceNumber, "FAC-2024-000007");
  EXPECT_EQ(p.lines[1].sourceNumber, "s-two");
  EXPECT_EQ(p.lines[4].description, "Remboursement direct");
  EXPECT_EQ(p.lines[5].sourceNumber, "RET-1");
  // A customer return is described by the reason given for it.
  EXPECT_EQ(p.lines[5].description, "Abîmé");
  EXPECT_EQ(p.lines[7].sourceNumber, "F-1");
  EXPECT_EQ(p.lines[7].description, "Grossiste");
  EXPECT_EQ(p.lines[8].description, "");  // an empty supplier name stays empty
  // A purchase return stays on the input side with negative amounts: it lowers the deductible tax
  // and does not raise the output tax.
  EXPECT_EQ(p.lines[9].direction, "input");
  // Output: 19 + 9 + 19 + 0 − 9.50 − 0 − 19 + 19; input: 19 + 0 − 9.50;
  // adjustments: 10 in, −5 out.
  EXPECT_EQ(p.outputTax, 37.5);
  EXPECT_EQ(p.inputTax, 9.5);
  // Output adjustments less input ones: -5 - 10 = -15.
  EXPECT_EQ(p.adjustmentTax, -15);
  // Output less input plus adjustments: 37.5 - 9.5 - 15 = 13.
  EXPECT_EQ(p.netTax, 13);

  // A purchase without a supplier's name, in a range of its own.
  receipt("pu-anon", "2024-05-02", std::nullopt, 10, 0, R"({"tax_rate":19})");
  // The created_at of 'x' is no date, but it is not needed: the document date is set and comes
  // first.
  sql("INSERT INTO purchase_returns (id, created_at, document_date, supplier_name, total, user_name, "
      "source_purchase_id) VALUES ('pr-anon', 'x', '2024-05-02', NULL, 10, 'Ana', 'pu-anon')");
  const auto may = preview("2024-05-02", "2024-05-02");
  ASSERT_EQ(may.lines.size(), 2u);
  // NULL gets a standard description, where the empty name above stayed empty.
  EXPECT_EQ(may.lines[0].description, "Achat fournisseur");
  EXPECT_EQ(may.lines[1].description, "Retour fournisseur");
}

// A return's line takes back the VAT of the very line it returns: a sale
// may list one article on two lines at two rates (a line given back at the
// rate it was first sold at beside one sold at today's), and the register
// agrees with the books on each.
TEST_P(VatLedger, AReturnedLineTakesBackTheVatOfTheLineItReturns) {
  sale("s-two-lines", "2024-03-01T10:00:00.000Z", 228,
       R"([{"id":"p1","name":"Pain","quantity":1,"price":119,"vatRate":19},
           {"id":"p1","name":"Pain","quantity":1,"price":109,"vatRate":9}])");
  sql("INSERT INTO customer_returns (id, number, source_sale_id, issued_at, operator_id, operator_name, reason, "
      "refund_method, register_id, total) VALUES ('r-2', 'RET-2', 's-two-lines', '2024-03-05T10:00:00.000Z', 'u1', "
      "'Ana', 'Abîmé', 'cash', 'reg', 109)");
  sql("INSERT INTO customer_return_lines (return_id, line_no, source_line_no, product_id, description, quantity, "
      "unit_amount, total) VALUES ('r-2', 1, 2, 'p1', 'Pain', 1, 109, 109)");
  const auto lines = shape(preview("2024-03-05", "2024-03-05"));
  EXPECT_EQ(lines, (std::vector<std::string>{"customer_return r-2 9 -100.00 -9.00 -109.00"}));
  double books = 0;
  for (const auto& j : ledger::derive_gl_journals(db(), "2024-03-05", "2024-03-05"))
    for (const auto& l : j.lines)
      if (l.accountCode == "445700") books += l.credit - l.debit;
  // The ledger debits the collected VAT for a return, so credit less debit is negative, with the
  // same sign as the register's line.
  EXPECT_EQ(books, -9);
}

// Kinds sort alphabetically, then sources by id. The time of day plays no part: s-b, sold at
// 08:00, comes after s-a, sold at 18:00.
TEST_P(VatLedger, ADaysLinesGoByKindThenSource) {
  const std::string day = "2024-06-03";
  sale("s-b", day + "T08:00:00.000Z", 119, kAt19);
  sale("s-a", day + "T18:00:00.000Z", 119, kAt19);
  sale("s-back", day + "T09:00:00.000Z", -119, kAt19);
  sql("INSERT INTO customer_returns (id, number, source_sale_id, issued_at, operator_id, operator_name, reason, "
      "refund_method, register_id, total) VALUES ('r-1', 'RET-1', 's-a', '2024-06-03T19:00:00.000Z', 'u1', 'Ana', "
      "'x', 'cash', 'reg', 119)");
  sql("INSERT INTO customer_return_lines (return_id, line_no, source_line_no, product_id, description, quantity, "
      "unit_amount, total) VALUES ('r-1', 1, 1, 'p1', 'Pain', 1, 119, 119)");
  receipt("pu-1", day, "Grossiste", 100, 0, R"({"tax_rate":19})");
  sql("INSERT INTO purchase_returns (id, created_at, document_date, supplier_name, total, user_name, "
      "source_purchase_id) VALUES ('pr-1', 'x', '2024-06-03', 'Grossiste', 50, 'Ana', 'pu-1')");
  adjust(day, "output", 1);
  std::vector<std::string> order;
  // An adjustment's id is generated, so only its kind can be compared.
  for (const auto& l : preview(day, day).lines)
    order.push_back(l.sourceKind == "adjustment" ? l.sourceKind : l.sourceKind + " " + l.sourceId);
  EXPECT_EQ(order, (std::vector<std::string>{"adjustment", "customer_return r-1", "direct_refund s-back",
                                             "purchase pu-1", "purchase_return pr-1", "sale s-a", "sale s-b"}));
}

TEST_P(VatLedger, RangesAndAdjustmentsThatCannotBeTaken) {
  struct Range {
    const char *start, *end, *error;
  } ranges[] = {
      {"2024-02-30", "2024-03-01", "Date de début TVA invalide"},
      {"2024-03-01", "2024-3-31", "Date de fin TVA invalide"},
      {"2024-03-02", "2024-03-01", "La fin de période TVA précède son début"},
  };
  // A date must exist in the calendar and be written with two-digit months and days, which is why
  // "2024-3-31" is refused.
  for (const auto& r : ranges) EXPECT_EQ(error_of([&] { preview(r.start, r.end); }), r.error) << r.start;
  // Both ends are included, so a single day is a valid range, and a range with no records gives no
  // lines rather than an error.
  EXPECT_TRUE(preview("2024-03-01", "2024-03-01").lines.empty());

  const std::string invalid = "Ajustement TVA invalide";
  // NaN compares false with every number, so a check that only rejects values beyond a limit would
  // let it through.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Adjustment {
    // Each row spoils one field of an otherwise acceptable draft. The description is measured
    // after trimming, so "  ab  " counts as two characters and is too short.
    vat::VatAdjustmentDraft d;
    std::string error;
  } adjustments[] = {
      {{"2024-02-30", "output", 19, 100, 19, "Correction"}, "Date de début TVA invalide"},
      {{"2024-05-01", "Output", 19, 100, 19, "Correction"}, invalid},
      {{"2024-05-01", "output", 19, 100, 0.004, "Correction"}, invalid},
      {{"2024-05-01", "output", 19, 100, 19, "  ab  "}, invalid},
      {{"2024-05-01", "output", -1, 100, 19, "Correction"}, invalid},
      {{"2024-05-01", "output", 19, nan, 19, "Correction"}, invalid},
      {{"2024-05-01", "input", 19, 100, 2e9, "Correction"}, invalid},
      // Kept for good with the filed books: bounded as every stored text.
      {{"2024-05-01", "output", 19, 100, 19, std::string(501, 'c')}, "Texte trop long : 500 caractères au plus"},
  };
  for (const auto& a : adjustments)
    EXPECT_EQ(error_of([&] { vat::create_vat_adjustment(db(), a.d, "m1", "Mia", "x"); }), a.error) << a.d.direction;
  // A refused adjustment must leave no row behind.
  EXPECT_EQ(count("SELECT COUNT(*) FROM vat_adjustments"), 0);

  // The accepted side of the same limits: half a cent of tax passes where 0.004 did not, three
  // characters after trimming are enough, and a rate of negative zero is not taken for a negative
  // rate.
  const auto line = adjust("2024-05-01", "output", -0.005, "  abc  ", -0.0);
  EXPECT_EQ(line.sourceKind, "adjustment");
  EXPECT_EQ(line.sourceId.rfind("vat-adj-", 0), 0u);
  EXPECT_EQ(line.sourceNumber, line.sourceId);
  EXPECT_EQ(line.description, "abc");
  // The total is the plain sum; it is not rounded to cents.
  EXPECT_EQ(line.totalAmount, 100 - 0.005);
}

// East of UTC, just after the shop's midnight, the month that has ended
// there has not ended in UTC, the time the books date sales by: filed then,
// every sale until UTC's midnight was refused as in a filed period.
TEST_P(VatLedger, AMonthIsFiledOnceItsLastDayEndedInUtc) {
  // In this notation the sign is reversed: EET-2 is two hours ahead of UTC.
  const test::PinnedZone east("EET-2");
  auto file_at = [&](const char* when, const char* start, const char* end) {
    ScopedClock clock(at(when));
    return error_of([&] { file(start, end); });
  };
  // At 22:30 UTC the shop's clock shows 00:30 on 1 January while UTC is still on 31 December. The
  // two dates differ, so December is refused; at 10:00 UTC on 15 November, below, both show the
  // same day and filing up to it is allowed.
  EXPECT_EQ(file_at("2026-12-31T22:30:00Z", "2026-12-01", "2026-12-31"), std::string(vat::kFiledBeforeItsLastUtcDay));
  // The refusal comes before anything is stored.
  EXPECT_EQ(count("SELECT COUNT(*) FROM vat_periods"), 0);
  // The month up to today, in the shop's time zone and in UTC alike, as ever.
  EXPECT_EQ(file_at("2026-11-15T10:00:00Z", "2026-11-01", "2026-11-15"), "<no error>");
  EXPECT_EQ(file_at("2027-01-01T00:00:30Z", "2026-12-01", "2026-12-31"), "<no error>");
  // A sale of the shop's first hour of January goes in once it is filed.
  ScopedClock later(at("2027-01-01T00:30:00Z"));
  EXPECT_EQ(error_of([&] { sale("s-jan", "2027-01-01T00:10:00.000Z", 10, "[]"); }), "<no error>");
}

TEST_P(VatLedger, AFiledPeriodIsKeptAsFiled) {
  sale("s-1", "2024-02-10T10:00:00.000Z", 119, kAt19);
  adjust("2024-03-31", "output", 2);
  const auto filed = file("2024-01-01", "2024-03-31");
  EXPECT_EQ(filed.id, "vat-2024-01-01-2024-03-31");
  EXPECT_EQ(filed.status, "filed");
  EXPECT_EQ(filed.filedByName, "Mia");
  EXPECT_EQ(filed.outputTax, 19);
  EXPECT_EQ(filed.adjustmentTax, 2);
  EXPECT_EQ(filed.netTax, 21);
  ASSERT_EQ(filed.lines.size(), 2u);
  EXPECT_EQ(filed.lines[1].lineNo, 2);

  // The records changing afterwards change nothing of what was filed.
  sql("UPDATE sales SET total = 238 WHERE id = 's-1'");
  // The dates match the filed range exactly, so the stored period is returned. Comparing the JSON
  // covers every field it writes, lines included.
  const auto again = preview("2024-01-01", "2024-03-31");
  EXPECT_EQ(vat::write_vat_period_json(again), vat::write_vat_period_json(filed));
  EXPECT_EQ(preview("2024-01-01", "2024-03-30").status, "draft");
  // One day shorter is another range and is computed from the changed sale: the total of 238
  // scales the 119 of items, giving 200 plus 38.
  EXPECT_EQ(preview("2024-01-01", "2024-03-30").outputTax, 38);

  // The two ranges share only 31 March; one common day is enough to be refused.
  EXPECT_EQ(error_of([&] { file("2024-03-31", "2024-06-30"); }), "Cette période chevauche un dépôt TVA existant");
  // The overlap is checked before the dates.
  EXPECT_EQ(error_of([&] { file("2024-03-31", "2024-03-01"); }), "Cette période chevauche un dépôt TVA existant");
  EXPECT_EQ(error_of([&] { adjust("2024-03-31", "input", 3); }), "Cette date appartient à une période TVA déjà déposée");
  // The day after the filed quarter is open again.
  adjust("2024-04-01", "input", 3);
  // A period without any records can be filed, and periods need not be filed in date order: July
  // goes in before the quarter that precedes it.
  const auto empty = file("2024-07-01", "2024-07-31");
  EXPECT_TRUE(empty.lines.empty());
  EXPECT_EQ(empty.netTax, 0);
  const auto second = file("2024-04-01", "2024-06-30");
  EXPECT_EQ(second.adjustmentTax, -3);

  // Listed by start date, latest first, although the periods were filed in the order January,
  // July, April.
  const auto list = vat::list_vat_periods(db());
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].startDate, "2024-07-01");
  EXPECT_EQ(list[2].id, filed.id);
  EXPECT_EQ(vat::write_vat_period_json(list[2]), vat::write_vat_period_json(filed));
  // Two lines for the first quarter, none for July and one for the second quarter.
  EXPECT_EQ(count("SELECT COUNT(*) FROM vat_period_lines"), 3);

  // All three tables hold rows by now, and both adjustments lie in filed periods. The statements
  // have no WHERE, so each of them reaches stored rows.
  for (const char* change : {"UPDATE vat_periods SET net_tax = 0", "DELETE FROM vat_periods",
                             "UPDATE vat_period_lines SET tax_amount = 0", "DELETE FROM vat_period_lines",
                             "UPDATE vat_adjustments SET tax_amount = 0", "DELETE FROM vat_adjustments"}) {
    const std::string e = error_of([&] { sql(change); });
    EXPECT_NE(e.find("immutable"), std::string::npos) << change << ": " << e;
  }
}

TEST_P(VatLedger, AStoredSaleInAFiledPeriodKeepsItsFiledFigures) {
  sale("s-1", "2024-01-15T10:00:00.000Z", 119, kAt19);
  sale("s-out", "2024-04-15T10:00:00.000Z", 119, kAt19);
  filed_quarter();
  // Dereferences the result directly, so the id must belong to a stored sale.
  const auto stored = [&](const std::string& id) {
    return db().run([&](db::Connection& c) { return *sales::sale_get(c, id); });
  };
  const auto upsert = [&](const sales::Sale& s) {
    db().transact([&](db::Connection& c) { sales::sale_upsert(c, s); });
  };
  // The message names the day of the sale, not the filed period.
  const std::string refused = "La période TVA du 2024-01-15 est déjà déposée";
  auto changed = stored("s-1");
  changed.total = 120;
  EXPECT_EQ(error_of([&] { upsert(changed); }), refused);
  changed = stored("s-1");
  // The total stays at 119 here, so comparing totals alone would miss this change.
  changed.items[0].quantity = 2;
  EXPECT_EQ(error_of([&] { upsert(changed); }), refused);
  changed = stored("s-1");
  // Moving a sale out of the quarter would lower its figures too. The message names the stored
  // day, 15 January, because that is the filed one.
  changed.timestamp = "2024-04-15T10:00:00.000Z";
  EXPECT_EQ(error_of([&] { upsert(changed); }), refused);
  auto moved_in = stored("s-out");
  // The reverse move is refused by the new day; the stored day, in April, is open.
  moved_in.timestamp = "2024-02-01T10:00:00.000Z";
  EXPECT_EQ(error_of([&] { upsert(moved_in); }), "La période TVA du 2024-02-01 est déjà déposée");
  auto fresh = stored("s-out");
  // A new id makes this an insert, which is held to the same rule on the quarter's last day.
  fresh.id = "s-new";
  fresh.timestamp = "2024-03-31T23:00:00.000Z";
  EXPECT_EQ(error_of([&] { upsert(fresh); }), "La période TVA du 2024-03-31 est déjà déposée");
  // Zero rows means both stored sales still have their first total and time after the five
  // refusals.
  EXPECT_EQ(count("SELECT COUNT(*) FROM sales WHERE total <> 119 OR timestamp NOT IN "
                  "('2024-01-15T10:00:00.000Z', '2024-04-15T10:00:00.000Z')"),
            0);

  // Refund marks, a customer and the way it is settled may still change.
  auto marked = stored("s-1");
  // None of these fields enters the VAT lines, so they stay open to change after filing.
  marked.refundedItems = std::vector<std::string>{"p1"};
  marked.fullyRefunded = true;
  marked.paymentMethod = "credit";
  marked.clientId = "c1";
  upsert(marked);
  EXPECT_EQ(stored("s-1").paymentMethod, "credit");
  // The same new sale passes once it is dated on the first day after the quarter, which makes
  // three sales.
  fresh.timestamp = "2024-04-01T08:00:00.000Z";
  upsert(fresh);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sales"), 3);
}

// A sale written while another till files its quarter waits for the filing,
// then is refused: it never lands in figures already computed.
TEST_P(VatLedger, ASaleWaitsForAFilingInFlightThenIsRefused) {
  if (sqlite()) GTEST_SKIP() << "two tills share a PostgreSQL database";
  sale("s-1", "2024-04-15T10:00:00.000Z", 119, kAt19);
  auto other = db().run([](db::Connection& c) { return *sales::sale_get(c, "s-1"); });
  other.id = "s-2";
  other.timestamp = "2024-02-15T10:00:00.000Z";
  // A connection of its own plays the other till, so its transaction can stay open while the sale
  // runs on another one.
  auto filer = db::PgConnection::connect(pg_url());
  filer->begin(db::TxMode::Deferred);
  // The lock belongs to the transaction and is released by the commit. The key must be the very
  // one that writing a sale waits on, or the sale would not stop here.
  filer->exists("SELECT pg_advisory_xact_lock(hashtext('kr:vat-periods'))");
  // Until the commit this row is invisible to other connections. Without the lock, the sale would
  // find no filed period and go in.
  filer->execute("INSERT INTO vat_periods (id, start_date, end_date, status, filed_at, filed_by, filed_by_name, "
                 "output_tax, input_tax, adjustment_tax, net_tax) VALUES ('vat-q1', '2024-01-01', '2024-03-31', "
                 "'filed', 't', 'm1', 'Mia', 0, 0, 0, 0)");
  // The thread writes this and the test reads it only after join, so it needs no lock of its own.
  std::string error = "-";
  std::thread till([&] { error = error_of([&] { db().transact([&](db::Connection& c) { sales::sale_upsert(c, other); }); }); });
  // Commit only once the sale is seen waiting. Committing earlier could let the sale start after
  // the filing, which would test the plain refusal and not the wait.
  EXPECT_EQ(wait_for_lock_waiters(pg_url(), 1), "") << "the sale waits for the filing";
  filer->commit();
  till.join();
  EXPECT_EQ(error, "La période TVA du 2024-02-15 est déjà déposée");
  // Only the sale stored at the start is left.
  EXPECT_EQ(count("SELECT COUNT(*) FROM sales"), 1);
}

KR_BOTH_DIALECTS(VatLedger);

}  // namespace
}  // namespace kr::test
