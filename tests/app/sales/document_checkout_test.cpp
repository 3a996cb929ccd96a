// A quote or a customer order settled at the till, through the dispatcher on
// both databases: the checkout that names it marks it converted or
// fulfilled by the sale in the sale's own transaction, the same checkout
// sent again answers the same sale, and a document that is gone or already
// settled refuses the checkout with nothing written.
#include <gtest/gtest.h>

#include <tuple>

#include "tests/app/tills/tills_fixture.h"
#include "tests/support/dialects.h"

namespace kr::test {
namespace {

using nlohmann::json;

constexpr const char* kDay = "2024-05-01";

class DocumentCheckout : public TillsFixture, public ::testing::WithParamInterface<db::Dialect> {
 protected:
  void SetUp() override {
    if (GetParam() == db::Dialect::Postgres) KR_REQUIRE_PG();
    set_up(GetParam());
    clock_on(kDay);
    token_ = manager();
    exec("INSERT INTO products (id, name, stock, cost, price, product_type) VALUES "
         "('A', 'Article A', 10, 40, 100, 'stock')");
    exec("INSERT INTO contacts (id, type, name, balance) VALUES ('c1', 'client', 'Lina', 0)");
    // Each saved as a draft, then taken where the screens take it.
    for (const auto& [id, kind, status] : {std::tuple{"q1", "proforma", "sent"}, std::tuple{"o1", "order", "confirmed"},
                                           std::tuple{"q-void", "proforma", "cancelled"}}) {
      ok("sales_document_save", {{"document",
                                  {{"id", id}, {"kind", kind}, {"status", "draft"}, {"customerId", "c1"},
                                   {"customerName", "Lina"},
                                   {"items", json::array({{{"id", "A"}, {"name", "Article A"}, {"quantity", 1},
                                                           {"price", 100}}})},
                                   {"subtotal", 100}, {"discount", 0}, {"discountType", "percent"}, {"total", 100}}},
                                 {"authToken", token_}});
      ok("sales_document_update_status", {{"id", id}, {"status", status}, {"authToken", token_}});
    }
    ok("shift_ensure_active", {{"registerId", "x"}, {"userId", "manager-1"}, {"userName", "Admin"},
                               {"openingFloat", 0}, {"businessDate", kDay}, {"authToken", token_}});
    session_ = ok("session_start", {{"registerId", "x"}, {"businessDate", kDay}, {"authToken", token_}})["id"];
  }
  // A cash sale of A at 100 that settles `document`.
  json checkout(const std::string& id, const std::string& document) {
    const json items = json::array({{{"id", "A"}, {"name", "Article A"}, {"quantity", 1}, {"price", 100}}});
    const json sale = {{"id", id},           {"items", items},         {"subtotal", 100},
                       {"discount", 0},      {"total", 100},           {"paymentMethod", "cash"},
                       {"clientNumber", 1},  {"cashierName", "Admin"}, {"cashierId", "manager-1"},
                       {"businessDate", kDay}, {"sessionId", session_}};
    const json till = {{"registerId", "r"}, {"activeClient", 1}, {"discount", 0},
                       {"clientCarts", json::object()}, {"updatedAt", "t"}};
    return {{"payload", {{"sale", sale}, {"session", till}, {"sourceDocumentId", document}, {"authToken", token_}}}};
  }
  std::string documents() {
    return rows("SELECT id, status, converted_sale_id FROM sales_documents ORDER BY id");
  }
  // What a checkout writes.
  std::string till_state() {
    return documents() + rows("SELECT id, CAST(total AS TEXT) FROM sales ORDER BY id") +
           rows("SELECT id, CAST(amount AS TEXT) FROM cash_movements ORDER BY id") +
           rows("SELECT id, CAST(stock AS TEXT) FROM products ORDER BY id") +
           rows("SELECT id, CAST(expected_cash AS TEXT), CAST(sales_total AS TEXT) FROM work_sessions ORDER BY id");
  }
  std::string token_, session_;
};

TEST_P(DocumentCheckout, TheSaleSettlesItsQuoteOrOrderOnce) {
  struct Case {
    const char* document;
    const char* settled;
  };
  for (const Case& c : {Case{"q1", "converted"}, Case{"o1", "fulfilled"}}) {
    SCOPED_TRACE(c.document);
    const std::string sale_id = std::string("att-") + c.document;
    const json sale = ok("sales_finalize_register_checkout", checkout(sale_id, c.document));
    EXPECT_EQ(sale["id"], sale_id);
    EXPECT_EQ(rows("SELECT status, converted_sale_id FROM sales_documents WHERE id = '" + std::string(c.document) + "'"),
              std::string(c.settled) + "|" + sale_id + "|\n");
    // Sent again after a lost reply: the same sale, the document as it is.
    const std::string after = till_state();
    EXPECT_EQ(ok("sales_finalize_register_checkout", checkout(sale_id, c.document)), sale);
    EXPECT_EQ(till_state(), after);
  }
}

TEST_P(DocumentCheckout, ADocumentGoneOrSettledRefusesTheSale) {
  ok("sales_finalize_register_checkout", checkout("att-first", "q1"));
  struct Case {
    const char* what;
    const char* document;
    const char* refusal;
  };
  const Case cases[] = {
      {"a quote another sale settled", "q1", "kr:document.closed"},
      {"a cancelled quote", "q-void", "kr:document.closed"},
      {"a document that does not exist", "q-none", "kr:document.gone"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string before = till_state();
    const auto r = call("sales_finalize_register_checkout", checkout("att-second", c.document));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.body, c.refusal);
    EXPECT_EQ(till_state(), before);
  }
  // The till sells on, the order still open for its own sale.
  EXPECT_EQ(ok("sales_finalize_register_checkout", checkout("att-second", "o1"))["id"], "att-second");
}

KR_BOTH_DIALECTS(DocumentCheckout);

}  // namespace
}  // namespace kr::test
