// Sales and their lines in JSON: both reading forms, aliases, defaults, the
// order in which failures are named, and the writer's exact bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "db/sales/sale_json.h"
#include "tests/db/sales/record_outcome.h"

namespace kr::sales {
namespace {

using test::text_outcome;
using test::value_outcome;

// The ten required keys; everything else left to its default.
constexpr std::string_view kMinimal =
    R"({"id":"s1","timestamp":"t","items":[],"subtotal":0,"discount":0,"total":0,"paymentMethod":"cash",)"
    R"("clientNumber":1,"cashierName":"A","cashierId":"u1"})";

// What the writer gives for kMinimal, keys in its fixed order: an absent optional comes out as
// null, an absent stampDuty as 0.0, and the amounts read from integers gain ".0" while
// clientNumber stays a plain integer.
constexpr std::string_view kMinimalWritten =
    R"({"id":"s1","timestamp":"t","registerId":null,"businessDate":null,"sessionId":null,"shiftId":null,)"
    R"("items":[],"subtotal":0.0,"discount":0.0,"discountType":null,"total":0.0,"stampDuty":0.0,)"
    R"("paymentMethod":"cash","clientNumber":1,"cashierName":"A","cashierId":"u1","clientId":null,)"
    R"("refundedItems":null,"fullyRefunded":null})";

// kMinimal with more members; a parsed value keeps the last of a repeated
// key, so these also replace the minimal ones.
std::string with(std::string_view extra) {
  std::string s(kMinimal);
  // Drops the closing brace so that the extra members can follow a comma; extra must hold at least
  // one member, or the text would end in ",}" and not parse.
  s.pop_back();
  return s.append(",").append(extra).append("}");
}

// kMinimalWritten with one piece replaced.
std::string written(std::string_view from, std::string_view to) {
  std::string s(kMinimalWritten);
  const auto at = s.find(from);
  // A piece that does not occur gives a text no outcome can equal, so the case fails and shows
  // which piece was missing, where replace at npos would throw.
  if (at == std::string::npos) return "no " + std::string(from);
  return s.replace(at, from.size(), to);
}

// kMinimal without one key.
std::string without(std::string_view key) {
  std::string s(kMinimal);
  // The quotes are part of the search: "total" with them does not match inside "subtotal". The key
  // must be one of kMinimal's.
  const auto at = s.find("\"" + std::string(key) + "\"");
  // The value ends at the next comma or brace, which holds because no value in kMinimal contains
  // either.
  const auto end = s.find_first_of(",}", s.find(':', at));
  // A key in the middle goes together with the comma after it. The last one, cashierId, has none,
  // so the erase below starts one character earlier, at the comma before it, and leaves the brace.
  if (s[end] == ',') return s.erase(at, end + 1 - at);
  return s.erase(at - 1, end - at + 1);
}

// Each outcome is either the sale written back or the text of the failure. Since a parsed value
// has already merged repeated keys, a duplicate can only show here as the two spellings of one
// field, and it is refused even when the first of them is null.
TEST(SaleJson, ObjectFormFromAParsedValue) {
  struct Case {
    std::string input, outcome;
  };
  // Amounts accept integers, but clientNumber accepts no floating point, not even the whole 2.0,
  // and 3000000000 fails for being above the i32 maximum of 2147483647. Null stands for an absent
  // value only in the optional fields: stampDuty may be left out, yet an explicit null is refused.
  const Case cases[] = {
      {std::string(kMinimal), std::string(kMinimalWritten)},
      {with(R"("register_id":"r1","business_date":"2024-05-01","session_id":"se","shift_id":"sh")"),
       written(R"("registerId":null,"businessDate":null,"sessionId":null,"shiftId":null)",
               R"("registerId":"r1","businessDate":"2024-05-01","sessionId":"se","shiftId":"sh")")},
      {with(R"("registerId":"r","register_id":"r")"), "error: duplicate field `registerId`"},
      {with(R"("registerId":null,"register_id":"r")"), "error: duplicate field `registerId`"},
      // Unknown keys, snake_case spellings of other fields included.
      {with(R"("note":"x","extra":null,"nested":{"a":[1]},"list":[true],"client_id":5,"stamp_duty":"x")"),
       std::string(kMinimalWritten)},
      {with(R"("cashier_id":"u1")"), std::string(kMinimalWritten)},
      {without("cashierId").insert(1, R"("cashier_id":"u1",)"), "error: missing field `cashierId`"},
      {with(R"("subtotal":12)"), written(R"("subtotal":0.0)", R"("subtotal":12.0)")},
      {with(R"("stampDuty":null)"), "error: invalid type: null, expected f64"},
      {with(R"("stampDuty":2.5)"), written(R"("stampDuty":0.0)", R"("stampDuty":2.5)")},
      {with(R"("clientNumber":2.0)"), "error: invalid type: floating point `2.0`, expected i32"},
      {with(R"("clientNumber":3000000000)"), "error: invalid value: integer `3000000000`, expected i32"},
      {with(R"("clientNumber":-1)"), written(R"("clientNumber":1)", R"("clientNumber":-1)")},
      {with(R"("items":null)"), "error: invalid type: null, expected a sequence"},
      {with(R"("items":[{"id":"p","name":"P","quantity":1,"price":2},5])"),
       "error: invalid type: integer `5`, expected struct SaleItem"},
      {with(R"("refundedItems":[])"), written(R"("refundedItems":null)", R"("refundedItems":[])")},
      {with(R"("refundedItems":["a",1])"), "error: invalid type: integer `1`, expected a string"},
      {with(R"("fullyRefunded":1)"), "error: invalid type: integer `1`, expected a boolean"},
      // Several wrong values: the key that sorts first is named.
      {with(R"("total":"x","discount":true,"subtotal":null)"),
       "error: invalid type: boolean `true`, expected f64"},
      // Several missing: the first in field order.
      {R"({"cashierId":"u"})", "error: missing field `id`"},
      {R"({"id":"s"})", "error: missing field `timestamp`"},
      {without("total"), "error: missing field `total`"},
      {"5", "error: invalid type: integer `5`, expected struct Sale"},
      {"null", "error: invalid type: null, expected struct Sale"},
      {R"("s")", "error: invalid type: string \"s\", expected struct Sale"},
  };
  for (const auto& c : cases) EXPECT_EQ(value_outcome<Sale>(c.input), c.outcome) << c.input;
}

TEST(SaleJson, ClientAndFlagsAreWrittenWhenSet) {
  // The three members are neighbours in the written text, so one replacement covers them, and they
  // come back in the writer's order, not the input's. A false flag and a list are values of their
  // own, distinct from null.
  EXPECT_EQ(value_outcome<Sale>(with(R"("clientId":"c","fullyRefunded":false,"refundedItems":["p"])")),
            written(R"("clientId":null,"refundedItems":null,"fullyRefunded":null)",
                    R"("clientId":"c","refundedItems":["p"],"fullyRefunded":false)"));
}

// Elements are taken by position, in the order the writer uses for its keys. Only registerId,
// businessDate, sessionId, shiftId and stampDuty may be missing at the end; the optionals that an
// object may leave out, such as clientId, must be present here, if only as null.
TEST(SaleJson, ArrayFormDefaultsOnlyTheContextAndStampDuty) {
  const std::string full =
      R"(["s1","t",null,null,null,null,[],0,0,null,0,0,"cash",1,"A","u1",null,null,null])";
  EXPECT_EQ(value_outcome<Sale>(full), kMinimalWritten);
  struct Case {
    std::string input, outcome;
  };
  // The length in a "too short" failure is the position of the first element that has no default,
  // not the size of the input: with three elements, positions 3 to 5 take their defaults and
  // items, at 6, is missing, hence 6. Eleven elements give 12 in the same way, stampDuty being
  // defaulted and paymentMethod missing. An over-long array reports its real size.
  const Case cases[] = {
      {R"(["s1","t","r"])", "error: invalid length 6, expected struct Sale with 19 elements"},
      {"[]", "error: invalid length 0, expected struct Sale with 19 elements"},
      {R"(["s1","t",null,null,null,null,[],0,0,null,0,0,"cash",1,"A","u1",null,null])",
       "error: invalid length 18, expected struct Sale with 19 elements"},
      {R"(["s1","t",null,null,null,null,[],0,0,null,0])",
       "error: invalid length 12, expected struct Sale with 19 elements"},
      {R"(["s1","t",null,null,null,null,[],0,0,null,0,0,"cash",1,"A","u1",null,null,null,1])",
       "error: invalid length 20, expected fewer elements in array"},
      // A wrong value inside an over-long array is found first.
      {R"(["s1","t",null,null,null,null,[],0,0,null,0,0,"cash",1.5,"A","u1",null,null,null,1])",
       "error: invalid type: floating point `1.5`, expected i32"},
  };
  for (const auto& c : cases) EXPECT_EQ(value_outcome<Sale>(c.input), c.outcome) << c.input;
}

// The position is that of the last character read: in the first failing text, "x" fills columns 10
// to 12, so column 12 is its closing quote.
TEST(SaleJson, FromTextKeysComeInTheTextsOrderAndCarryTheirPosition) {
  EXPECT_EQ(text_outcome<Sale>(kMinimal), kMinimalWritten);
  // The first wrong value in the text is named, not the first sorted.
  EXPECT_EQ(text_outcome<Sale>(R"({"total":"x","discount":true})"),
            "error: invalid type: string \"x\", expected f64 at line 1 column 12");
  // Reading from text sees the same key twice, which a parsed value would have merged; the failure
  // stands at the end of the second key, before its value is read.
  EXPECT_EQ(text_outcome<Sale>(R"({"id":"a","id":"b"})"), "error: duplicate field `id` at line 1 column 14");
  // 1e400 is beyond the largest double, about 1.8e308. The line break restarts the columns, and 16
  // is the number's last digit.
  EXPECT_EQ(text_outcome<Sale>("{\"id\":\"a\",\n\"subtotal\":1e400}"), "error: number out of range at line 2 column 16");
}

// The line that piece of documentation writes back.
TEST(SaleItemJson, LinesReadWithTheirDefaultsAndWriteTheirExtrasOnlyWhenSet) {
  // A line with nothing extra set. serviceCost, serials, warrantyUntil and packCount are left out
  // altogether here, while the other unset optionals are written as null.
  const std::string plain =
      R"({"stockTracked":null,"id":"p1","name":"Pain","quantity":1.0,"price":30.0,"cost":0.0,"vatRate":0.0,)"
      R"("barcode":null,"priceListId":null,"priceListName":null,"promotionCampaignId":null,)"
      R"("promotionCampaignName":null,"promotionRuleId":null,"promotionRuleName":null,"promotionSavings":0.0})";
  // Works on a copy of plain. The piece must occur in it: there is no check as in written(), and
  // replace would throw std::out_of_range.
  auto plain_with = [&](std::string_view from, std::string_view to) {
    std::string s = plain;
    return s.replace(s.find(from), from.size(), to);
  };
  struct Case {
    std::string input, outcome;
  };
  // An empty serials list is dropped like an absent one, but a null list is refused; serviceCost
  // is the reverse, null counting as unset and 0 being written as 0.0. In array form the five
  // elements before id come first, and barcode, at position 11, is the last one required: eleven
  // elements fail, twelve give the plain line.
  const Case cases[] = {
      {R"({"id":"p1","name":"Pain","quantity":1,"price":30})", plain},
      {R"({"id":"p1","name":"Pain","quantity":1,"price":30,"vat_rate":19})", plain},
      {R"({"id":"p1","name":"Pain","quantity":1,"price":30,"serials":null})",
       "error: invalid type: null, expected a sequence"},
      {R"({"id":"p1","name":"Pain","quantity":1,"price":30,"serials":[]})", plain},
      {R"({"id":"p1","name":"Pain","quantity":1,"price":30,"serials":["A1",2]})",
       "error: invalid type: integer `2`, expected a string"},
      {R"({"id":"p1","name":"Pain","quantity":1,"price":30,"serviceCost":null})", plain},
      {R"({"id":"p1","name":"Pain","quantity":1,"price":30,"serviceCost":0,"serials":["S"],"packCount":2,)"
       R"("warrantyUntil":"2025-01-01","stockTracked":true})",
       plain_with(R"("stockTracked":null,)",
                  R"("stockTracked":true,"serviceCost":0.0,"serials":["S"],"warrantyUntil":"2025-01-01","packCount":2.0,)")},
      {R"({"id":"p1","name":"Pain","quantity":1,"price":30,"stockTracked":1})",
       "error: invalid type: integer `1`, expected a boolean"},
      {R"({"id":"p1","name":"Pain","quantity":true,"price":30})", "error: invalid type: boolean `true`, expected f64"},
      {R"({"id":"p1","name":"Pain","quantity":"2","price":30})", "error: invalid type: string \"2\", expected f64"},
      {R"({"id":"p1","name":"Pain","quantity":0.5,"price":30})", plain_with(R"("quantity":1.0)", R"("quantity":0.5)")},
      {R"({"id":"p1","name":"Pain","quantity":1,"price":30,"cost":null})", "error: invalid type: null, expected f64"},
      {R"({"name":"Pain","quantity":1})", "error: missing field `id`"},
      {R"([true,null,[],null,null,"p1","Pain",1,30,0,0])", "error: invalid length 11, expected struct SaleItem with 19 elements"},
      {R"([null,null,[],null,null,"p1","Pain",1,30,0,0,null])", plain},
      {R"([null,null,[],null,null])", "error: invalid length 5, expected struct SaleItem with 19 elements"},
      {R"([null,null,[],null,null,"p1","Pain",1,30,0,0,null,null,null,null,null,null,null,0,9])",
       "error: invalid length 20, expected fewer elements in array"},
  };
  for (const auto& c : cases) EXPECT_EQ(value_outcome<SaleItem>(c.input), c.outcome) << c.input;
  // The failure of a line inside a sale names SaleItem and counts the line's own elements: "p1" is
  // at position 5, so the missing name gives length 6.
  EXPECT_EQ(value_outcome<Sale>(with(R"("items":[[null,null,[],null,null,"p1"]])")),
            "error: invalid length 6, expected struct SaleItem with 19 elements");
}

// The values sit on both sides of the change of notation: 1e-5 is written out as 0.00001 while
// 1.5e-7 and 1e16 keep an exponent. JSON has no NaN or infinity, hence the null.
TEST(SaleJson, NumbersTakeTheirShortestFormAndNonFiniteOnesBecomeNull) {
  Sale s = read_sale_value(nlohmann::json::parse(kMinimal));
  SaleItem line;
  line.id = "p";
  line.name = "P";
  line.quantity = 12;
  // The sign of a negative zero must survive as "-0.0", although it compares equal to 0.0.
  line.price = -0.0;
  line.cost = 1e16;
  line.vatRate = 1.5e-7;
  // This sum is not the double nearest to 0.3, so it takes seventeen digits to read back as the
  // same value; rounding to 0.3 would change it.
  line.promotionSavings = 0.1 + 0.2;
  s.items = {line};
  s.subtotal = std::numeric_limits<double>::quiet_NaN();
  s.total = std::numeric_limits<double>::infinity();
  s.discount = 1e-5;
  s.stampDuty = 123456789.125;
  std::string out;
  write_sale(out, s);
  EXPECT_NE(out.find(R"("items":[{"stockTracked":null,"id":"p","name":"P","quantity":12.0,"price":-0.0,)"
                     R"("cost":1e16,"vatRate":1.5e-7,)"),
            std::string::npos)
      << out;
  // The closing "}]" also pins promotionSavings as the line's last key.
  EXPECT_NE(out.find(R"("promotionSavings":0.30000000000000004}])"), std::string::npos) << out;
  EXPECT_NE(out.find(R"("subtotal":null,"discount":0.00001,"discountType":null,"total":null,"stampDuty":123456789.125,)"),
            std::string::npos)
      << out;
  // What was written as null no longer reads back.
  EXPECT_EQ(text_outcome<Sale>(out).substr(0, 44), "error: invalid type: null, expected f64 at l");
}

TEST(SaleJson, ListsAndTheFoundReply) {
  std::string out;
  write_sale_found(out, std::nullopt);
  EXPECT_EQ(out, "null");
  // Emptied before each further write, so that each comparison holds the output of one call alone.
  out.clear();
  write_sales(out, {});
  EXPECT_EQ(out, "[]");
  const auto two = nlohmann::json::parse("[" + std::string(kMinimal) + "," + std::string(kMinimal) + "]");
  out.clear();
  write_sales(out, read_sales(two));
  EXPECT_EQ(out, "[" + std::string(kMinimalWritten) + "," + std::string(kMinimalWritten) + "]");
  // EXPECT_THROW checks only the type of the exception, so the message is compared in an inner
  // catch.
  EXPECT_THROW(
      {
        try {
          // kMinimal is a single object, not a list, and the failure calls it a map.
          read_sales(nlohmann::json::parse(kMinimal));
        } catch (const Error& e) {
          EXPECT_STREQ(e.what(), "invalid type: map, expected a sequence");
          // Thrown on so that the surrounding EXPECT_THROW still sees the Error; swallowed here,
          // it would count as nothing thrown.
          throw;
        }
      },
      Error);
  EXPECT_EQ(sale_items_json({}), "[]");
}

}  // namespace
}  // namespace kr::sales
