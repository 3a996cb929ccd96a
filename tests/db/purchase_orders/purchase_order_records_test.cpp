// The order input's two JSON forms and the reader's refusals.
#include <gtest/gtest.h>

#include "db/purchase_orders/purchase_order_records.h"
#include "tests/db/stock/stock_fixture.h"

namespace kr::test {
namespace {

// Parses the text and passes it to the order input reader, so the texts in both tests must be
// valid JSON for the reader's own refusals to show.
purchase_orders::PurchaseOrderInput read(const char* text) {
  return purchase_orders::read_purchase_order_input(nlohmann::json::parse(text));
}

TEST(PurchaseOrderInputJson, ObjectsAndArraysReadAlike) {
  // An absent id stays unset, an absent note becomes "", and the unknown key "extra" is ignored.
  const auto object = read(R"({"supplierId":"s1","orderDate":"d","expectedDate":null,)"
                           R"("lines":[{"productId":"p1","quantity":3,"unitCost":1.5}],"extra":1})");
  EXPECT_FALSE(object.id);
  EXPECT_EQ(object.note, "");
  EXPECT_FALSE(object.expected_date);
  EXPECT_EQ(object.lines[0].quantity, 3.0);
  // By position: id, supplier, order date, expected date, note, lines. Each line is product,
  // quantity, unit cost.
  const auto array = read(R"([null,"s1","d",null,"",[["p1",3,1.5]]])");
  EXPECT_EQ(array.supplier_id, object.supplier_id);
  EXPECT_EQ(array.lines[0].product_id, "p1");
  EXPECT_EQ(array.lines[0].unit_cost, 1.5);
}

TEST(PurchaseOrderInputJson, Refusals) {
  // A note may be absent but not null, and a quantity sent as text is not converted. Arrays must
  // have the exact length: 5 elements and 7 are both refused, each with its own wording.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {R"({"supplierId":"s1","orderDate":"d","note":null,"lines":[]})", "invalid type: null, expected a string"},
      {R"({"supplierId":"s1","orderDate":"d","lines":[{"productId":"p","quantity":"3","unitCost":1}]})",
       "invalid type: string \"3\", expected f64"},
      {R"({"supplierId":"s1","lines":[]})", "missing field `orderDate`"},
      {R"([null,"s1","d",null,""])", "invalid length 5, expected struct PurchaseOrderInput with 6 elements"},
      {R"([null,"s1","d",null,"",[],1])", "invalid length 7, expected fewer elements in array"},
      {R"({"supplierId":"s1","orderDate":"d","lines":[["p",1]]})",
       "invalid length 2, expected struct PurchaseOrderLineInput with 3 elements"},
      {R"("order")", "invalid type: string \"order\", expected struct PurchaseOrderInput"},
  };
  // The input is printed on a mismatch, since the cases have no names.
  for (const auto& [text, message] : cases) EXPECT_EQ(error_text([&] { read(text); }), message) << text;
}

}  // namespace
}  // namespace kr::test
