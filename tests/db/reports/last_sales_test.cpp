// When each article last sold up to the end of a period, from the times kept
// for each article and month, on both databases.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

#include "db/read/reader.h"
#include "db/reports/item_last_sales.h"
#include "db/reports/last_sales.h"
#include "db/sales/sale_reads.h"
#include "db/sales/sale_store.h"
#include "tests/db/auth/auth_fixture.h"
#include "tests/db/stock/stock_fixture.h"

namespace kr::test {
namespace {

class LastSales : public StockTest {
 protected:
  void sale(db::Connection& c, const std::string& id, const std::string& ts, const std::string& items) {
    c.execute(c.render("INSERT INTO sales (id, timestamp, items_json, subtotal, total, payment_method, cashier_name) "
                       "VALUES ({p1}, {p2}, {p3}, 1, 1, 'cash', 'Ana')"),
              {id, ts, items});
  }
  static std::string line(const std::string& name, double quantity) {
    return R"({"id":"x","name":")" + name + R"(","quantity":)" + std::to_string(quantity) + R"(,"price":1})";
  }
  // A sale as the program writes it, of the lines (name, quantity) given.
  static sales::Sale posted(const std::string& id, const std::string& ts,
                            const std::vector<std::pair<std::string, double>>& lines) {
    sales::Sale s;
    s.id = id;
    s.timestamp = ts;
    s.paymentMethod = "cash";
    s.cashierName = "Ana";
    for (const auto& [name, quantity] : lines) {
      sales::SaleItem it;
      it.id = "p";
      it.name = name;
      it.quantity = quantity;
      it.price = 1;
      s.items.push_back(std::move(it));
    }
    return s;
  }
  std::map<std::string, std::string> read(const std::string& until) {
    std::map<std::string, std::string> out;
    for (auto& s : reports::last_sales_until(db(), until)) out[s.name] = s.lastSaleAt;
    return out;
  }
};

TEST_P(LastSales, EachNameOnceWithItsNewestSaleUpToTheEnd) {
  add_product("p-milk", 5, 1, 2, "stock", "Lait");
  add_product("p-never", 2, 1, 2, "stock", "Jamais vendu");  // the walk goes to the first sale
  in_tx([&](db::Connection& c) {
    sale(c, "s1", "2025-01-05T10:00:00.000Z", "[" + line("Lait", 1) + "," + line("Sel", 2) + "]");
    sale(c, "s2", "2025-02-01T10:00:00.000Z", "[" + line(" LAIT ", 1) + "]");
    sale(c, "s3", "2025-02-10T10:00:00.000Z", "[" + line("Sel", -1) + "]");  // a return line sells nothing
    sale(c, "s4", "2025-02-28T23:59:59.999Z", "[" + line("Thé", 1) + "]");   // the period's last instant
    sale(c, "s5", "2025-03-01T00:00:00.000Z", "[" + line("Lait", 1) + "]");  // after it
    sale(c, "s6", "2025-01-20T10:00:00.000Z", "not lines");
  });
  EXPECT_EQ(read("2025-02-28T23:59:59.999Z"), (std::map<std::string, std::string>{
                                                  {"Lait", "2025-01-05T10:00:00.000Z"},
                                                  {" LAIT ", "2025-02-01T10:00:00.000Z"},
                                                  {"Sel", "2025-01-05T10:00:00.000Z"},
                                                  {"Thé", "2025-02-28T23:59:59.999Z"},
                                              }));
  for (const char* bad : {"2025-02-28", "2025-02-30T10:00:00.000Z", "x"})
    EXPECT_EQ(error_of([&] { reports::last_sales_until(db(), bad); }), "Date de fin invalide") << bad;
}

// The kept times answer what a walk over every sale answers, for ends of a
// period now, in the middle of a month in which an article sold again later,
// at a month's end and before the first sale: on a shop whose articles sold
// at the till and on a phone, came back, never sold, and whose sales were
// rewritten and deleted; and again once an opening has derived the months
// those two writes left stale.
TEST_P(LastSales, KeptTimesAnswerAsTheWalkOverEverySale) {
  add_product("p-milk", 5, 1, 2, "stock", "Lait");
  add_product("p-tea", 3, 1, 2, "stock", "Thé vert");
  add_product("p-never", 2, 1, 2, "stock", "Jamais vendu");
  auto made = [](const std::string& id, const std::string& ts, std::vector<std::pair<std::string, double>> lines) {
    sales::Sale s;
    s.id = id;
    s.timestamp = ts;
    s.businessDate = ts.substr(0, 10);
    s.paymentMethod = "cash";
    s.cashierId = "u1";
    s.cashierName = "Ana";
    for (auto& [name, q] : lines) {
      sales::SaleItem it;
      it.id = "p-" + name;
      it.name = name;
      it.quantity = q;
      it.price = 2;
      s.items.push_back(it);
    }
    s.subtotal = s.total = 2;
    return s;
  };
  in_tx([&](db::Connection& c) {
    sales::sale_upsert(c, made("t1", "2024-01-10T09:00:00.000Z", {{"Lait", 1}, {"Sel", 2}}));
    sales::sale_upsert(c, made("t2", "2024-03-05T09:00:00.000Z", {{"Lait", 2}}));
    sales::sale_upsert(c, made("t3", "2024-03-20T18:00:00.000Z", {{"Lait", 1}, {"Thé vert", 1}}));
    sales::sale_upsert(c, made("ret", "2024-03-25T10:00:00.000Z", {{"Sel", -2}}));  // a return sells nothing
    sales::sale_insert_posted(c, made("phone", "2024-03-28T11:00:00.000Z", {{"thé vert", 1}}), false);
    sales::sale_upsert(c, made("t4", "2024-04-02T08:00:00.000Z", {{"Sel", 1}, {"Café", 1}}));
    sales::sale_upsert(c, made("gone", "2024-04-03T08:00:00.000Z", {{"Café", 1}}));
    sale(c, "raw", "2024-02-14T12:00:00.000Z", "[" + line("Miel", 1) + "]");  // written by an import
  });
  // Rewritten so that it no longer sells tea and is a day later; deleted.
  in_tx([&](db::Connection& c) {
    sales::sale_upsert(c, made("t3", "2024-03-21T18:00:00.000Z", {{"Lait", 1}}));
    c.execute(c.render("DELETE FROM sales WHERE id = {p1}"), {std::string("gone")});
  });
  const auto walk = [&](const std::string& until) {
    std::map<std::string, std::string> out;
    db::read_only(db(), [&](db::Connection& c) {
      sales::each_sale_row(c, [&](sales::Sale&& s) {
        if (s.timestamp > until) return;
        for (const auto& it : s.items) {
          if (!(it.quantity > 0)) continue;
          auto& at = out[it.name];
          if (at < s.timestamp) at = s.timestamp;
        }
      });
    });
    return out;
  };
  const char* ends[] = {"2026-12-31T22:59:59.999Z", "2024-03-20T23:59:59.999Z", "2024-03-31T21:59:59.999Z",
                        "2024-04-02T23:59:59.999Z", "2024-01-09T23:59:59.999Z", "2024-03-21T17:59:59.999Z"};
  const auto check = [&](const char* when) {
    for (const char* until : ends) EXPECT_EQ(read(until), walk(until)) << when << " until " << until;
  };
  check("stale months read from their sales");
  // The rewritten sale sells tea no more, the deleted one's coffee counts no more.
  const auto now = read("2026-12-31T22:59:59.999Z");
  EXPECT_FALSE(now.contains("Thé vert"));
  EXPECT_EQ(now.at("thé vert"), "2024-03-28T11:00:00.000Z");
  EXPECT_EQ(now.at("Café"), "2024-04-02T08:00:00.000Z");
  EXPECT_EQ(now.at("Lait"), "2024-03-21T18:00:00.000Z");
  EXPECT_EQ(count("SELECT COUNT(*) FROM item_last_sales_stale"), 2);  // March and April
  in_tx([&](db::Connection& c) { reports::install_item_last_sales(c); });
  EXPECT_EQ(count("SELECT COUNT(*) FROM item_last_sales_stale"), 0);
  check("after an opening");
  // A database upgraded from before the table, or a copy that left its rows
  // behind: the opening derives it from the sales.
  in_tx([&](db::Connection& c) { c.execute("DELETE FROM item_last_sales"); });
  in_tx([&](db::Connection& c) { reports::install_item_last_sales(c); });
  check("derived again");
}

// A history whose sales sold no line (imported without them) leaves the
// table rightly empty, and the openings do not read it again for nothing;
// once a sale sells, a copy that leaves the rows behind is derived again.
TEST_P(LastSales, SalesThatSoldNothingAreNotReadAgainButACopyWithoutRowsStillIs) {
  in_tx([&](db::Connection& c) {
    sale(c, "old-1", "2023-01-05T10:00:00.000Z", "[]");
    sale(c, "old-2", "2023-02-05T10:00:00.000Z", "[" + line("Sel", 0) + "]");
  });
  in_tx([&](db::Connection& c) { c.execute("DELETE FROM schema_migrations WHERE id = 'item-last-sales-v1'"); });
  for (int opening = 0; opening < 2; ++opening)
    in_tx([&](db::Connection& c) { reports::install_item_last_sales(c); });
  EXPECT_EQ(count("SELECT COUNT(*) FROM item_last_sales"), 0);
  EXPECT_TRUE(read("2026-12-31T22:59:59.999Z").empty());

  in_tx([&](db::Connection& c) { sale(c, "new", "2024-03-01T10:00:00.000Z", "[" + line("Lait", 1) + "]"); });
  in_tx([&](db::Connection& c) { reports::install_item_last_sales(c); });
  in_tx([&](db::Connection& c) { c.execute("DELETE FROM item_last_sales"); });
  in_tx([&](db::Connection& c) { reports::install_item_last_sales(c); });
  EXPECT_EQ(read("2026-12-31T22:59:59.999Z"),
            (std::map<std::string, std::string>{{"Lait", "2024-03-01T10:00:00.000Z"}}));
}

// A copy whose triggers were set aside while it wrote sales follows them
// afterwards: the new sales raise their months, a rewritten one marks its
// month to be read from the sales.
TEST_P(LastSales, ACopyWrittenWithoutTriggersFollowsItsSales) {
  if (!sqlite()) GTEST_SKIP() << "copies of the shop are SQLite files";
  in_tx([&](db::Connection& c) {
    sale(c, "a", "2024-05-01T10:00:00.000Z", "[" + line("Lait", 1) + "," + line("Sel", 1) + "]");
    for (const char* t : {"item_last_sales_insert", "item_last_sales_update", "item_last_sales_delete"})
      c.batch(std::string("DROP TRIGGER ") + t);
    sale(c, "b", "2024-05-02T10:00:00.000Z", "[" + line("Thé", 1) + "]");
    c.execute("UPDATE sales SET items_json = ?1 WHERE id = 'a'", {"[" + line("Lait", 1) + "]"});
    reports::follow_item_last_sales(c, {"2024-05"}, {"b"});
  });
  EXPECT_EQ(read("2024-12-31T22:59:59.999Z"), (std::map<std::string, std::string>{
                                                 {"Lait", "2024-05-01T10:00:00.000Z"},
                                                 {"Thé", "2024-05-02T10:00:00.000Z"},
                                             }));
}

// A sale written by the program keeps the rows the triggers derive from its
// items text, whoever raises them: names that JSON escapes, one name on
// several lines, lines that sell nothing, and a quantity too small to read
// back as above 0; the same rows a derivation from every sale gives.
TEST_P(LastSales, APostedSaleKeepsWhatItsItemsTextDerives) {
  const auto post = [&](const std::string& id, const std::string& ts,
                        const std::vector<std::pair<std::string, double>>& lines) {
    const sales::Sale s = posted(id, ts, lines);
    in_tx([&](db::Connection& c) { sales::sale_insert_posted(c, s, true); });
  };
  post("a", "2024-05-02T10:00:00.000Z",
       {{"Lait", 1}, {R"(Thé "vert" \ 1/2)", 0.5}, {"Lait", 2}, {"Sel", 0}, {"Riz", -1}, {"\u00e9 — 🍵", 3}});
  post("b", "2024-05-01T10:00:00.000Z", {{"Lait", 1}, {"Riz", 1}});  // earlier: raises nothing of Lait
  post("c", "2024-06-01T10:00:00.000Z", {{"Sel", 5e-324}, {"Lait", 1}});
  post("d", "2024-06-02T10:00:00.000Z", {});
  const auto rows = [&] {
    std::vector<std::string> out;
    db().run([&](db::Connection& c) {
      c.each("SELECT name, month, last_sale_at FROM item_last_sales ORDER BY name, month", {},
             [&](const db::Row& r) { out.push_back(r.text(0) + "|" + r.text(1) + "|" + r.text(2)); });
    });
    return out;
  };
  const std::vector<std::string> posted = rows();
  EXPECT_TRUE(std::find(posted.begin(), posted.end(), "Lait|2024-05|2024-05-02T10:00:00.000Z") != posted.end());
  EXPECT_TRUE(std::find(posted.begin(), posted.end(), "Riz|2024-05|2024-05-01T10:00:00.000Z") != posted.end());
  in_tx([&](db::Connection& c) { c.execute("DELETE FROM item_last_sales"); });
  in_tx([&](db::Connection& c) { reports::install_item_last_sales(c); });
  EXPECT_EQ(posted, rows());
  if (sqlite()) {
    EXPECT_EQ(count("SELECT COUNT(*) FROM item_last_sales_raising"), 0);
  }
}

// A sale refused on writing (its day closed) leaves no row, and nothing that
// would keep a later write of it from raising its lines, even when the caller
// goes on with the transaction.
TEST_P(LastSales, ARefusedSaleLeavesNothingBehind) {
  if (!sqlite()) GTEST_SKIP() << "a refused statement ends the whole transaction on PostgreSQL";
  const sales::Sale s = posted("late", "2024-07-01T10:00:00.000Z", {{"Lait", 1}});
  in_tx([&](db::Connection& c) {
    c.execute(c.render("INSERT INTO business_days (business_date, state, opened_at) VALUES ({p1}, 'closed', {p2})"),
              {std::string("2024-07-01"), std::string("2024-07-01T08:00:00.000Z")});
    EXPECT_FALSE(error_of([&] { sales::sale_insert_posted(c, s, true); }).empty());
  });
  EXPECT_EQ(count("SELECT COUNT(*) FROM item_last_sales"), 0);
  in_tx([&](db::Connection& c) {
    c.execute(c.render("UPDATE business_days SET state = 'open' WHERE business_date = {p1}"), {std::string("2024-07-01")});
    sales::sale_insert_posted(c, s, true);
  });
  EXPECT_EQ(count("SELECT COUNT(*) FROM item_last_sales WHERE name = 'Lait' AND month = '2024-07'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM item_last_sales_raising"), 0);
}

KR_BOTH_DIALECTS(LastSales);

}  // namespace
}  // namespace kr::test
