// When each article last sold, read back from the end of a period only as
// far as the articles in stock need, on both databases.
#include <gtest/gtest.h>

#include <map>

#include "db/reports/last_sales.h"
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

// Every article in stock sold in the last page of sales: the older pages,
// and the name only they hold, are never read.
TEST_P(LastSales, StopsOnceEveryArticleInStockIsMet) {
  add_product("p-milk", 5, 1, 2, "stock", "Lait écrémé");
  add_product("p-tea", 3, 1, 2, "stock", "THÉ VERT");
  add_product("p-gone", 0, 1, 2, "stock", "Épuisé");  // out of stock: not waited for
  in_tx([&](db::Connection& c) {
    sale(c, "old", "2020-01-01T10:00:00.000Z", "[" + line("Ancien", 1) + "]");
    for (int i = 0; i < 2100; ++i)
      sale(c, "s" + std::to_string(10000 + i), "2024-06-01T10:00:00.000Z", "[" + line("Bonbon", 1) + "]");
    sale(c, "milk", "2024-07-01T10:00:00.000Z", "[" + line("LAIT ÉCRÉMÉ", 1) + "]");
    sale(c, "tea", "2024-07-02T10:00:00.000Z", "[" + line("thé vert", 1) + "]");
  });
  const auto found = read("2024-12-31T22:59:59.999Z");
  EXPECT_EQ(found.at("LAIT ÉCRÉMÉ"), "2024-07-01T10:00:00.000Z");
  EXPECT_EQ(found.at("thé vert"), "2024-07-02T10:00:00.000Z");
  EXPECT_FALSE(found.contains("Ancien"));
  // With nothing in stock there is nothing to wait for, and nothing is read.
  in_tx([&](db::Connection& c) { c.execute("UPDATE products SET stock = 0"); });
  EXPECT_TRUE(read("2024-12-31T22:59:59.999Z").empty());
}

KR_BOTH_DIALECTS(LastSales);

}  // namespace
}  // namespace kr::test
