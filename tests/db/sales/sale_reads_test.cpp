// The sales reads on both dialects: date ranges (swapped bounds, sales
// without a business date, unreadable bounds), the product filter, the
// customer limit, the receipt search, the change cursor and the costing of
// a quantity by its batches.
#include <gtest/gtest.h>

#include <cmath>

#include <algorithm>

#include "db/error.h"
#include "db/sales/sale_receipt_index.h"
#include "db/sales/sale_reads.h"
#include "db/sales/sale_store.h"
#include "db/sales/sale_value_share.h"
#include "db/sync/change_journal.h"
#include "tests/db/stock/stock_fixture.h"

namespace kr::test {
namespace {

class SaleReads : public StockTest {
 protected:
  void SetUp() override {
    StockTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    db::install_change_journal(db());
  }
  // A sale with one line per product id.
  void put(const std::string& id, const std::string& timestamp, std::optional<std::string> date,
           std::vector<std::string> products = {"p1"}, std::optional<std::string> client = std::nullopt) {
    sales::Sale s;
    s.id = id;
    s.timestamp = timestamp;
    s.businessDate = std::move(date);
    s.clientId = std::move(client);
    s.paymentMethod = "cash";
    s.cashierId = "u1";
    s.cashierName = "Ana";
    for (const auto& p : products) {
      sales::SaleItem it;
      it.id = p;
      it.name = "Article";
      it.barcode = "p1";  // mentions p1 in another field of every line
      it.quantity = 1;
      it.price = 10;
      s.items.push_back(it);
    }
    s.subtotal = s.total = 10.0 * static_cast<double>(s.items.size());
    db().run([&](db::Connection& c) { sales::sale_upsert(c, s); });
  }
  static std::string refusal_of(const std::function<void()>& fn) {
    try {
      fn();
    } catch (const Error& e) {
      return e.what();
    }
    return "";
  }
  static std::vector<std::string> ids(const std::vector<sales::Sale>& list) {
    std::vector<std::string> out;
    for (const auto& s : list) out.push_back(s.id);
    return out;
  }
};

TEST_P(SaleReads, DateRanges) {
  put("apr30", "2024-04-30T09:00:00Z", "2024-04-30");
  put("may1", "2024-04-30T23:59:00Z", "2024-05-01");  // counts by its business date
  put("may31", "2024-05-31T18:00:00Z", "2024-05-31");
  put("undated", "2024-05-05T10:00:00Z", std::nullopt);  // counts by its timestamp
  put("blank", "2024-06-01T00:00:00Z", "");
  put("jun1", "2024-06-01T08:00:00Z", "2024-06-01");
  struct Case {
    std::string from, to;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"2024-05-31", "2024-05-01", {"may31", "undated", "may1"}},  // swapped, newest first
      {"2024-05-01", "2024-05-01", {"may1"}},
      {"2024-05-05", "2024-05-05", {"undated"}},
      {"2024-06-01", "2024-06-01", {"jun1", "blank"}},
      {"31/05/2024", "2024-05-31", {"jun1", "blank", "may31", "undated", "may1", "apr30"}},  // every sale
      {"2024-02-30", "2024-05-31", {"jun1", "blank", "may31", "undated", "may1", "apr30"}},
  };
  for (const auto& c : cases) EXPECT_EQ(ids(sales::sales_between_dates(db(), c.from, c.to)), c.want) << c.from;
  EXPECT_EQ(ids(sales::list_sale_rows(db())), cases.back().want);
}

// The sales of a range of days by business day in pages of every size: laid
// end to end they are the sales sales_between_dates chooses (a sale made
// just before midnight UTC in a shop east of it, a day left open past
// midnight), newest day first, none lost or twice where a page ends between
// two sales of the same moment; a cursor that names no place and a bound
// that is no date are refused.
TEST_P(SaleReads, PagesOfARangeAreItsSalesByBusinessDay) {
  put("east", "2024-04-30T22:30:00.000Z", "2024-05-01");    // the first day's, though its time is the day before
  put("before", "2024-04-30T23:59:59.999Z", "2024-04-30");
  put("open", "2024-05-01T00:20:00.000Z", "2024-04-30");    // the day before, left open past midnight
  put("blank", "2024-05-01T08:00:00.000Z", "");             // no business date: by its time
  for (const char* id : {"t1", "t3", "t2", "t4"}) put(id, "2024-05-02T12:00:00.000Z", "2024-05-02");
  put("undated", "2024-05-03T10:00:00.000Z", std::nullopt);
  put("next", "2024-05-03T22:10:00.000Z", "2024-05-04");    // east of UTC, the day after
  put("late", "2024-05-04T00:30:00.000Z", "2024-05-03");    // the last day, left open past midnight
  put("after", "2024-05-04T08:00:00.000Z", "2024-05-04");
  // Newest day first (a sale without a business date stands by its time), then time, then id.
  const std::vector<std::string> want = {"undated", "late", "t4", "t3", "t2", "t1", "blank", "east"};
  auto sorted = [](std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  ASSERT_EQ(sorted(want), sorted(ids(sales::sales_between_dates(db(), "2024-05-01", "2024-05-03"))));
  for (std::int64_t limit = 1; limit <= 9; ++limit) {
    std::vector<std::string> got;
    auto page = sales::sales_page_of_days(db(), "2024-05-03", "2024-05-01", std::nullopt, limit);
    for (int pages = 1;; ++pages) {
      ASSERT_LE(static_cast<std::int64_t>(page.sales.size()), limit);
      for (const auto& x : ids(page.sales)) got.push_back(x);
      if (!page.salesCursor || pages > 10) break;
      page = sales::sales_page_of_days(db(), "2024-05-01", "2024-05-03", page.salesCursor, limit);
    }
    EXPECT_EQ(got, want) << "pages of " << limit;
  }
  const auto whole = sales::sales_page_of_days(db(), "2024-05-01", "2024-05-03", std::nullopt, 100);
  EXPECT_EQ(ids(whole.sales), want);
  EXPECT_FALSE(whole.salesCursor);
  EXPECT_EQ(ids(sales::sales_page_of_days(db(), "2024-05-04", "2024-05-04", std::nullopt, 100).sales),
            (std::vector<std::string>{"after", "next"}));
  for (const std::string cursor : {"", "x", "99:2024", ":abc", "-1:a", "10:2024-05-02", "10:2024-05-0299:x"})
    EXPECT_EQ(refusal_of([&] { sales::sales_page_of_days(db(), "2024-05-01", "2024-05-03", cursor, 2); }),
              "Curseur de page invalide")
        << cursor;
  EXPECT_EQ(refusal_of([&] { sales::sales_page_of_days(db(), "hier", "2024-05-03", std::nullopt, 2); }),
            "sales:bad-range");
}

// The same sales by their time in pages of every size: a phone's sale sent
// in two days after it was made and one made on a day left open stand at
// their moment, whatever business day they carry.
TEST_P(SaleReads, PagesOfARangeOfTimesAreItsSalesByTime) {
  put("before", "2024-04-30T23:59:59.999Z", "2024-04-30");
  put("phone", "2024-05-01T10:00:00.000Z", "2024-05-03");  // sent in two days later
  for (const char* id : {"t1", "t3", "t2"}) put(id, "2024-05-01T12:00:00.000Z", "2024-05-01");
  put("open", "2024-05-01T18:00:00.000Z", "2024-04-28");   // a day left open since the 28th
  put("after", "2024-05-02T00:00:00.000Z", "2024-05-02");
  const std::vector<std::string> want = {"open", "t3", "t2", "t1", "phone"};
  const std::string from = "2024-05-01T00:00:00.000Z", before = "2024-05-02T00:00:00.000Z";
  for (std::int64_t limit = 1; limit <= 6; ++limit) {
    std::vector<std::string> got;
    auto page = sales::sales_page_of_times(db(), from, before, std::nullopt, limit);
    for (int pages = 1;; ++pages) {
      ASSERT_LE(static_cast<std::int64_t>(page.sales.size()), limit);
      for (const auto& x : ids(page.sales)) got.push_back(x);
      if (!page.salesCursor || pages > 10) break;
      page = sales::sales_page_of_times(db(), from, before, page.salesCursor, limit);
    }
    EXPECT_EQ(got, want) << "pages of " << limit;
  }
  for (const std::string cursor : {"", "x", "99:2024", ":abc"})
    EXPECT_EQ(refusal_of([&] { sales::sales_page_of_times(db(), from, before, cursor, 2); }), "Curseur de page invalide")
        << cursor;
  EXPECT_EQ(refusal_of([&] { sales::sales_page_of_times(db(), "hier", before, std::nullopt, 2); }), "sales:bad-range");
}

TEST_P(SaleReads, SalesWithProductMatchLineIdsOnly) {
  put("a", "2024-05-02T10:00:00Z", "2024-05-02", {"p1", "p2"});
  put("b", "2024-05-03T10:00:00Z", "2024-05-03", {"p12"});  // p1 only in barcodes and as a prefix
  put("c", "2024-07-01T10:00:00Z", "2024-07-01", {"p1"});
  EXPECT_EQ(ids(sales::sales_with_product_rows(db(), "p1", "2024-05-31", "2024-05-01")), std::vector<std::string>{"a"});
  EXPECT_EQ(ids(sales::sales_with_product_rows(db(), "p12", "2024-05-01", "2024-07-31")), std::vector<std::string>{"b"});
  for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{{"mai", "2024-05-01"},
                                                                                  {"2024-05-01", "2024-02-30"}})
    EXPECT_EQ(error_text([&] { sales::sales_with_product_rows(db(), "p1", from, to); }), "sales:bad-range");
}

TEST_P(SaleReads, CustomerLimitIsClamped) {
  for (int i = 0; i < 3; ++i) put("s" + std::to_string(i), "2024-05-0" + std::to_string(i + 1) + "T10:00:00Z",
                                  "2024-05-01", {"p1"}, "c1");
  put("other", "2024-05-09T10:00:00Z", "2024-05-01", {"p1"}, "c2");
  EXPECT_EQ(ids(sales::sales_of_customer_rows(db(), "c1", 0)), std::vector<std::string>{"s2"});
  EXPECT_EQ(ids(sales::sales_of_customer_rows(db(), "c1", -5)), std::vector<std::string>{"s2"});
  EXPECT_EQ(ids(sales::sales_of_customer_rows(db(), "c1", 2)), (std::vector<std::string>{"s2", "s1"}));
  EXPECT_EQ(sales::sales_of_customer_rows(db(), "c1", 5000).size(), 3u);
}

TEST_P(SaleReads, FindByIdOrReceipt) {
  put("old", "2024-05-01T10:00:00Z", "2024-05-01");
  put("new", "2024-05-02T10:00:00Z", "2024-05-02");
  const std::string code = sales::receipt_code("new");
  std::string lower = code;
  lower[0] = 'r';
  EXPECT_EQ(sales::sale_find_row(db(), std::nullopt, "  " + lower + " ")->id, "new");
  EXPECT_EQ(sales::sale_find_row(db(), "old", code)->id, "old");  // the id wins
  EXPECT_FALSE(sales::sale_find_row(db(), std::string(), code));   // even empty
  for (const std::string& bad : std::vector<std::string>{"R123", "X" + code.substr(1), code.substr(0, 10) + "X", "R99999999999"})
    EXPECT_FALSE(sales::sale_find_row(db(), std::nullopt, bad)) << bad;
  EXPECT_FALSE(sales::sale_find_row(db(), std::nullopt, std::nullopt));
}

TEST(ReceiptCode, HashOfTheTrimmedId) {
  EXPECT_EQ(sales::receipt_code(""), "R9346656037");
  EXPECT_EQ(sales::receipt_code("  "), "R9346656037");
  EXPECT_EQ(sales::receipt_code(" abc "), sales::receipt_code("abc"));
}

// The writer stores each sale's code; rows written around it (or by an older
// program) are still found, and the opening fills their codes in.
TEST_P(SaleReads, ReceiptIndexKeptByTheWriterAndBackFilled) {
  put("old", "2024-05-01T10:00:00Z", "2024-05-01");
  put("new", "2024-05-02T10:00:00Z", "2024-05-02");
  auto stored_code = [&](const std::string& id) {
    return db().run([&](db::Connection& c) {
      return c.one(c.render("SELECT receipt_code FROM sales WHERE id = {p1}"), {id},
                   [](const db::Row& r) { return r.opt_text(0); });
    });
  };
  EXPECT_EQ(stored_code("old"), sales::receipt_code("old"));
  EXPECT_EQ(stored_code("new"), sales::receipt_code("new"));

  const std::string code = sales::receipt_code("new");
  db().run([&](db::Connection& c) {
    c.execute(c.render("UPDATE sales SET receipt_code = {p1} WHERE id = 'old'"), {code});  // two sales, one code
    c.execute("INSERT INTO sales (id, timestamp, items_json) VALUES ('raw', '2024-05-03T10:00:00Z', '[]')");
  });
  EXPECT_EQ(sales::sale_find_row(db(), std::nullopt, code)->id, "new");  // the newer of the two
  EXPECT_FALSE(stored_code("raw"));
  EXPECT_EQ(sales::sale_find_row(db(), std::nullopt, sales::receipt_code("raw"))->id, "raw");
  // An uncoded row newer than a coded one of the same code wins.
  db().run([](db::Connection& c) { c.execute("UPDATE sales SET receipt_code = NULL WHERE id = 'new'"); });
  EXPECT_EQ(sales::sale_find_row(db(), std::nullopt, code)->id, "new");

  db().run([](db::Connection& c) { sales::install_sale_receipt_index(c); });
  EXPECT_EQ(stored_code("raw"), sales::receipt_code("raw"));
  EXPECT_EQ(stored_code("new"), code);
  EXPECT_EQ(sales::sale_find_row(db(), std::nullopt, sales::receipt_code("raw"))->id, "raw");
}

TEST_P(SaleReads, ChangeCursorFollowsSales) {
  const auto start = sales::sales_cursor_read(db());
  ASSERT_TRUE(start.has_value());
  const auto none = sales::changed_sale_ids_since(db(), *start);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->changed.empty() && none->removed.empty());
  EXPECT_EQ(none->rev, *start);
  EXPECT_FALSE(sales::changed_sale_ids_since(db(), *start + 1000));  // the feed was reset

  put("kept", "2024-05-01T10:00:00Z", "2024-05-01");
  put("gone", "2024-05-01T11:00:00Z", "2024-05-01");
  db().run([](db::Connection& c) { c.execute("DELETE FROM sales WHERE id = 'gone'"); });
  const auto changes = sales::changed_sale_ids_since(db(), *start);
  ASSERT_TRUE(changes);
  EXPECT_EQ(ids(changes->changed), std::vector<std::string>{"kept"});
  EXPECT_EQ(changes->removed, std::vector<std::string>{"gone"});
  EXPECT_EQ(changes->rev, *sales::sales_cursor_read(db()));
}

TEST_P(SaleReads, MoreThan400ChangesAskForAReload) {
  const auto start = *sales::sales_cursor_read(db());
  for (int i = 0; i < 401; ++i) put("s" + std::to_string(i), "2024-05-01T10:00:00Z", "2024-05-01");
  EXPECT_FALSE(sales::changed_sale_ids_since(db(), start));
}

TEST_P(SaleReads, ResolveSaleCostConsumesOldestBatches) {
  add_product("p1", 7, 11);
  add_batch("p1", 2, 2, 10, "2024-01-01T00:00:00Z");
  add_batch("p1", 5, 5, 12, "2024-02-01T00:00:00Z");
  EXPECT_DOUBLE_EQ(sales::resolve_sale_cost_post(db(), "p1", 3), 32);
  EXPECT_EQ(remaining("p1"), (std::vector<double>{0, 4}));
  EXPECT_DOUBLE_EQ(stock("p1"), 4);
  expect_stock_invariant();
}

KR_BOTH_DIALECTS(SaleReads);

}  // namespace
}  // namespace kr::test

namespace kr::test {
namespace {

TEST(SaleDiscountShare, PaidPartOfTheChosenLines) {
  sales::Sale s;
  s.total = 1000;
  s.stampDuty = 10;
  for (const auto& [id, price] : std::vector<std::pair<std::string, double>>{{"a", 600}, {"b", 400}}) {
    sales::SaleItem it;
    it.id = id;
    it.quantity = 1;
    it.price = price;
    s.items.push_back(it);
  }
  const std::vector<std::string> first{"a", "a"};
  EXPECT_DOUBLE_EQ(sales::sale_discount_share(s, first), 594);
}

// A ticket that sells one article and takes another back: each line is worth
// its own value, as the ticket's discount left it, and a line given back is
// owed nothing.
TEST(SaleDiscountShare, ATicketThatAlsoTakesGoodsBack) {
  struct Case {
    const char* what;
    double total;
    std::vector<std::pair<std::string, double>> lines;  // id, quantity × price
    std::vector<std::string> chosen;
    double share;
  } cases[] = {
      {"the customer was paid the difference", -50, {{"a", 10}, {"b", -60}}, {"a"}, 10},
      {"the customer paid the difference", 40, {{"a", 100}, {"b", -60}}, {"a"}, 100},
      {"a tenth off the ticket", 36, {{"a", 100}, {"b", -60}}, {"a"}, 90},
      {"the line given back", 40, {{"a", 100}, {"b", -60}}, {"b"}, 0},
      {"the whole ticket", 40, {{"a", 100}, {"b", -60}}, {"a", "b"}, 40},
      {"the whole ticket, the customer was paid", -50, {{"a", 10}, {"b", -60}}, {"a", "b"}, 0},
      // A swap at the same price: the ticket came to nothing, and the
      // article the customer took is worth its own value.
      {"lines that cancel out", 0, {{"a", 60}, {"b", -60}}, {"a"}, 60},
      {"lines that cancel out, both taken back", 0, {{"a", 60}, {"b", -60}}, {"a", "b"}, 0},
  };
  for (const auto& c : cases) {
    sales::Sale s;
    s.total = c.total;
    for (const auto& [id, value] : c.lines) {
      sales::SaleItem it;
      it.id = id;
      it.quantity = value < 0 ? -1 : 1;
      it.price = std::fabs(value);
      s.items.push_back(it);
    }
    EXPECT_NEAR(sales::sale_discount_share(s, c.chosen), c.share, 1e-9) << c.what;
  }
}

}  // namespace
}  // namespace kr::test
