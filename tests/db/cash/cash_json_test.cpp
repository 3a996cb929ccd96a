// The cash cycle's records in JSON: aliases, required fields, the array
// forms' lengths, the treasury scope, and the writers' every-key rule.
#include <gtest/gtest.h>

#include <limits>

#include "db/cash/cash_json.h"
#include "db/cash/closure_json.h"
#include "db/cash/handover_json.h"
#include "tests/db/sales/record_outcome.h"

namespace kr::cash {
namespace {

using json::to_json_text;
using test::text_outcome;
using test::value_outcome;

// The adjacent raw literals join into one string with nothing between them. Twelve keys stand in a
// fixed order, an amount read as 5 is written as 5.0, and optional fields that were not given are
// written as null, not left out. The object form and the seven- and eight-element arrays must each
// write exactly this text.
constexpr std::string_view kMovementWritten =
    R"({"id":"cash-1","type":"add","amount":5.0,"timestamp":"t","note":"","userId":"u1","userName":"Amine",)"
    R"("registerId":null,"businessDate":null,"sessionId":null,"shiftId":null,"sourceId":null})";

// The first seven elements are required and the five after them may be missing, so an array of
// seven or eight passes, six fails and thirteen is refused even when the extras are null. An alias
// and its camelCase name count as one field: giving both is a duplicate even if one is null. Key
// matching is case-sensitive, so `Register_Id` is skipped as unknown and registerId stays null.
// Null is refused for a required number or string, where an optional field accepts it.
TEST(CashMovementJson, ReadsBothFormsWithItsAliases) {
  struct Case {
    const char* input;
    // A std::string, not a pointer, because some rows take their outcome from kMovementWritten, a
    // string_view that has to be converted.
    std::string outcome;
  } cases[] = {
      {R"({"id":"cash-1","type":"add","amount":5,"timestamp":"t","note":"","user_id":"u1","user_name":"Amine"})",
       std::string(kMovementWritten)},
      {R"(["cash-1","add",5,"t","","u1","Amine"])", std::string(kMovementWritten)},
      {R"(["cash-1","add",5,"t","","u1","Amine",null])", std::string(kMovementWritten)},
      {R"(["cash-1","add",5,"t","","u1"])", "error: invalid length 6, expected struct CashMovement with 12 elements"},
      {R"(["cash-1","add",5,"t","","u1","A",null,null,null,null,null,null])",
       "error: invalid length 13, expected fewer elements in array"},
      {R"({"id":"c","type":"add","amount":5,"timestamp":"t","userId":"u","userName":"A"})", "error: missing field `note`"},
      {R"({"id":"c","type":"add","amount":5,"timestamp":"t","note":"","userId":"u","userName":"A",)"
       R"("register_id":null,"registerId":"r"})",
       "error: duplicate field `registerId`"},
      {R"({"id":"c","type":"add","amount":null,"timestamp":"t","note":"","userId":"u","userName":"A"})",
       "error: invalid type: null, expected f64"},
      {R"({"id":"c","type":"add","amount":5,"timestamp":"t","note":"","userId":"u","userName":null})",
       "error: invalid type: null, expected a string"},
      {R"({"id":"c","type":"add","amount":5,"timestamp":"t","note":"","userId":"u","userName":"A","source_id":"s",)"
       R"("shift_id":"sh","session_id":"se","business_date":"d","Register_Id":"x"})",
       R"({"id":"c","type":"add","amount":5.0,"timestamp":"t","note":"","userId":"u","userName":"A",)"
       R"("registerId":null,"businessDate":"d","sessionId":"se","shiftId":"sh","sourceId":"s"})"},
      {"[]", "error: invalid length 0, expected struct CashMovement with 12 elements"},
      {"null", "error: invalid type: null, expected struct CashMovement"},
  };
  // value_outcome gives either the record written back as JSON or "error: " and the message, so
  // one comparison covers accepted and refused input. The input is printed to tell which row
  // failed.
  for (const auto& c : cases) EXPECT_EQ(value_outcome<CashMovement>(c.input), c.outcome) << c.input;
  // Reading from text adds the position to the message. Column 29 is the closing quote of the
  // second `amount` key, so the duplicate is reported before its value is read and before the
  // missing type and timestamp are noticed.
  EXPECT_EQ(text_outcome<CashMovement>(R"({"id":"a","amount":1,"amount":2})"),
            "error: duplicate field `amount` at line 1 column 29");
}

// closureId may be left out of an object but not out of an array. Seven elements stop just before
// it and the error says length 7; had it been filled in by default, the first gap would be note
// and the error would say 8. Snake-case names are not aliases here: `from_location` is skipped as
// unknown, and the error then names fromLocation as missing.
TEST(CashTransferJson, AllNineInTheArrayAndKeysExact) {
  const std::string written =
      R"({"id":"tr-1","fromLocation":"reg-1","toLocation":"safe-main","amount":100.0,"actorId":"u1",)"
      R"("actorName":"Amine","occurredAt":"t","closureId":null,"note":""})";
  struct Case {
    const char* input;
    std::string outcome;
  } cases[] = {
      {R"({"id":"tr-1","fromLocation":"reg-1","toLocation":"safe-main","amount":100,"actorId":"u1",)"
       R"("actorName":"Amine","occurredAt":"t","note":""})",
       written},
      {R"(["tr-1","reg-1","safe-main",100,"u1","Amine","t",null,""])", written},
      {R"(["tr-1","reg-1","safe-main",100,"u1","Amine","t",null])",
       "error: invalid length 8, expected struct CashTransfer with 9 elements"},
      {R"(["tr-1","reg-1","safe-main",100,"u1","Amine","t"])",
       "error: invalid length 7, expected struct CashTransfer with 9 elements"},
      {R"({"id":"tr-1","from_location":"reg-1","toLocation":"safe-main","amount":100,"actorId":"u1",)"
       R"("actorName":"Amine","occurredAt":"t","note":""})",
       "error: missing field `fromLocation`"},
      {"7", "error: invalid type: integer `7`, expected struct CashTransfer"},
  };
  for (const auto& c : cases) EXPECT_EQ(value_outcome<CashTransfer>(c.input), c.outcome) << c.input;
}

// An array may stop after any element: two values fill registerId and businessDate and the rest
// stay null, and an empty array equals an empty object. A fifth element is refused even when null.
// Since `register_id` is skipped without an error, a caller using that spelling gets a scope with
// no register set.
TEST(TreasuryScopeJson, EveryFieldOptionalAndNoAliases) {
  const std::string none = R"({"registerId":null,"businessDate":null,"shiftId":null,"sessionId":null})";
  struct Case {
    const char* input;
    std::string outcome;
  } cases[] = {
      {"{}", none},
      {R"({"registerId":null})", none},
      {R"({"register_id":"r"})", none},
      {R"({"registerId":5})", "error: invalid type: integer `5`, expected a string"},
      {R"(["r","2024-05-01"])", R"({"registerId":"r","businessDate":"2024-05-01","shiftId":null,"sessionId":null})"},
      {"[]", none},
      {R"([null,null,null,null,null])", "error: invalid length 5, expected fewer elements in array"},
      {"null", "error: invalid type: null, expected struct TreasuryScope"},
  };
  for (const auto& c : cases) EXPECT_EQ(value_outcome<TreasuryScope>(c.input), c.outcome) << c.input;
}

// Older text may lack businessDate, salesTotal and expectedCash, which then read as an empty
// string and zeros. Other missing fields, such as status, are still errors.
TEST(WorkSessionJson, LegacyTextDefaultsAndTheTwoWrittenForms) {
  const WorkSession s = read_work_session_text(
      R"({"id":"sess-1","user_id":"u1","userName":"Amine","register_id":"reg-1","start_time":"t0","status":"active"})");
  EXPECT_EQ(s.businessDate, "");
  EXPECT_EQ(s.salesTotal, 0);
  EXPECT_EQ(s.expectedCash, 0);
  const std::string stored =
      R"({"id":"sess-1","userId":"u1","userName":"Amine","registerId":"reg-1","businessDate":"","startTime":"t0",)"
      R"("endTime":null,"salesTotal":0.0,"expectedCash":0.0,"openingCash":null,"actualCash":null,"variance":null,)"
      R"("note":null,"closedByUserId":null,"status":"active","handoverAmount":null,"handedOverToSessionId":null,)"
      R"("handedOverFromSessionId":null})";
  // The totals that took their defaults are written out as 0.0, so text read from the short form
  // comes back with the full set of keys.
  EXPECT_EQ(to_json_text(s), stored);
  // A view with nothing hidden must match the stored record byte for byte; the two writers have to
  // keep the same keys in the same order.
  EXPECT_EQ(to_json_text(full_view(s)), stored);
  // Hiding a total means emptying its optional in the view. The key stays and its value becomes
  // null, so a reader can tell a hidden total from a real 0.0.
  WorkSessionView hidden = full_view(s);
  hidden.salesTotal.reset();
  hidden.expectedCash.reset();
  std::string want = stored;
  const std::string shown = R"("salesTotal":0.0,"expectedCash":0.0)";
  // Only the two totals are swapped in the expected text, which proves that hiding them changes no
  // other key. If the writer's key order changed, find would return npos and replace would throw.
  want.replace(want.find(shown), shown.size(), R"("salesTotal":null,"expectedCash":null)");
  EXPECT_EQ(to_json_text(hidden), want);

  // Column 71 is the closing brace: a missing field is known only once the object ends.
  // businessDate is absent as well, but has a default, so status is the one named.
  EXPECT_EQ(text_outcome<WorkSession>(R"({"id":"s","userId":"u","userName":"n","registerId":"r","startTime":"t"})"),
            "error: missing field `status` at line 1 column 71");
  // The second key is spelled `user_id`, yet the message gives the camelCase name. Column 32 is
  // that key's closing quote.
  EXPECT_EQ(text_outcome<WorkSession>(R"({"id":"s","userId":"u","user_id":"u"})"),
            "error: duplicate field `userId` at line 1 column 32");
}

// Thirteen elements, with notes required in the array even though it may be null and an object may
// omit it.
TEST(RegisterShiftJson, LegacyTextArrayNeedsEveryElementUpToNotes) {
  const std::string full = R"(["shift-1","reg-1","2024-05-01","u1","Amine","t0",null,"open",50,null,0,0,null])";
  const RegisterShift s = read_register_shift_text(full);
  EXPECT_EQ(s.openingFloat, 50);
  EXPECT_EQ(to_json_text(s),
            R"({"id":"shift-1","registerId":"reg-1","businessDate":"2024-05-01","openedByUserId":"u1",)"
            R"("openedByUserName":"Amine","openedAt":"t0","closedAt":null,"status":"open","openingFloat":50.0,)"
            R"("closingBalance":null,"totalSales":0.0,"totalVariance":0.0,"notes":null})");
  // The two-element array reports length 3, not 2: businessDate, the third element, falls back to
  // its default, and the fourth, openedByUserId, is the first that cannot. With twelve elements
  // the gap is notes itself, so the length is 12. Both columns point at the closing bracket.
  struct Case {
    const char* input;
    const char* outcome;
  } cases[] = {
      {R"(["shift-1","reg-1"])", "error: invalid length 3, expected struct RegisterShift with 13 elements at line 1 column 19"},
      {R"(["shift-1","reg-1","d","u1","A","t0",null,"open",50,null,0,0])",
       "error: invalid length 12, expected struct RegisterShift with 13 elements at line 1 column 61"},
      {R"({"id":"shift-1","register_id":"reg-1","opened_by_user_id":"u","opened_by_user_name":"A",)"
       R"("opened_at":"t","status":"closed","opening_float":10,"closing_balance":12.5})",
       R"({"id":"shift-1","registerId":"reg-1","businessDate":"","openedByUserId":"u","openedByUserName":"A",)"
       R"("openedAt":"t","closedAt":null,"status":"closed","openingFloat":10.0,"closingBalance":12.5,)"
       R"("totalSales":0.0,"totalVariance":0.0,"notes":null})"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_outcome<RegisterShift>(c.input), c.outcome) << c.input;
}

// These records are checked in the writing direction only. Fields left unset must still appear, as
// null or as their default, so that readers can count on a fixed set of keys.
TEST(CashWriters, HandoversSummariesAndLocationsWriteEveryKey) {
  PendingHandover h;
  h.id = "handover-1";
  h.fromSessionId = "sess-1";
  h.registerId = "reg-1";
  h.businessDate = "2024-05-01";
  h.createdAt = "t";
  h.createdBy = "u1";
  h.fromUserName = "Amine";
  h.offeredAmount = 120;
  h.status = "pending";
  const std::string h_text =
      R"({"id":"handover-1","fromSessionId":"sess-1","registerId":"reg-1","businessDate":"2024-05-01",)"
      R"("createdAt":"t","createdBy":"u1","fromUserName":"Amine","offeredAmount":120.0,"recountedAmount":null,)"
      R"("status":"pending","managerResolutionAmount":null,"toSessionId":null,"resolvedAt":null,)"
      R"("resolvedBy":null,"resolutionNote":null,"claimedByUserId":null,"claimedByUserName":null})";
  EXPECT_EQ(to_json_text(h), h_text);
  // The handover is nested with exactly the text it has on its own, and an empty session is
  // written as null instead of being dropped.
  EXPECT_EQ(to_json_text(HandoverReply{h, {}, true}), R"({"handover":)" + h_text + R"(,"session":null,"requiresManager":true})");
  WorkSession s;
  s.id = "sess-2";
  EXPECT_EQ(to_json_text(HandoverReply{h, s, false}),
            R"({"handover":)" + h_text + R"(,"session":)" + to_json_text(s) + R"(,"requiresManager":false})");

  // The unset amounts are optional and come out as null, which keeps "not known" apart from a
  // zero. Counts are integers and carry no decimal part: 3, not 3.0.
  TreasurySummary t;
  t.openingFloat = 50;
  t.movementCount = 3;
  EXPECT_EQ(to_json_text(t),
            R"({"businessDate":null,"openingFloat":50.0,"salesRevenue":null,"cashSalesIn":null,"deposits":null,)"
            R"("withdrawals":null,"returns":null,"nonCashReturns":null,"netSales":null,"movementCount":3,)"
            R"("saleCount":null,"theoreticalExpected":null,"custodyExpected":null,"handoverAdjustment":null,)"
            R"("counted":null,"totalVariance":null,"openingFloatInferred":false})");
  t.saleCount = 3;
  // JSON has no NaN, so it must be written as null to keep the text parseable. In the output it
  // looks the same as a count that was never set.
  t.counted = std::numeric_limits<double>::quiet_NaN();
  const std::string seen = to_json_text(t);
  EXPECT_NE(seen.find(R"("saleCount":3,)"), std::string::npos);
  EXPECT_NE(seen.find(R"("counted":null,)"), std::string::npos);

  // Values are given by position, so reordering the struct's fields would shift them silently. The
  // sample adds up: 50 opening + 30 sales + 0 deposits - 10 withdrawals - 5 returns = 65 expected.
  EXPECT_EQ(to_json_text(RegisterCashSummary{"shift-1", "2024-05-01", 50, 30, 0, 10, 5, 65, 4}),
            R"({"shiftId":"shift-1","businessDate":"2024-05-01","openingFloat":50.0,"salesIn":30.0,"deposits":0.0,)"
            R"("withdrawals":10.0,"returns":5.0,"expectedBalance":65.0,"movementCount":4})");
  EXPECT_EQ(to_json_text(std::vector<CashLocation>{{"safe-main", "safe", "Coffre", std::nullopt, 0}}),
            R"([{"id":"safe-main","kind":"safe","name":"Coffre","archivedAt":null,"balance":0.0}])");
}

// Each register needs both fields, by exact name or as a two-element array. A number in quotes is
// not converted, and a lone object is not taken as a list of one. One bad entry fails the whole
// list, and the message does not say which entry it was.
TEST(ClosureJson, RegistersInputAndTheWrittenClosure) {
  struct Case {
    const char* input;
    std::string outcome;
  } cases[] = {
      {R"([{"registerId":"r","carried":0}])", R"([{"registerId":"r","carried":0.0}])"},
      {R"([["r",12.5]])", R"([{"registerId":"r","carried":12.5}])"},
      {"[]", "[]"},
      {R"([{"register_id":"r","carried":0}])", "error: missing field `registerId`"},
      {R"([{}])", "error: missing field `registerId`"},
      {R"([{"registerId":"r"}])", "error: missing field `carried`"},
      {R"([{"registerId":"r","carried":"0"}])", "error: invalid type: string \"0\", expected f64"},
      {R"([["r"]])", "error: invalid length 1, expected struct ClosureRegisterInput with 2 elements"},
      {R"([["r",1,2]])", "error: invalid length 3, expected fewer elements in array"},
      {R"([null])", "error: invalid type: null, expected struct ClosureRegisterInput"},
      {R"({"registerId":"r","carried":0})", "error: invalid type: map, expected a sequence"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(value_outcome<std::vector<ClosureRegisterInput>>(c.input), c.outcome) << c.input;

  // A draft register that has not been counted shows counted and variance as null, while its other
  // amounts, counts and flags start at zero or false.
  ClosureDraft d;
  d.businessDate = "2024-05-01";
  d.cashControlMode = "full";
  ClosureDraftRegister line;
  line.registerId = "reg-1";
  line.registerName = "Caisse 1";
  line.sessionCount = 2;
  d.registers = {line};
  EXPECT_EQ(to_json_text(d),
            R"({"businessDate":"2024-05-01","registers":[{"registerId":"reg-1","registerName":"Caisse 1",)"
            R"("opening":0.0,"theoreticalExpected":0.0,"custodyExpected":0.0,"counted":null,"variance":null,)"
            R"("suggestedCarried":0.0,"sessionCount":2,"activeSessionCount":0,"uncountedSessionCount":0,)"
            R"("unresolvedHandoverCount":0,"verified":false,"countedAssumed":false}],"cashControlMode":"full",)"
            R"("reconciliationComplete":false,"canFinalize":false,"alreadyFinalized":false})");
  // The row is filled by position and stops at verified, so countedAssumed keeps its default of
  // false and is still written. The empty withdrawnTransferId becomes null, and the variance is 80
  // counted - 80 expected = 0.
  DayClosure c{"closure-1", "2024-05-01", "t", "u1", "", "final",
               {ClosureRegisterRow{"closure-1", "reg-1", 50, 80, 80, 0, std::nullopt, 50, true}}};
  EXPECT_EQ(to_json_text(c),
            R"({"id":"closure-1","businessDate":"2024-05-01","closedAt":"t","closedBy":"u1","note":"","state":"final",)"
            R"("registers":[{"closureId":"closure-1","registerId":"reg-1","opening":50.0,"expected":80.0,)"
            R"("counted":80.0,"variance":0.0,"withdrawnTransferId":null,"carried":50.0,"verified":true,"countedAssumed":false}]})");
}

}  // namespace
}  // namespace kr::cash
