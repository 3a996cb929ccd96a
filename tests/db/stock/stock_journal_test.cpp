// The stock journal on both dialects: every source as a movement, refunds at
// the time of their latest return, opening rows that make a product's
// movements add up to its stock, and the newest-first order.
#include <gtest/gtest.h>

#include "db/stock/stock_adjust.h"
#include "db/stock/stock_journal.h"
#include "tests/db/stock/stock_fixture.h"

namespace kr::test {
namespace {

// Documents are inserted as raw rows, which move neither the stock nor the layers. A test
// therefore sets the stock by hand, and the opening row has to account for whatever the documents
// do not explain.
class StockJournal : public StockTest {
 protected:
  void exec(const std::string& tmpl, const std::vector<db::Value>& params) {
    db().run([&](db::Connection& c) { c.execute(c.render(tmpl), params); });
  }
  // The items are passed as raw JSON text so that malformed lists can be stored too. The fixed
  // cashier is the user expected on the resulting movements.
  void add_sale(const std::string& id, const std::string& at, const std::string& items,
                std::optional<std::string> refunded = std::nullopt) {
    exec("INSERT INTO sales (id, timestamp, items_json, cashier_id, cashier_name, refunded_items_json) "
         "VALUES ({p1}, {p2}, {p3}, 'c-1', 'Yanis', {p4})",
         {id, at, items, refunded});
  }
  // The source id ties the cash movement to its sale, and its timestamp is what dates the refund.
  // The amount of 5 plays no part in the checks.
  void add_return_cash(const std::string& id, const std::string& sale, const std::string& at) {
    exec("INSERT INTO cash_movements (id, type, amount, timestamp, user_id, user_name, source_id) "
         "VALUES ({p1}, 'return', 5, {p2}, 'c-1', 'Yanis', {p3})",
         {id, at, sale});
  }
  std::vector<std::string> ids(const std::vector<stock::StockMovement>& list) {
    std::vector<std::string> out;
    for (const auto& m : list) out.push_back(m.id);
    return out;
  }
  // Returns a reference into the list, so the list must outlive it; passing a temporary would
  // leave it dangling. A missing id throws, which fails the test with the id in the message.
  const stock::StockMovement& find(const std::vector<stock::StockMovement>& list, const std::string& id) {
    for (const auto& m : list)
      if (m.id == id) return m;
    throw std::runtime_error("no movement " + id);
  }
};

TEST_P(StockJournal, OpeningRowOfAProductWithoutDocuments) {
  add_product("p5", 5);
  add_product("p0", 0);
  auto list = stock::stock_journal_for_product(db(), "p5");
  ASSERT_EQ(list.size(), 1u);
  // The opening row is stamped at the start of 1970, so it sorts behind dated documents. It has no
  // cost value, and the JSON then leaves the key out instead of writing null.
  EXPECT_EQ(stock::stock_movement_json(list[0]).dump(),
            R"({"id":"opening-p5","product_id":"p5","product_name":"Article p5","delta":5.0,"reason":"opening_balance",)"
            R"("note":null,"user_id":"","user_name":"","source_id":null,"source_type":"opening_balance",)"
            R"("created_at":"1970-01-01T00:00:00Z"})");
  // With a stock of 0 and no documents there is no gap to fill, so no opening row appears. An
  // unknown product gives an empty list, not an error.
  EXPECT_TRUE(stock::stock_journal_for_product(db(), "p0").empty());
  EXPECT_TRUE(stock::stock_journal_for_product(db(), "ghost").empty());
}

TEST_P(StockJournal, SalesAndTheirRefunds) {
  add_product("p", 1);
  add_product("q", 0);
  const std::string items =
      R"([{"id":"p","name":"Pain","quantity":2,"price":3},{"id":"q","name":"Quiche","quantity":1,"price":8},)"
      R"({"id":"p","name":"Pain","quantity":1,"price":3}])";
  // The refund names a product and not a line, so both lines of p come back, 2 and 1 units, while
  // q stays sold.
  add_sale("s1", "2024-03-01T09:00:00.000Z", items, R"(["p"])");
  add_return_cash("cm-1", "s1", "2024-03-02T10:00:00.000Z");
  add_return_cash("cm-2", "s1", "2024-03-03T11:00:00.000Z");
  add_sale("s2", "2024-03-04T09:00:00.000Z", R"([{"id":"p","name":"Pain","quantity":1,"price":3}])", R"(["p"])");
  add_sale("bad", "2024-03-05T09:00:00.000Z", R"({"not":"a list"})");
  // Read as sale lines: a line whose cost is not a number makes the whole
  // list unreadable, so the sale moves nothing.
  add_sale("odd", "2024-03-06T09:00:00.000Z", R"([{"id":"p","name":"Pain","quantity":1,"price":3,"cost":"x"}])");

  auto list = stock::stock_journal_for_product(db(), "p");
  // The sale and the refund of s2 share one stamp, and the greater id comes first: "sale-" sorts
  // after "customer-". The refunds of s1 stand ahead of its sale because they are dated two days
  // later.
  EXPECT_EQ(ids(list), (std::vector<std::string>{"sale-s2-0", "customer-return-s2-0", "customer-return-s1-2",
                                                 "customer-return-s1-0", "sale-s1-2", "sale-s1-0", "opening-p"}));
  const auto& back = find(list, "customer-return-s1-0");
  EXPECT_EQ(back.delta, 2);
  EXPECT_EQ(back.created_at, "2024-03-03T11:00:00.000Z");  // the latest return movement
  EXPECT_EQ(back.reason, "customer_return");
  EXPECT_EQ(back.source_type, "sale_refund");
  EXPECT_EQ(back.source_id, "s1");
  EXPECT_EQ(back.user_name, "Yanis");
  const auto& sold = find(list, "sale-s1-0");
  EXPECT_EQ(sold.delta, -2);
  EXPECT_EQ(sold.created_at, "2024-03-01T09:00:00.000Z");
  EXPECT_EQ(sold.product_name, "Pain");
  // Without a return movement the refund takes the sale's time.
  EXPECT_EQ(find(list, "customer-return-s2-0").created_at, "2024-03-04T09:00:00.000Z");
  // Sold 4, back 4: the stock of 1 comes from the opening row.
  EXPECT_EQ(find(list, "opening-p").delta, 1);

  // The whole journal holds the same rows for p, and q's own.
  auto all = stock::stock_journal_all(db());
  std::vector<stock::StockMovement> of_p;
  for (const auto& m : all)
    if (m.product_id == "p") of_p.push_back(m);
  // Whole movements are compared, in order, so the two queries must agree on the fields and on the
  // sorting, not just on the ids.
  EXPECT_EQ(of_p, list);
  EXPECT_EQ(find(all, "sale-s1-1").product_id, "q");
  // One q was sold and its stock is 0, so the opening row must supply 0 - (-1) = 1.
  EXPECT_EQ(find(all, "opening-q").delta, 1);
}

TEST_P(StockJournal, DocumentsAdjustmentsAndAssembly) {
  add_product("p", 0, 2);
  add_product("c", 0, 1);
  // The null user columns and the empty note are deliberate input: they must come out as empty
  // strings and as no note.
  exec("INSERT INTO purchase_receipts (id, created_at, note, user_id, user_name) VALUES ('pr-1', '1714000000', '', NULL, NULL)", {});
  exec("INSERT INTO purchase_items (purchase_id, product_id, name, quantity) VALUES ('pr-1', 'p', 'Pain', 10)", {});
  exec("INSERT INTO purchase_returns (id, created_at, note, user_id, user_name) VALUES ('rt-1', '1714100000', 'abîmé', 'u', 'Ali')", {});
  exec("INSERT INTO purchase_return_items (return_id, product_id, name, quantity) VALUES ('rt-1', 'p', 'Pain', 3)", {});
  // A row with a stocktake id is reported with the source type "stocktake" and that id as its
  // source; the row inserted next has none and stays a plain adjustment.
  exec("INSERT INTO stock_adjustments (id, product_id, product_name, delta, reason, user_id, user_name, created_at, "
       "stocktake_id, cost_value) VALUES ('adj-st', 'p', 'Pain', -1, 'casse', 'u', 'Ali', '2024-05-02T00:00:00.000Z', "
       "'stocktake-1', 2.5)", {});
  exec("INSERT INTO stock_adjustments (id, product_id, product_name, delta, reason, user_id, user_name, created_at) "
       "VALUES ('adj-old', 'p', 'Pain', -2, 'vol', 'u', 'Ali', '2024-05-01T00:00:00.000Z')", {});
  exec("INSERT INTO assembly_recipes (id, output_product_id, name, active_version, created_at, updated_at) "
       "VALUES ('r', 'p', 'Pain', 1, 'x', 'x')", {});
  exec("INSERT INTO assembly_recipe_versions (recipe_id, version, output_quantity, created_at) VALUES ('r', 1, 1, 'x')", {});
  // For a document of kind "break" the output quantity is stored as a positive 3 but leaves stock,
  // hence a movement of -3. The component line below carries its own signed change of +6.
  exec("INSERT INTO assembly_documents (id, document_number, kind, recipe_id, recipe_version, output_product_id, "
       "output_product_name, output_quantity, total_cost, created_at, user_id, user_name) "
       "VALUES ('doc-1', 'DEM-2024-000001', 'break', 'r', 1, 'p', 'Pain', 3, 6, '2024-06-01T00:00:00.000Z', 'u', 'Ali')", {});
  exec("INSERT INTO assembly_document_lines (document_id, line_no, product_id, product_name, quantity, unit_cost, "
       "stock_delta) VALUES ('doc-1', 1, 'c', 'Farine', 6, 1, 6)", {});

  auto list = stock::stock_journal_all(db());
  // The number in the id is that of the item row, 1 for the first purchase line of a fresh
  // database, and not the receipt's id.
  const auto& bought = find(list, "purchase-line-1");
  EXPECT_EQ(bought.delta, 10);
  EXPECT_EQ(bought.reason, "purchase");
  EXPECT_EQ(bought.source_id, "pr-1");
  EXPECT_FALSE(bought.note);  // an empty note is no note
  EXPECT_EQ(bought.user_id, "");
  const auto& returned = find(list, "supplier-return-line-1");
  EXPECT_EQ(returned.delta, -3);
  EXPECT_EQ(returned.reason, "supplier_return");
  EXPECT_EQ(returned.source_type, "purchase_return");
  EXPECT_EQ(returned.note, "abîmé");
  const auto& counted = find(list, "adj-st");
  EXPECT_EQ(counted.source_type, "stocktake");
  EXPECT_EQ(counted.source_id, "stocktake-1");
  // The stored value wins over a computed one: 1 unit at the product's cost of 2 would give 2.
  EXPECT_EQ(counted.cost_value, 2.5);
  const auto& old = find(list, "adj-old");
  EXPECT_EQ(old.source_type, "adjustment");
  EXPECT_EQ(old.cost_value, 4);  // no stored value: |delta| × the product's cost
  const auto& out = find(list, "assembly-output-doc-1");
  EXPECT_EQ(out.delta, -3);
  EXPECT_EQ(out.reason, "assembly_break");
  EXPECT_EQ(out.note, "DEM-2024-000001");
  // The document has a total cost of 6, yet its movement reports no cost value.
  EXPECT_FALSE(out.cost_value);
  const auto& comp = find(list, "assembly-line-doc-1-1");
  EXPECT_EQ(comp.delta, 6);
  EXPECT_EQ(comp.reason, "assembly_break_component");
  EXPECT_EQ(comp.product_id, "c");
  // p: +10 −3 −1 −2 −3 = 1 against a stock of 0; c: +6 against 0.
  EXPECT_EQ(find(list, "opening-p").delta, -1);
  EXPECT_EQ(find(list, "opening-c").delta, -6);
  // Newest first by the stamp compared as text, then by id.
  EXPECT_EQ(ids(list)[0], "assembly-output-doc-1");
  // Both assembly rows have the same stamp; "assembly-output" is greater than "assembly-line" and
  // so comes first.
  EXPECT_EQ(ids(list)[1], "assembly-line-doc-1-1");
  EXPECT_EQ(ids(stock::stock_journal_for_product(db(), "c")),
            (std::vector<std::string>{"assembly-line-doc-1-1", "opening-c"}));
}

// The adjustments go through the real function, which moves the stock along with writing the row:
// 4 - 1.5 = 2.5 is the stock, so two rows suffice and no opening row is added.
TEST_P(StockJournal, AdjustmentsAddUpWithoutOpening) {
  add_product("p", 0, 3);
  stock::adjust_stock(db(), "p", 4, "arrivage", std::nullopt, "u", "Ali");
  stock::adjust_stock(db(), "p", -1.5, "casse", std::nullopt, "u", "Ali");
  auto list = stock::stock_journal_for_product(db(), "p");
  ASSERT_EQ(list.size(), 2u);
  // Summed rather than checked one by one, because the two stamps may be equal and the order would
  // then hang on the ids.
  EXPECT_EQ(list[0].delta + list[1].delta, stock("p"));
  // Equal stamps order by id, greater first.
  exec("INSERT INTO stock_adjustments (id, product_id, delta, reason, created_at) VALUES ('adj-b', 'p', 1, 'x', '2030-01-01T00:00:00.000Z')", {});
  // This row and the previous one cancel out, +1 and -1, so the movements still add up to the
  // unchanged stock.
  exec("INSERT INTO stock_adjustments (id, product_id, delta, reason, created_at) VALUES ('adj-a', 'p', -1, 'x', '2030-01-01T00:00:00.000Z')", {});
  list = stock::stock_journal_for_product(db(), "p");
  EXPECT_EQ(list[0].id, "adj-b");
  EXPECT_EQ(list[1].id, "adj-a");
}

KR_BOTH_DIALECTS(StockJournal);

}  // namespace
}  // namespace kr::test
