// The JSON forms of the invoice terms and of the received lines, as the
// commands read them and the store keeps them.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "db/purchases/purchase_records.h"
#include "tests/db/stock/stock_fixture.h"

namespace kr::purchases {
namespace {

using nlohmann::json;

// The comparison with this is on the raw text, so key order and number form count too: amounts are
// written with a fraction (0.0), an absent invoice total as null, and absent strings as "" rather
// than null.
constexpr const char* kDefaultTerms =
    R"({"invoice_number":"","due_date":"","tax_rate":0.0,"additional_costs":0.0,"landed_charges":[],)"
    R"("line_weights":[],"allocated_landed_costs":[],"invoice_total":null,"payment_method":"","register_id":"",)"
    R"("business_date":"","request_id":"","wholesale_prices":{},"purchase_order_id":""})";

TEST(InvoiceTermsJson, ReadsObjectsAndArraysAndRefusesWrongTypes) {
  EXPECT_EQ(write_invoice_terms(read_invoice_terms(json::object())), kDefaultTerms);
  // An empty array equals an empty object: the terms may be given by position, and every position
  // missing at the end takes its default.
  EXPECT_EQ(write_invoice_terms(read_invoice_terms(json::array())), kDefaultTerms);
  EXPECT_EQ(read_invoice_terms(json::parse(R"({"tax_rate":19})")).tax_rate, 19.0);
  // Position follows the key order of the default text, so the third element, 7, lands in tax_rate
  // and the other eleven fields keep their defaults.
  const auto short_array = read_invoice_terms(json::parse(R"(["F-1","2025-01-31",7])"));
  EXPECT_EQ(short_array.invoice_number, "F-1");
  EXPECT_EQ(short_array.tax_rate, 7);
  // An unknown key is accepted on reading but dropped, so it can't come back when the terms are
  // written again.
  const auto extra = read_invoice_terms(json::parse(R"({"invoice_number":"F","other":{"a":[1]}})"));
  EXPECT_EQ(write_invoice_terms(extra).find("other"), std::string::npos);
  const auto prices = read_invoice_terms(json::parse(R"({"wholesale_prices":{"p1":12.5,"p2":3}})"));
  EXPECT_EQ(prices.wholesale_prices, (AmountByProduct{{"p1", 12.5}, {"p2", 3.0}}));
  // A landed charge can also be read by position, as kind, amount, basis.
  const auto charge = read_invoice_terms(json::parse(R"({"landed_charges":[["freight",2.5,"value"]]})"));
  EXPECT_EQ(charge.landed_charges, (std::vector<LandedCharge>{{"freight", 2.5, "value"}}));

  struct Bad {
    const char* text;
    const char* starts;
  };
  // Unlike the terms themselves, a landed charge has no defaults: a missing key or a two-element
  // array is refused. The terms have 14 fields, so the array of 15 is one too long. Only the start
  // of each message is compared, because the rest may go on with more detail.
  for (const Bad& b : {Bad{R"({"tax_rate":"19"})", "invalid type: string"},
                       Bad{R"({"invoice_number":null})", "invalid type: null"},
                       Bad{R"({"landed_charges":[{"kind":"other","amount":1}]})", "missing field `basis`"},
                       Bad{R"({"landed_charges":[["other",1]]})", "invalid length 2, expected struct LandedCharge with 3 elements"},
                       Bad{R"({"wholesale_prices":{"p1":null}})", "invalid type: null"},
                       Bad{R"({"wholesale_prices":{"p1":"1"}})", "invalid type: string"},
                       Bad{R"(["","",0,0,[],[],[],null,"","","","",{},"",1])", "invalid length 15"},
                       Bad{R"("terms")", "invalid type: string"}}) {
    SCOPED_TRACE(b.text);
    EXPECT_TRUE(test::error_text([&] { read_invoice_terms(json::parse(b.text)); }).starts_with(b.starts))
        << test::error_text([&] { read_invoice_terms(json::parse(b.text)); });
  }
  // This has to go through the text reader: json::parse keeps just one value for a repeated key,
  // so a reader given the parsed object could no longer see the duplicate.
  EXPECT_TRUE(test::error_text([] { read_invoice_terms_text(R"({"due_date":"","due_date":""})"); })
                  .starts_with("duplicate field `due_date`"));
}

TEST(InvoiceTermsJson, WritesWhatItReads) {
  InvoiceTerms t;
  // The quotes inside the number check that the writer escapes strings; the whole numbers below
  // must come back equal after being written as 2.0 and 10.0.
  t.invoice_number = "F-\"7\"";
  t.landed_charges = {{"customs", 1.25, "weight"}};
  t.line_weights = {2, 0.5};
  t.invoice_total = 10;
  t.wholesale_prices = {{"p1", 12.5}};
  EXPECT_EQ(read_invoice_terms_text(write_invoice_terms(t)), t);
}

TEST(PurchaseLinesJson, ReadsCamelCaseLinesByKeyOrPosition) {
  // The three lines cover an object with keys left out, a short array, and an object with a
  // foreign key, an explicit null and a zero.
  const auto lines = read_purchase_lines(json::parse(
      R"([{"productId":"p1","quantity":4},["p2",3],{"productId":"p3","unit_cost":9,"expiryDate":null,"salePrice":0}])"));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], (PurchaseLinePayload{"p1", 4, 0, 0, 0, 0, std::nullopt, std::nullopt}));
  EXPECT_EQ(lines[1].quantity, 3);
  EXPECT_EQ(lines[2].unit_cost, 0);  // snake_case is not a key of this form
  // A sale price of 0 is a value, not an absence: an empty optional would not compare equal to
  // 0.0.
  EXPECT_EQ(lines[2].sale_price, 0.0);
  EXPECT_TRUE(read_purchase_lines(json::array()).empty());
  EXPECT_EQ(test::error_text([] { read_purchase_lines(json::parse(R"([{"quantity":1}])")); }),
            "missing field `productId`");
  // The product is the one required field, so ["p2",3] is accepted above with six positions
  // missing, while an empty array fails at length 0.
  EXPECT_EQ(test::error_text([] { read_purchase_lines(json::parse(R"([[]])")); }),
            "invalid length 0, expected struct PurchaseLinePayload with 8 elements");
  EXPECT_TRUE(test::error_text([] { read_purchase_lines(json::parse(R"({"productId":"p"})")); })
                  .starts_with("invalid type: map"));
}

TEST(PurchaseJson, WritesNullsForWhatIsAbsent) {
  Purchase p;
  p.id = "purch-1";
  // The line total of 3 is set here by hand, and the purchase's own total stays 0.0 in the text
  // below: the writer copies figures and adds nothing up.
  p.items = {{"p1", "Pain", 2, 1.5, 3, 0, 1, 0, std::nullopt, std::nullopt}};
  const std::string text = write_purchase_result_json(p);
  EXPECT_NE(text.find(R"("supplier_id":null,"supplier_name":null,"items":[{"product_id":"p1","name":"Pain",)"
                      R"("quantity":2.0,"unit_cost":1.5,"total":3.0,"cases":0.0,"units_per_case":1.0,)"
                      R"("loose_units":0.0,"expiry_date":null,"sale_price":null}],"total":0.0,"note":null,)"
                      R"("document_date":"")"),
            std::string::npos)
      << text;
  // The first 57 characters end just after the quote that opens the payload, which shows that the
  // payload is written as a JSON string and not as a nested object. The keys here are camelCase,
  // unlike those of the purchase.
  EXPECT_EQ(write_purchase_version({"v1", "purch-1", 2, text, "u1", "t"}).substr(0, 57),
            R"({"id":"v1","purchaseId":"purch-1","version":2,"payload":")");
}

}  // namespace
}  // namespace kr::purchases
