// Cart lines and the register session state in JSON, and the stored carts
// columns that fall back instead of failing.
#include <gtest/gtest.h>

#include "db/sales/cart_json.h"
#include "tests/db/sales/record_outcome.h"

namespace kr::sales {
namespace {

using test::text_outcome;
using test::value_outcome;

// Quantity 1 and price 30 are read as doubles, so they are written as 1.0 and 30.0. The five
// fields from barcode to originalPrice are written even when unset: null, or 0.0 for packSize.
constexpr std::string_view kPlainLine =
    R"({"id":"p1","name":"Pain","quantity":1.0,"price":30.0,"barcode":null,"packVariantIndex":null,)"
    R"("packSize":0.0,"originalName":null,"originalPrice":null})";

// Each outcome is either the line as written back or "error: " and the reader's message, so one
// table covers reading, defaults, field order and refusals.
TEST(CartItemJson, RequiredFourDefaultsAndExtrasWrittenOnlyWhenSet) {
  struct Case {
    std::string input, outcome;
  };
  // A field that is absent and one that is null are not the same here: packSize defaults to 0.0
  // when absent but refuses null, while null serials, bundleComponents and vatRate count as unset
  // and are not written. An empty serials list is set, and is written as []. Keys the struct does
  // not know, such as shelf, are dropped. When several fields are missing, the first in field
  // order is named: with only id and name given, that is quantity, not price. 2147483648 is one
  // above the largest i32.
  const Case cases[] = {
      {R"({"id":"p1","name":"Pain","quantity":1,"price":30})", std::string(kPlainLine)},
      {R"({"id":"p1","name":"Pain","quantity":1})", "error: missing field `price`"},
      {R"({"id":"p1","name":"Pain"})", "error: missing field `quantity`"},
      {R"({"id":"p1","name":"Pain","quantity":1,"price":30,"packSize":null})",
       "error: invalid type: null, expected f64"},
      {R"({"id":"p","name":"P","quantity":1,"price":2,"packVariantIndex":-1,"packSize":1})",
       R"({"id":"p","name":"P","quantity":1.0,"price":2.0,"barcode":null,"packVariantIndex":-1,"packSize":1.0,)"
       R"("originalName":null,"originalPrice":null})"},
      {R"({"id":"p","name":"P","quantity":1,"price":2,"packVariantIndex":1.5})",
       "error: invalid type: floating point `1.5`, expected i32"},
      {R"({"id":"p","name":"P","quantity":1,"price":2,"packVariantIndex":2147483648})",
       "error: invalid value: integer `2147483648`, expected i32"},
      {R"({"id":"p","name":"P","quantity":1,"price":2,"serials":[]})",
       R"({"id":"p","name":"P","quantity":1.0,"price":2.0,"barcode":null,"packVariantIndex":null,"packSize":0.0,)"
       R"("originalName":null,"originalPrice":null,"serials":[]})"},
      {R"({"id":"p","name":"P","quantity":1,"price":2,"serials":null,"bundleComponents":null,"vatRate":null})",
       R"({"id":"p","name":"P","quantity":1.0,"price":2.0,"barcode":null,"packVariantIndex":null,"packSize":0.0,)"
       R"("originalName":null,"originalPrice":null})"},
      {R"({"id":"bundle:1","name":"B","quantity":1,"price":2,"productType":"stock","vatRate":19,)"
       R"("bundleComponents":{"parts":[1,"x"]},"cost":3,"shelf":"A2","priceTier":1})",
       R"({"id":"bundle:1","name":"B","quantity":1.0,"price":2.0,"barcode":null,"packVariantIndex":null,)"
       R"("packSize":0.0,"originalName":null,"originalPrice":null,"productType":"stock",)"
       R"("bundleComponents":{"parts":[1,"x"]},"vatRate":19.0})"},
      // Array form: up to originalPrice is required, packVariantIndex and
      // packSize may be skipped before it.
      {R"(["p1","Pain",1,30,null])", "error: invalid length 7, expected struct CartItem with 13 elements"},
      {R"(["p1","Pain",1,30,null,null,1])", "error: invalid length 7, expected struct CartItem with 13 elements"},
      {R"(["p1","Pain",1,30,null,null,1,null])", "error: invalid length 8, expected struct CartItem with 13 elements"},
      {R"(["p1","Pain",1])", "error: invalid length 3, expected struct CartItem with 13 elements"},
      {R"(["p","P",1,2,null,null,1,null,null])",
       R"({"id":"p","name":"P","quantity":1.0,"price":2.0,"barcode":null,"packVariantIndex":null,"packSize":1.0,)"
       R"("originalName":null,"originalPrice":null})"},
      {R"(["p","P",1,2,null,null,1,null,null,null,null,null,null,null])",
       "error: invalid length 14, expected fewer elements in array"},
      {"null", "error: invalid type: null, expected struct CartItem"},
  };
  for (const auto& c : cases) EXPECT_EQ(value_outcome<CartItem>(c.input), c.outcome) << c.input;
  // This goes through the text reader because a parsed nlohmann::json object holds one value per
  // key, so the repeat would be gone before the check. Column 14 is the closing quote of the
  // second "id".
  EXPECT_EQ(text_outcome<CartItem>(R"({"id":"a","id":"b"})"), "error: duplicate field `id` at line 1 column 14");
}

// Holds the fields a session cannot do without, and leaves out discountType, assignedClients and
// both owner fields so that their defaults show. It must end in its closing brace, which
// session_with cuts off.
constexpr std::string_view kSession =
    R"({"registerId":"reg-1","activeClient":2,"discount":10,"clientCarts":{"1":[{"id":"p","name":"P",)"
    R"("quantity":1,"price":2}],"2":[]},"updatedAt":"2024-05-01T10:00:00.000Z"})";

TEST(RegisterSessionJson, DefaultsForOwnerAndAssignmentAndTheCartsShape) {
  const std::string line =
      R"({"id":"p","name":"P","quantity":1.0,"price":2.0,"barcode":null,"packVariantIndex":null,"packSize":0.0,)"
      R"("originalName":null,"originalPrice":null})";
  // The expected text for kSession: an absent discountType or assignedClients is written as null,
  // an absent owner as an empty string. The empty cart "2" is kept.
  const std::string written = R"({"registerId":"reg-1","activeClient":2,"discount":10.0,"discountType":null,)"
                              R"("clientCarts":{"1":[)" + line +
                              R"(],"2":[]},"updatedAt":"2024-05-01T10:00:00.000Z","assignedClients":null,)"
                              R"("ownerUserId":"","ownerUserName":""})";
  // Reopens the object and adds the extra members at its end. A key kSession already has then
  // stands twice in the text, and the JSON parser keeps the later value; that is how the cases
  // below replace clientCarts or activeClient.
  auto session_with = [](std::string_view extra) {
    std::string s(kSession);
    s.pop_back();
    return s.append(",").append(extra).append("}");
  };
  // Works on a copy, so written stays whole for the next case. The from text must occur in it:
  // otherwise find gives npos and replace throws std::out_of_range.
  auto written_with = [&](std::string_view from, std::string_view to) {
    std::string s = written;
    return s.replace(s.find(from), from.size(), to);
  };
  struct Case {
    std::string input, outcome;
  };
  // assignedClients is carried as whatever JSON it holds, object or array, with inner nulls kept,
  // while clientCarts is checked down to each line. In the array form, the length reported is the
  // position of the first element that is missing and has no default: three elements give 4,
  // because discountType is filled in and clientCarts is then missing, and four elements give 4 as
  // well. Defaults stand in for absent elements only, so a null ownerUserId is refused there too.
  const Case cases[] = {
      {std::string(kSession), written},
      {session_with(R"("ownerUserId":null)"), "error: invalid type: null, expected a string"},
      {session_with(R"("discountType":null)"), written},
      {session_with(R"("assignedClients":{"1":{"id":"c1"},"2":null},"ownerUserId":"u","ownerUserName":"N")"),
       written_with(R"("assignedClients":null,"ownerUserId":"","ownerUserName":"")",
                    R"("assignedClients":{"1":{"id":"c1"},"2":null},"ownerUserId":"u","ownerUserName":"N")")},
      {session_with(R"("assignedClients":[1,"x"])"),
       written_with(R"("assignedClients":null)", R"("assignedClients":[1,"x"])")},
      {session_with(R"("clientCarts":{})"),
       written_with(R"("clientCarts":{"1":[)" + line + R"(],"2":[]})", R"("clientCarts":{})")},
      {session_with(R"("clientCarts":null)"), "error: invalid type: null, expected a map"},
      {session_with(R"("clientCarts":{"1":null})"), "error: invalid type: null, expected a sequence"},
      {session_with(R"("clientCarts":{"1":[null]})"), "error: invalid type: null, expected struct CartItem"},
      {session_with(R"("clientCarts":{"1":[{"id":"p"}]})"), "error: missing field `name`"},
      {session_with(R"("activeClient":2.0)"), "error: invalid type: floating point `2.0`, expected i32"},
      {session_with(R"("activeClient":2147483648)"), "error: invalid value: integer `2147483648`, expected i32"},
      {R"({"registerId":"r"})", "error: missing field `activeClient`"},
      {R"({"registerId":"r","activeClient":1,"discount":0,"updatedAt":"t"})", "error: missing field `clientCarts`"},
      {"null", "error: invalid type: null, expected struct RegisterSessionState"},
      {R"(["reg-1",2,10,null,{},"t"])",
       R"({"registerId":"reg-1","activeClient":2,"discount":10.0,"discountType":null,"clientCarts":{},)"
       R"("updatedAt":"t","assignedClients":null,"ownerUserId":"","ownerUserName":""})"},
      {R"(["reg-1",2])", "error: invalid length 2, expected struct RegisterSessionState with 11 elements"},
      {R"(["reg-1",2,10])", "error: invalid length 4, expected struct RegisterSessionState with 11 elements"},
      {R"(["reg-1",2,10,null])", "error: invalid length 4, expected struct RegisterSessionState with 11 elements"},
      {R"(["reg-1",2,10,null,{}])", "error: invalid length 5, expected struct RegisterSessionState with 11 elements"},
      {R"(["reg-1",2,10,null,{},"t",null,"u","n",null,null,1])", "error: invalid length 12, expected fewer elements in array"},
      {R"(["reg-1",2,10,null,{},"t",null,null])", "error: invalid type: null, expected a string"},
  };
  for (const auto& c : cases) EXPECT_EQ(value_outcome<RegisterSessionState>(c.input), c.outcome) << c.input;
}

TEST(RegisterSessionJson, WrittenStateReadsBackTheSame) {
  auto state = read_register_session_value(nlohmann::json::parse(kSession));
  // The null under "1" has to survive the trip as a value of its own; dropping it on writing or
  // reading would break the comparison below.
  state.assignedClients = nlohmann::json::parse(R"({"1":null})");
  state.discountType = "percent";
  std::string out;
  write_register_session(out, state);
  // Compares whole states, so a field that is written but not read back, or the reverse, shows up
  // here once it holds something other than its default.
  EXPECT_EQ(read_register_session_text(out), state);
  EXPECT_TRUE(holds_sale_in_progress(state));
  // Empties the cart but keeps its key. The state still has two cart entries, a discount of 10 and
  // an assigned client entry, and none of these makes a sale in progress: a cart line is needed.
  state.clientCarts["1"].clear();
  EXPECT_FALSE(holds_sale_in_progress(state));
}

TEST(RegisterSessionJson, StoredColumnsFallBackInsteadOfFailing) {
  // Text that does not parse gives no carts instead of an exception, so a damaged column still
  // lets the session be read.
  EXPECT_TRUE(client_carts_from_column("not json").empty());
  // One line without its id empties every cart.
  EXPECT_TRUE(client_carts_from_column(R"({"1":[{"id":"p","name":"P","quantity":1,"price":2}],"2":[{"name":"x"}]})")
                  .empty());
  const auto carts = client_carts_from_column(R"({"1":[{"id":"p","name":"P","quantity":1,"price":2}],"2":[]})");
  // The size is asserted, not just expected, before the lookups that follow. It is 2 because a
  // cart without lines still counts as a cart.
  ASSERT_EQ(carts.size(), 2u);
  EXPECT_EQ(carts.at("1").at(0).id, "p");
  // The first 13 characters run up to the opening quote of the id's value, which is enough to show
  // that cart "1" comes first and that id leads its line.
  EXPECT_EQ(client_carts_json(carts).substr(0, 13), R"({"1":[{"id":")");
  // The fallback is an empty object, not null, so a caller can look up a client in it either way.
  EXPECT_EQ(assigned_clients_from_column("{oops"), nlohmann::json::object());
  EXPECT_EQ(assigned_clients_from_column(R"({"1":{"id":"c"}})"), nlohmann::json::parse(R"({"1":{"id":"c"}})"));
  // The keys come out as a, b although b was given first: nlohmann::json keeps object keys sorted,
  // so the stored text does not depend on insertion order.
  EXPECT_EQ(assigned_clients_json(nlohmann::json::parse(R"({"b":1.5,"a":[true]})")), R"({"a":[true],"b":1.5})");
}

}  // namespace
}  // namespace kr::sales
