// Exchange replacements and the sold-item view of stored lines.
#include <gtest/gtest.h>

#include "db/sales/exchange_json.h"
#include "tests/db/sales/record_outcome.h"

namespace kr::sales {
namespace {

using test::value_outcome;

// A replacement reads either as an object by key or as an array by position, product first and
// quantity second, with exactly two elements. Both forms are written back as the object: `name`
// and `price` are dropped, and a quantity of 2 comes out as 2.0.
TEST(ExchangeJson, ReplacementsInBothForms) {
  struct Case {
    const char* input;
    std::string outcome;
  } cases[] = {
      {R"([{"productId":"p","quantity":2,"name":"x","price":3}])", R"([{"productId":"p","quantity":2.0}])"},
      {R"([{"productId":"p"}])", "error: missing field `quantity`"},
      {R"([["p",1.5]])", R"([{"productId":"p","quantity":1.5}])"},
      {R"([["p"]])", "error: invalid length 1, expected struct ExchangeReplacementDraft with 2 elements"},
      {R"([["p",1,2]])", "error: invalid length 3, expected fewer elements in array"},
      {R"([{"product_id":"p","quantity":1}])", "error: missing field `productId`"},
      {R"([{"productId":"p","quantity":null}])", "error: invalid type: null, expected f64"},
      {R"([5])", "error: invalid type: integer `5`, expected struct ExchangeReplacementDraft"},
      {R"({"productId":"p","quantity":1})", "error: invalid type: map, expected a sequence"},
      {"[]", "[]"},
  };
  // Inputs must be well-formed JSON: value_outcome parses them outside its try, so only the
  // reader's own errors become an outcome.
  for (const auto& c : cases)
    EXPECT_EQ(value_outcome<std::vector<ExchangeReplacementDraft>>(c.input), c.outcome) << c.input;
}

TEST(ExchangeJson, SoldItemsOfStoredLines) {
  // Both forms may mix in one list; members other than the id and quantity are ignored.
  const auto items = sold_items_of(
      R"([{"stockTracked":true,"id":"p1","name":"Pain","quantity":2.0,"price":30.0,"cost":0.0,"vatRate":0.0,)"
      R"("barcode":null,"promotionSavings":0.0},["p2",0.5]])");
  // Stops here on an empty result, which the next line would dereference.
  ASSERT_TRUE(items);
  EXPECT_EQ(*items, (std::vector<SoldItem>{{"p1", 2.0}, {"p2", 0.5}}));
  // One line without an id, or without a numeric quantity: the sale counts
  // for nothing.
  EXPECT_FALSE(sold_items_of(R"([{"id":"p1","quantity":1},{"quantity":1}])"));
  // A number in quotes is not converted.
  EXPECT_FALSE(sold_items_of(R"([{"id":"p1","quantity":"1"}])"));
  EXPECT_FALSE(sold_items_of(R"([["p1",1,2]])"));
  // A repeated key refuses the list; neither id wins.
  EXPECT_FALSE(sold_items_of(R"([{"id":"p1","id":"p2","quantity":1}])"));
  // No lines is still a result, unlike a refusal.
  EXPECT_TRUE(sold_items_of("[]"));
}

}  // namespace
}  // namespace kr::sales
