// The books' long lists in pages: the ledger's journals and a VAT preview's
// lines, read page by page through windows of a few sales, come out as the
// whole reply lists them, with the same totals, for every page size; and a
// cursor that names no place is refused.
#include <gtest/gtest.h>

#include <limits>

#include "db/ledger/financial_statements.h"
#include "db/ledger/general_ledger.h"
#include "db/ledger/journal_pages.h"
#include "db/ledger/manual_journals.h"
#include "db/sales/sale_reads.h"
#include "db/vat/vat_filing.h"
#include "db/vat/vat_ledger.h"
#include "db/vat/vat_line_pages.h"
#include "tests/db/auth/auth_fixture.h"

namespace kr::test {
namespace {

class ReportPages : public AuthTest {
 protected:
  void SetUp() override {
    AuthTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // Five days of sales of two or three rates, one day busier than the
    // others and two sales on the last moment of a day, an expense and a
    // purchase, a manual journal and a VAT adjustment.
    const std::string items =
        R"([{"id":"p1","name":"Pain","quantity":2,"price":1.5,"cost":0.8,"vatRate":19},)"
        R"({"id":"p2","name":"Lait","quantity":1,"price":2.25,"cost":1.4,"vatRate":9}])";
    const std::string three =
        R"([{"id":"p1","name":"Pain","quantity":1,"price":1.5,"cost":0.8,"vatRate":19},)"
        R"({"id":"p2","name":"Lait","quantity":1,"price":2.25,"cost":1.4,"vatRate":9},)"
        R"({"id":"p3","name":"Sel","quantity":3,"price":0.6,"cost":0.2,"vatRate":0}])";
    int n = 0;
    for (const auto* day : {"2025-03-01", "2025-03-02", "2025-03-02", "2025-03-02", "2025-03-02", "2025-03-03",
                            "2025-03-04", "2025-03-05", "2025-03-05"}) {
      ++n;
      sale("s" + std::to_string(n), std::string(day) + (n % 2 ? "T09:00:00.000Z" : "T23:59:59.999Z"),
           n % 3 ? "cash" : "card", n % 2 ? 5.25 : 5.55, n % 2 ? items : three);
    }
    sql("INSERT INTO expenses (id, timestamp, business_date, category, amount, payment_method, user_id, user_name) "
        "VALUES ('e1', '2025-03-02T12:00:00.000Z', '2025-03-02', 'Loyer', 300, 'card', 'u1', 'Ana')");
    sql("INSERT INTO purchase_receipts (id, created_at, supplier_name, total, document_date, amount_paid, "
        "user_name) VALUES ('pu1', '2025-03-04T08:00:00.000Z', 'Grossiste', 119, '2025-03-04', 119, 'Ana')");
    sql("INSERT INTO purchase_items (purchase_id, product_id, name, quantity, unit_cost, total) "
        "VALUES ('pu1', 'p1', 'Pain', 100, 1, 100)");
    sql("INSERT INTO purchase_invoice_terms (purchase_id, payload) "
        "VALUES ('pu1', '{\"tax_rate\":19,\"payment_method\":\"cash\"}')");
    ledger::post_manual_journal(db(),
                                {"2025-03-03", "OD-1", "Apport",
                                 {{"102000", "Banque", 250, 0}, {"890000", "Capital", 0, 250}}},
                                "u1", "Ana", "2025-03-03T10:00:00.000Z");
    vat::create_vat_adjustment(db(), {"2025-03-02", "output", 19, 100, 19, "Correction"}, "m1", "Mia", "x");
  }
  void sql(const std::string& text, const std::vector<db::Value>& params = {}) {
    db().run([&](db::Connection& c) { c.execute(c.render(text), params); });
  }
  void sale(const std::string& id, const std::string& timestamp, const std::string& method, double total,
            const std::string& items) {
    sql("INSERT INTO sales (id, timestamp, business_date, items_json, total, payment_method, cashier_name) "
        "VALUES ({p1}, {p2}, {p3}, {p4}, {p5}, {p6}, 'Ana')",
        {id, timestamp, timestamp.substr(0, 10), items, total, method});
  }

  // The ledger of the range page by page: the first page with every page
  // after it laid end to end, the cursor dropped.
  ledger::GeneralLedgerReport ledger_in_pages(const std::string& start, const std::string& end, std::int64_t limit,
                                              std::int64_t window, int& pages) {
    auto report = ledger::general_ledger_first_page(db(), start, end, limit, window);
    pages = 1;
    for (auto cursor = report.journalsCursor; cursor; ++pages) {
      EXPECT_LE(static_cast<std::int64_t>(report.journals.size()), limit * pages);
      auto page = ledger::journal_page(db(), start, end, *cursor, limit, window);
      for (auto& j : page.journals) report.journals.push_back(std::move(j));
      cursor = page.journalsCursor;
      if (pages > 100) ADD_FAILURE() << "no end to the pages";
      if (pages > 100) break;
    }
    report.journalsCursor.reset();
    return report;
  }
  vat::VatPeriod vat_in_pages(const std::string& start, const std::string& end, std::int64_t limit,
                              std::int64_t window, int& pages) {
    auto period = vat::vat_preview_first_page(db(), start, end, limit, window);
    pages = 1;
    for (auto cursor = period.linesCursor; cursor; ++pages) {
      auto page = vat::vat_line_page(db(), start, end, *cursor, limit, window);
      EXPECT_LE(static_cast<std::int64_t>(page.lines.size()), limit);
      for (auto& l : page.lines) period.lines.push_back(std::move(l));
      cursor = page.linesCursor;
      if (pages > 100) ADD_FAILURE() << "no end to the pages";
      if (pages > 100) break;
    }
    period.linesCursor.reset();
    return period;
  }
};

struct Range {
  std::string start, end;
};
const std::vector<Range> kRanges = {
    {"2025-03-01", "2025-03-05"}, {std::string(ledger::kLedgerOrigin), "9999-12-31"}, {"2025-03-02", "2025-03-02"},
    {"2025-03-03", "2025-03-04"}, {"2025-04-01", "2025-04-30"}};

TEST_P(ReportPages, TheLedgerInPagesIsTheWholeLedger) {
  // Nine sales, the expense, the purchase and the manual journal.
  ASSERT_EQ(ledger::build_general_ledger(db(), "2025-03-01", "2025-03-05").journals.size(), 12u);
  for (const auto& r : kRanges) {
    const std::string whole = ledger::write_general_ledger_json(ledger::build_general_ledger(db(), r.start, r.end));
    for (const std::int64_t window : {1, 2, 1000})
      for (const std::int64_t limit : {1, 2, 3, 7, 1000}) {
        int pages = 0;
        EXPECT_EQ(ledger::write_general_ledger_json(ledger_in_pages(r.start, r.end, limit, window, pages)), whole)
            << r.start << ".." << r.end << " window " << window << " limit " << limit;
        // A range that fits in a page is answered in one, as it always was.
        if (limit == 1000) {
          EXPECT_EQ(pages, 1);
          EXPECT_EQ(ledger::write_general_ledger_json(
                        ledger::general_ledger_first_page(db(), r.start, r.end, limit, window)),
                    whole);
        }
      }
  }
  const auto first = ledger::general_ledger_first_page(db(), "2025-03-01", "2025-03-05", 2, 1);
  ASSERT_TRUE(first.journalsCursor);
  EXPECT_EQ(*first.journalsCursor, first.journals.back().postingDate + " " + first.journals.back().id);
  EXPECT_NE(ledger::write_general_ledger_json(first).find(R"(,"journalsCursor":")"), std::string::npos);
}

TEST_P(ReportPages, TheStatementsFirstPagesAreTheWholeListsCut) {
  // The lists of a page are read apart from the figures: cut from the whole
  // lists, with the same cursors, and every figure and line the same.
  for (const auto& r : kRanges)
    for (const auto& q : kRanges) {
      const auto whole = ledger::build_financial_statements(db(), r.start, r.end, q.start, q.end);
      EXPECT_EQ(whole.currentJournals, ledger::build_general_ledger(db(), r.start, r.end).journals);
      EXPECT_EQ(whole.comparativeJournals, ledger::build_general_ledger(db(), q.start, q.end).journals);
      for (const std::int64_t limit : {1, 2, 7, 1000}) {
        auto cut = whole;
        cut.currentJournalsCursor = ledger::keep_first_page(cut.currentJournals, limit);
        cut.comparativeJournalsCursor = ledger::keep_first_page(cut.comparativeJournals, limit);
        EXPECT_EQ(ledger::write_financial_statements_json(
                      ledger::build_financial_statements(db(), r.start, r.end, q.start, q.end, limit)),
                  ledger::write_financial_statements_json(cut))
            << r.start << ".." << r.end << " / " << q.start << ".." << q.end << " limit " << limit;
      }
    }
}

TEST_P(ReportPages, TheVatPreviewInPagesIsTheWholePreviewFiledOrNot) {
  const auto check = [&](const std::string& start, const std::string& end, const std::string& why) {
    const std::string whole = vat::write_vat_period_json(vat::preview_vat_period(db(), start, end));
    for (const std::int64_t window : {1, 2, 1000})
      for (const std::int64_t limit : {1, 2, 5, 1000}) {
        int pages = 0;
        EXPECT_EQ(vat::write_vat_period_json(vat_in_pages(start, end, limit, window, pages)), whole)
            << why << " " << start << ".." << end << " window " << window << " limit " << limit;
        if (limit == 1000) EXPECT_EQ(pages, 1) << why;
      }
  };
  // A line per sale and rate, the purchase's and the adjustment.
  ASSERT_EQ(vat::preview_vat_period(db(), "2025-03-01", "2025-03-05").lines.size(), 24u);
  for (const auto& r : kRanges)
    if (r.start.size() == 10 && r.start[0] == '2') check(r.start, r.end, "preview");
  vat::file_vat_period(db(), "2025-03-01", "2025-03-05", "m1", "Mia", "2025-04-02T08:00:00.000Z");
  check("2025-03-01", "2025-03-05", "filed");
  // The list of filed periods: each period's first lines, the others read
  // from its cursor, give the period as the whole list gives it.
  const auto whole = vat::list_vat_periods(db());
  ASSERT_EQ(whole.size(), 1u);
  for (const std::int64_t limit : {1, 5, 1000}) {
    auto listed = vat::list_vat_periods_first_lines(db(), limit);
    ASSERT_EQ(listed.size(), 1u);
    auto& p = listed[0];
    EXPECT_EQ(p.linesCursor.has_value(), limit < 24) << limit;
    for (auto cursor = p.linesCursor; cursor;) {
      auto page = vat::vat_line_page(db(), p.startDate, p.endDate, *cursor, limit);
      for (auto& l : page.lines) p.lines.push_back(std::move(l));
      cursor = page.linesCursor;
    }
    p.linesCursor.reset();
    EXPECT_EQ(vat::write_vat_period_json(p), vat::write_vat_period_json(whole[0])) << limit;
  }
}

TEST_P(ReportPages, PageSizesAndCursorsOutsideTheirBounds) {
  EXPECT_EQ(ledger::report_page_limit(std::nullopt), ledger::kReportPageLimit);
  EXPECT_EQ(ledger::report_page_limit(5u), 5);
  EXPECT_EQ(ledger::report_page_limit(std::numeric_limits<std::uint64_t>::max()), ledger::kReportPageLimit);
  EXPECT_EQ(error_of([] { ledger::report_page_limit(0u); }), "Taille de page invalide");

  const std::string bad = "Curseur de page invalide";
  for (const std::string cursor : {"", "2025-03-02", "2025-03-02 ", "2025-13-02 s1", "2025-02-28 s1",
                                   "2025-03-06 s1", "2025-03-02_s1"})
    EXPECT_EQ(error_of([&] { ledger::journal_page(db(), "2025-03-01", "2025-03-05", cursor, 5); }), bad)
        << cursor;
  for (const std::string cursor : {"", "1|2025-03-02|sale|19.0", "x|2025-03-02|sale|19.0|s2",
                                   "0|2025-03-02|sale|19.0|s2", "3|2025-03-02|sale|dix|s2", "3|2025-03-02|sale||s2",
                                   "3|2025-02-02|sale|19.0|s2", "3|2025-3-2|sale|19.0|s2"})
    EXPECT_EQ(error_of([&] { vat::vat_line_page(db(), "2025-03-01", "2025-03-05", cursor, 5); }), bad) << cursor;
  // The range's own errors come first, as the whole reply gives them.
  EXPECT_EQ(error_of([&] { ledger::journal_page(db(), "2025-03-05", "2025-03-01", "2025-03-02 s1", 5); }),
            "La fin de période comptable précède son début");
  EXPECT_EQ(error_of([&] { vat::vat_line_page(db(), "2025-03-05", "2025-03-01", "1|2025-03-02|sale|9.0|s2", 5); }),
            "La fin de période TVA précède son début");
}

TEST_P(ReportPages, ARangeToTheCalendarsLastDayHoldsItsSales) {
  // The day after 9999-12-31 writes as "+10000-01-01", which sorts before
  // every timestamp: a bound made of it selected no sale at all.
  const auto week = vat::preview_vat_period(db(), "2025-03-01", "2025-03-05");
  const auto open = vat::preview_vat_period(db(), "2025-03-01", "9999-12-31");
  EXPECT_EQ(open.lines.size(), week.lines.size());
  EXPECT_EQ(open.outputTax, week.outputTax);
  EXPECT_EQ(open.netTax, week.netTax);
  EXPECT_EQ(sales::sales_page_of_days(db(), "2025-03-01", "9999-12-31", std::nullopt, 100).sales.size(), 9u);
  EXPECT_EQ(sales::sales_between_dates(db(), "2025-03-01", "9999-12-31").size(), 9u);
  // The last day itself is read too.
  sale("s-last", "9999-12-31T20:00:00.000Z", "cash", 5.25,
       R"([{"id":"p1","name":"Pain","quantity":1,"price":5.25,"cost":0.8,"vatRate":5}])");
  EXPECT_EQ(vat::preview_vat_period(db(), "9999-12-31", "9999-12-31").lines.size(), 1u);
  EXPECT_EQ(sales::sales_page_of_days(db(), "9999-12-31", "9999-12-31", std::nullopt, 100).sales.size(), 1u);
}

KR_BOTH_DIALECTS(ReportPages);

}  // namespace
}  // namespace kr::test
