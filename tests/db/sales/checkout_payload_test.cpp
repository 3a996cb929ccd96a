// The till's checkout payload and its draft sale: both forms, aliases, the
// booleans' defaults and the order failures are named in.
#include <gtest/gtest.h>

#include "db/sales/sale_draft_json.h"

namespace kr::sales {
namespace {

// clientName, timestamp, stampDuty and note are here to show that a draft carrying them is still
// accepted. There is no register key, so a case can add one under either spelling.
constexpr std::string_view kDraft =
    R"({"id":"sale-1","items":[],"subtotal":12,"discount":0,"total":12,"paymentMethod":"cash","clientNumber":3,)"
    R"("cashierName":"A","cashierId":"u1","clientName":"ignored","timestamp":"x","stampDuty":9,"note":1})";
constexpr std::string_view kSession =
    R"({"registerId":"r","activeClient":1,"discount":0,"clientCarts":{},"updatedAt":"t"})";

// The sale is inserted as raw JSON, so a case can pass "5" or an incomplete object in its place.
// The version key is one the reader ignores. Members in extra come last, so one that repeats
// session or authToken replaces the value before it when the text is parsed.
std::string payload(std::string_view sale, std::string_view extra = "") {
  std::string s = R"({"sale":)" + std::string(sale) + R"(,"session":)" + std::string(kSession) +
                  R"(,"authToken":"tok","version":2)";
  if (!extra.empty()) s.append(",").append(extra);
  return s + "}";
}

// Adds members before the draft's closing brace. With "items":null the text holds items twice and
// the parser keeps the null.
std::string draft_with(std::string_view extra) {
  std::string s(kDraft);
  s.pop_back();
  return s.append(",").append(extra).append("}");
}

// Only Error becomes a message. The input must be well-formed JSON, because a parse exception from
// nlohmann::json is not caught here and fails the test.
std::string outcome(const std::string& text) {
  try {
    read_checkout_payload_value(nlohmann::json::parse(text));
    return "ok";
  } catch (const Error& e) {
    return e.what();
  }
}

TEST(CheckoutPayloadJson, ReadsTheTillsPayload) {
  // The sale and the payload around it each have a register of their own: r1 and r2 differ so that
  // a mix-up between the two levels would show. Both levels accept the snake_case spelling.
  const auto p = read_checkout_payload_value(nlohmann::json::parse(
      payload(draft_with(R"("register_id":"r1","business_date":"2024-05-01","shiftId":null)"),
              R"("register_id":"r2","businessDate":null,"source_document_id":"repair-9","sessionId":"se")")));
  EXPECT_EQ(p.sale.id, "sale-1");
  EXPECT_EQ(p.sale.registerId, "r1");
  EXPECT_EQ(p.sale.businessDate, "2024-05-01");
  // A null shiftId reads as unset, the same as leaving it out; businessDate on the payload does
  // likewise.
  EXPECT_FALSE(p.sale.shiftId);
  EXPECT_EQ(p.sale.subtotal, 12.0);
  EXPECT_EQ(p.sale.clientNumber, 3);
  EXPECT_EQ(p.session.registerId, "r");
  EXPECT_EQ(p.registerId, "r2");
  EXPECT_FALSE(p.businessDate);
  EXPECT_EQ(p.sessionId, "se");
  EXPECT_EQ(p.sourceDocumentId, "repair-9");
  EXPECT_EQ(p.authToken, "tok");
  EXPECT_FALSE(p.creditLimitOverride);
  EXPECT_FALSE(p.confirmedNoStock);

  // The time comes from the argument, not from the draft's "x", and the draft's stampDuty of 9
  // does not reach the sale, which starts at 0.
  const auto stamped = sale_from_draft(p.sale, "2024-05-01T10:00:00.000Z");
  EXPECT_EQ(stamped.id, "sale-1");
  EXPECT_EQ(stamped.timestamp, "2024-05-01T10:00:00.000Z");
  EXPECT_EQ(stamped.stampDuty, 0);
  EXPECT_EQ(stamped.registerId, "r1");
}

TEST(CheckoutPayloadJson, RefusalsNameTheFirstFailureInTheirOrder) {
  struct Case {
    std::string input, message;
  };
  // registerId and register_id are different keys to the JSON parser, so both reach the reader,
  // which counts them as one field and names it registerId. Missing fields are named in field
  // order, not in the order of the text: a payload holding only the session lacks sale and
  // authToken, and sale is named. The two booleans may be absent but not null or a number. An
  // empty authToken is accepted by the reader.
  const Case cases[] = {
      {payload(draft_with(R"("registerId":"r","register_id":"r")")), "duplicate field `registerId`"},
      {payload(kDraft, R"("registerId":"r","register_id":"r")"), "duplicate field `registerId`"},
      {payload(kDraft, R"("creditLimitOverride":null)"), "invalid type: null, expected a boolean"},
      {payload(kDraft, R"("confirmedNoStock":1)"), "invalid type: integer `1`, expected a boolean"},
      {payload(kDraft, R"("session":null)"), "invalid type: null, expected struct RegisterSessionState"},
      {R"({"sale":)" + std::string(kDraft) + R"(,"authToken":"t"})", "missing field `session`"},
      {R"({"sale":)" + std::string(kDraft) + R"(,"session":)" + std::string(kSession) + "}", "missing field `authToken`"},
      {R"({"session":)" + std::string(kSession) + "}", "missing field `sale`"},
      {payload(R"({"subtotal":1,"discount":0,"paymentMethod":"cash","clientNumber":1,"cashierName":"A"})"),
       "missing field `items`"},
      {payload(R"({"items":[],"subtotal":1,"discount":0,"paymentMethod":"cash","clientNumber":1,"cashierName":"A"})"),
       "missing field `total`"},
      {payload(draft_with(R"("items":null)")), "invalid type: null, expected a sequence"},
      {payload(draft_with(R"("clientNumber":3.0)")), "invalid type: floating point `3.0`, expected i32"},
      {payload(draft_with(R"("clientNumber":2147483648)")), "invalid value: integer `2147483648`, expected i32"},
      {payload(draft_with(R"("refundedItems":["a",2])")), "invalid type: integer `2`, expected a string"},
      {payload("5"), "invalid type: integer `5`, expected struct SaleDraft"},
      {"true", "invalid type: boolean `true`, expected struct FinalizeRegisterCheckoutPayload"},
      {payload(draft_with(R"("refundedItems":[])"), R"("authToken":"")"), "ok"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(c.input), c.message) << c.input;
}

TEST(CheckoutPayloadJson, ArrayForms) {
  const std::string draft(kDraft), session(kSession);
  struct Case {
    std::string input, message;
  };
  // The token is the eighth element, after sale, session and five optional ones. With only sale
  // and session given, the five are filled in and the reader stops at the token, hence length 7.
  // The two booleans after it may be left out, so eight elements pass. In the draft the defaults
  // apply to the first five elements only: ["id"] stops at items with length 5, and fourteen
  // elements are refused although the last three may be null.
  const Case cases[] = {
      {"[" + draft + "," + session + R"(,null,null,null,null,null,"tok"])", "ok"},
      {"[" + draft + "," + session + R"(,null,null,null,null,null])",
       "invalid length 7, expected struct FinalizeRegisterCheckoutPayload with 10 elements"},
      {"[" + draft + "," + session + "]", "invalid length 7, expected struct FinalizeRegisterCheckoutPayload with 10 elements"},
      {"[" + draft + "]", "invalid length 1, expected struct FinalizeRegisterCheckoutPayload with 10 elements"},
      {"[]", "invalid length 0, expected struct FinalizeRegisterCheckoutPayload with 10 elements"},
      {"[" + draft + "," + session + R"(,null,null,null,null,null,"tok",true,false,1])",
       "invalid length 11, expected fewer elements in array"},
      // The draft's array: five leading defaults, then all seventeen.
      {payload(R"(["id"])"), "invalid length 5, expected struct SaleDraft with 17 elements"},
      {payload(R"([null,null,null,null,null,[],0,0,null,0,"cash",1,"A","u"])"),
       "invalid length 14, expected struct SaleDraft with 17 elements"},
      {payload(R"([null,null,null,null,null,[],0,0,null,0,"cash",1,"A","u",null,null,null])"), "ok"},
      {payload(R"([null,null,null,null,null,[],0,0,null,0,"cash",1,"A","u",null,null,null,1])"),
       "invalid length 18, expected fewer elements in array"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(c.input), c.message) << c.input;
  // The table only sees "ok", so the shortest accepted array is read again to check that the
  // left-out booleans are false.
  const auto p = read_checkout_payload_value(
      nlohmann::json::parse("[" + draft + "," + session + R"(,null,null,null,null,null,"tok"])"));
  EXPECT_FALSE(p.creditLimitOverride);
  EXPECT_FALSE(p.confirmedNoStock);
}

}  // namespace
}  // namespace kr::sales
