// The readers of the older application's stores: what a file holds, what
// makes it unreadable, and in which words.
#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <string>

#include "db/error.h"
#include "db/legacy/legacy_readers.h"
#include "db/users/seed_users.h"

namespace kr::legacy {
namespace {

using Read = std::function<void(std::string_view)>;

// These wrappers drop the parsed value and keep the one thing the table needs, whether the reader
// throws and with what message. They give readers with different return types a single signature,
// so that a case can point at any of them.
const Read sales = [](std::string_view t) { (void)read_sales_json(t); };
const Read sessions = [](std::string_view t) { (void)read_work_sessions_json(t); };
const Read movements = [](std::string_view t) { (void)read_cash_movements_json(t); };
const Read shifts = [](std::string_view t) { (void)read_register_shifts(t); };
const Read carts = [](std::string_view t) { (void)read_register_session_state(t); };
const Read settings = [](std::string_view t) { (void)parse_legacy_settings(t); };
const Read profiles = [](std::string_view t) { (void)users::read_user_profiles(t); };

// "ok", or the error's message without its position, which must be there.
std::string outcome(const Read& read, std::string_view text) {
  // Catches the program's own Error and nothing else, so another kind of exception fails the test
  // instead of passing for a message.
  try {
    read(text);
    return "ok";
  } catch (const Error& e) {
    // Static, so the expression is compiled once for the whole table. The first group takes
    // everything before the final " at line N column M".
    static const std::regex tail(R"((.*) at line [0-9]+ column [0-9]+$)");
    std::smatch m;
    const std::string message = e.what();
    // The added prefix makes the result differ from the expected texts, so an error that lost its
    // position fails its case and prints the message it had.
    if (!std::regex_match(message, m, tail)) return "without position: " + message;
    return m[1];
  }
}

// Like outcome(), but keeps the position, for the tests that check the line and column themselves.
std::string error_of(const Read& read, std::string_view text) {
  try {
    read(text);
  } catch (const Error& e) {
    return e.what();
  }
  return "ok";
}

// Holds the keys a sale must have and no optional one, so a test can drop a key to see it missed
// or add one to see it read. Other texts are made from it by exact replacement, so its spacing and
// key order matter.
const std::string kSale =
    R"({"id":"s1","timestamp":"2024-05-01T10:00:00Z","items":[{"id":"p1","name":"Pain","quantity":2,"price":1.5}],)"
    R"("subtotal":3,"discount":0,"total":3,"paymentMethod":"cash","clientNumber":1,"cashierName":"Amel","cashierId":"u1"})";

// Cuts off the closing brace and appends the extra members: an extra of "total":3 gives
// ...,"cashierId":"u1","total":3}. The extra must hold at least one member, as the comma is
// written in any case. Added keys come last, after the ones they may duplicate.
std::string sale_with(const std::string& extra) {
  return kSale.substr(0, kSale.size() - 1) + "," + extra + "}";
}

// Without businessDate or any amount, so that the defaults of a session can be read off it.
const std::string kSession =
    R"({"id":"ws1","userId":"u1","userName":"Amel","registerId":"register-main","startTime":"2024-05-01T08:00:00Z","status":"active"})";
// The note is present though empty, because a movement without that key is refused.
const std::string kMovement =
    R"({"id":"m1","type":"add","amount":12,"timestamp":"2024-05-01T09:00:00Z","note":"","userId":"u1","userName":"Amel"})";
// Leaves out businessDate and the totals, which have defaults, but keeps openingFloat, which a
// shift cannot do without.
const std::string kShift =
    R"({"id":"sh1","registerId":"register-main","openedByUserId":"u1","openedByUserName":"Amel",)"
    R"("openedAt":"2024-05-01T08:00:00Z","status":"open","openingFloat":50})";
// A cart file is one object and not an array of records, so the tests use this text without
// brackets around it.
const std::string kCart =
    R"({"registerId":"register-main","activeClient":1,"discount":0,"clientCarts":{},"updatedAt":"2024-05-01T08:00:00Z"})";

// Changes the first occurrence only, so replacing "{" in kCart inserts right after the outermost
// brace. If the text to replace is not found, find() gives npos and std::string::replace throws
// std::out_of_range: a misspelt pattern stops the test and does not leave the input quietly
// unchanged. The copy in s keeps the shared constants as they are.
std::string replace(std::string s, const std::string& from, const std::string& to) {
  s.replace(s.find(from), from.size(), to);
  return s;
}
// nest(2, "x") gives [[x]]. With no inner text the innermost array is empty, and the number of
// levels is exactly the argument.
std::string nest(int levels, const std::string& inner = "") {
  return std::string(static_cast<std::size_t>(levels), '[') + inner + std::string(static_cast<std::size_t>(levels), ']');
}

// One row of the table: the text goes through the reader, and the outcome is compared with the
// expected words.
struct Case {
  const char* what;
  // Points at one of the readers defined above, which live as long as the program, so the row need
  // not copy it.
  const Read* read;
  std::string text;
  std::string expected;  // "ok" or the message before its position
};

// Records may also be positional arrays. A sale has 19 places: 18 values give an invalid length,
// 19 are read, and a 20th is met where the closing bracket should be, hence "trailing characters".
// Places at the end that have defaults may be left off a movement, so 7 of its 12 values are
// enough and 6 are not; likewise a profile reads with 3 of its 5 values and fails with 2.
TEST(LegacyReaders, CasesOfEveryStore) {
  // 300 arrays around an object that holds more nesting, well past the depth allowed for values
  // that are kept. It is used under unknown keys, where it must pass, so a limit applied to
  // skipped values would turn those cases into errors.
  const std::string deep_object = "{\"a\":" + nest(300, "{\"b\":[1,{\"c\":null}]}") + "}";
  // Leaving a key out and giving it null are different things. stampDuty, packSize or a session's
  // businessDate may be missing but not null, while fullyRefunded and a profile's permissions take
  // null. Whole-number fields tell type from range: 1.0 and 1e0 are both refused as floating
  // point, 2147483647 is the largest i32 and passes, and 2147483648 is an integer of the right
  // type with an invalid value.
  const std::vector<Case> cases = {
      // The text around the records.
      {"empty array", &sales, "[]", "ok"},
      {"blanks inside and a line feed after", &sales, "[ \t\r\n ]\n", "ok"},
      {"empty sales file", &sales, "", "EOF while parsing a value"},
      {"byte-order mark", &sales, "\xEF\xBB\xBF[]", "expected value"},
      {"top-level object", &sales, "{}", "invalid type: map, expected a sequence"},
      {"top-level string", &sales, "\"[]\"", "invalid type: string \"[]\", expected a sequence"},
      {"comma after the last sale", &sales, "[" + kSale + ",]", "trailing comma"},
      {"two arrays", &sales, "[][]", "trailing characters"},
      {"a number as a sale", &sales, "[1]", "invalid type: integer `1`, expected struct Sale"},
      {"unclosed array", &sales, "[" + kSale, "EOF while parsing a list"},
      {"comment", &sales, "[/* */]", "expected value"},
      {"NaN", &sales, "[" + replace(kSale, "\"total\":3", "\"total\":NaN") + "]", "expected value"},
      {"single quotes", &sales, "['x']", "expected value"},
      // Sale fields.
      {"register_id alias", &sales, "[" + sale_with(R"("register_id":"r1")") + "]", "ok"},
      {"key and its alias", &sales, "[" + sale_with(R"("registerId":"r1","register_id":"r1")") + "]",
       "duplicate field `registerId`"},
      {"key twice", &sales, "[" + sale_with(R"("total":3)") + "]", "duplicate field `total`"},
      {"unknown key, deep value", &sales, "[" + sale_with("\"legacy\":" + deep_object) + "]", "ok"},
      {"unknown key, broken value", &sales, "[" + sale_with(R"("legacy":{"a":})") + "]", "expected value"},
      {"clientNumber 1.0", &sales, "[" + replace(kSale, "\"clientNumber\":1", "\"clientNumber\":1.0") + "]",
       "invalid type: floating point `1.0`, expected i32"},
      {"clientNumber \"1\"", &sales, "[" + replace(kSale, "\"clientNumber\":1", "\"clientNumber\":\"1\"") + "]",
       "invalid type: string \"1\", expected i32"},
      {"clientNumber 1e0", &sales, "[" + replace(kSale, "\"clientNumber\":1", "\"clientNumber\":1e0") + "]",
       "invalid type: floating point `1.0`, expected i32"},
      {"clientNumber 2147483647", &sales,
       "[" + replace(kSale, "\"clientNumber\":1", "\"clientNumber\":2147483647") + "]", "ok"},
      {"clientNumber -1", &sales, "[" + replace(kSale, "\"clientNumber\":1", "\"clientNumber\":-1") + "]", "ok"},
      {"clientNumber 2147483648", &sales,
       "[" + replace(kSale, "\"clientNumber\":1", "\"clientNumber\":2147483648") + "]",
       "invalid value: integer `2147483648`, expected i32"},
      {"stampDuty null", &sales, "[" + sale_with(R"("stampDuty":null)") + "]", "invalid type: null, expected f64"},
      {"items null", &sales, "[" + replace(kSale, R"("items":[{"id":"p1","name":"Pain","quantity":2,"price":1.5}])", R"("items":null)") + "]",
       "invalid type: null, expected a sequence"},
      {"items empty", &sales, "[" + replace(kSale, R"("items":[{"id":"p1","name":"Pain","quantity":2,"price":1.5}])", R"("items":[])") + "]",
       "ok"},
      {"item serials null", &sales, "[" + replace(kSale, R"("price":1.5})", R"("price":1.5,"serials":null})") + "]",
       "invalid type: null, expected a sequence"},
      {"item without price", &sales, "[" + replace(kSale, R"(,"price":1.5)", "") + "]", "missing field `price`"},
      {"fullyRefunded null", &sales, "[" + sale_with(R"("fullyRefunded":null)") + "]", "ok"},
      {"fullyRefunded text", &sales, "[" + sale_with(R"("fullyRefunded":"yes")") + "]",
       "invalid type: string \"yes\", expected a boolean"},
      {"sale without id nor cashierId", &sales, "[" + replace(replace(kSale, R"("id":"s1",)", ""), R"(,"cashierId":"u1")", "") + "]",
       "missing field `id`"},
      {"positional sale of 18", &sales,
       R"([["s1","t",null,null,null,null,[],3,0,null,3,0,"cash",1,"Amel","u1",null,null]])",
       "invalid length 18, expected struct Sale with 19 elements"},
      {"positional sale of 19", &sales,
       R"([["s1","t",null,null,null,null,[],3,0,null,3,0,"cash",1,"Amel","u1",null,null,null]])", "ok"},
      {"positional sale of 20", &sales,
       R"([["s1","t",null,null,null,null,[],3,0,null,3,0,"cash",1,"Amel","u1",null,null,null,1]])",
       "trailing characters"},

      // Work sessions and cash movements.
      {"sessions []", &sessions, "[]", "ok"},
      {"sessions of blanks", &sessions, " \n\t ", "EOF while parsing a value"},
      {"sessions with a byte-order mark", &sessions, "\xEF\xBB\xBF[]", "expected value"},
      {"sessions wrapped in an object", &sessions, "{\"sessions\":[]}", "invalid type: map, expected a sequence"},
      {"userId and user_id", &sessions, "[" + replace(kSession, R"("userName")", R"("user_id":"u1","userName")") + "]",
       "duplicate field `userId`"},
      {"UserId is not userId", &sessions, "[" + replace(kSession, R"("userId")", R"("UserId")") + "]",
       "missing field `userId`"},
      {"businessDate null", &sessions, "[" + replace(kSession, R"("status")", R"("businessDate":null,"status")") + "]",
       "invalid type: null, expected a string"},
      {"salesTotal null", &sessions, "[" + replace(kSession, R"("status")", R"("salesTotal":null,"status")") + "]",
       "invalid type: null, expected f64"},
      {"session unknown key, deep", &sessions, "[" + replace(kSession, R"("status")", "\"x\":" + deep_object + ",\"status\"") + "]",
       "ok"},
      {"a null among sessions", &sessions, "[" + kSession + ",null]", "invalid type: null, expected struct WorkSession"},
      {"movement without note", &movements, "[" + replace(kMovement, R"("note":"",)", "") + "]", "missing field `note`"},
      {"amount as text", &movements, "[" + replace(kMovement, R"("amount":12)", R"("amount":"12.5")") + "]",
       "invalid type: string \"12.5\", expected f64"},
      {"movement after the array", &movements, "[" + kMovement + "] []", "trailing characters"},
      {"movement array with a trailing comma", &movements, "[" + kMovement + ",]", "trailing comma"},
      {"positional movement of 6", &movements, R"([["m1","add",1,"t","","u1"]])",
       "invalid length 6, expected struct CashMovement with 12 elements"},
      {"positional movement of 7", &movements, R"([["m1","add",1,"t","","u1","Amel"]])", "ok"},

      // Shifts and register sessions.
      {"shifts []", &shifts, "[]", "ok"},
      {"shifts object", &shifts, "{}", "invalid type: map, expected a sequence"},
      {"shifts string", &shifts, "\"x\"", "invalid type: string \"x\", expected a sequence"},
      {"shifts null", &shifts, "null", "invalid type: null, expected a sequence"},
      {"openedAt and opened_at", &shifts, "[" + replace(kShift, R"("status")", R"("opened_at":"x","status")") + "]",
       "duplicate field `openedAt`"},
      {"shift without status", &shifts, "[" + replace(kShift, R"("status":"open",)", "") + "]", "missing field `status`"},
      {"shift without openingFloat", &shifts, "[" + replace(kShift, R"(,"openingFloat":50)", "") + "]",
       "missing field `openingFloat`"},
      {"shift id a number", &shifts, "[" + replace(kShift, R"("id":"sh1")", R"("id":5)") + "]",
       "invalid type: integer `5`, expected a string"},
      {"shift as a number", &shifts, "[5]", "invalid type: integer `5`, expected struct RegisterShift"},
      {"session file {}", &carts, "{}", "missing field `registerId`"},
      {"session file without updatedAt", &carts, replace(kCart, R"(,"updatedAt":"2024-05-01T08:00:00Z")", ""),
       "missing field `updatedAt`"},
      {"session file a string", &carts, "\"x\"", "invalid type: string \"x\", expected struct RegisterSessionState"},
      {"activeClient 1.5", &carts, replace(kCart, R"("activeClient":1)", R"("activeClient":1.5)"),
       "invalid type: floating point `1.5`, expected i32"},
      {"activeClient 3000000000", &carts, replace(kCart, R"("activeClient":1)", R"("activeClient":3000000000)"),
       "invalid value: integer `3000000000`, expected i32"},
      {"activeClient 2", &carts, replace(kCart, R"("activeClient":1)", R"("activeClient":2)"), "ok"},
      {"ownerUserId null", &carts, replace(kCart, "{", R"({"ownerUserId":null,)"), "invalid type: null, expected a string"},
      {"clientCarts an array", &carts, replace(kCart, R"("clientCarts":{})", R"("clientCarts":[])"),
       "invalid type: sequence, expected a map"},
      {"packSize null", &carts,
       replace(kCart, R"("clientCarts":{})", R"("clientCarts":{"1":[{"id":"p","name":"P","quantity":1,"price":2,"packSize":null}]})"),
       "invalid type: null, expected f64"},
      {"cart line without name", &carts,
       replace(kCart, R"("clientCarts":{})", R"("clientCarts":{"1":[{"id":"p","quantity":1,"price":2}]})"),
       "missing field `name`"},
      {"session file with a byte-order mark", &carts, "\xEF\xBB\xBF" + kCart, "expected value"},
      {"session file empty", &carts, "", "EOF while parsing a value"},
      {"session file then blanks", &carts, kCart + " \r\n\t", "ok"},
      {"session file then a comma", &carts, kCart + ",", "trailing characters"},
      {"session file then a second value", &carts, kCart + kCart, "trailing characters"},
      {"misspelt null", &carts, replace(kCart, "{", R"({"discountType":nul,)"), "expected ident"},
      {"bad escape", &carts, replace(kCart, "register-main", R"(register\q)"), "invalid escape"},
      {"raw control character", &carts, replace(kCart, "register-main", "register\x01"),
       "control character (\\u0000-\\u001F) found while parsing a string"},
      {"key not a string", &carts, replace(kCart, "{", "{1:2,"), "key must be a string"},
      {"missing colon", &carts, replace(kCart, "\"registerId\":", "\"registerId\" "), "expected `:`"},
      {"huge number", &carts, replace(kCart, R"("discount":0)", R"("discount":1e400)"), "number out of range"},
      {"unknown key everywhere", &carts,
       replace(replace(kCart, R"("clientCarts":{})", R"("clientCarts":{"1":[{"id":"p","name":"P","quantity":1,"price":2,"x":{"y":[]}}]})"),
               "{", R"({"x":[{"z":true}],)"),
       "ok"},

      // The settings store and the profiles.
      {"settings {}", &settings, "{}", "ok"},
      {"settings an array", &settings, "[]", "invalid type: sequence, expected a map"},
      {"settings then a value", &settings, "{} {}", "trailing characters"},
      {"settings then a character", &settings, "{}x", "trailing characters"},
      {"settings without closing", &settings, R"({"a":1)", "EOF while parsing an object"},
      {"profile of three keys", &profiles, R"([{"id":"a","name":"A","role":"manager"}])", "ok"},
      {"profile of three values", &profiles, R"([["a","A","manager"]])", "ok"},
      {"profile passkey null", &profiles, R"([{"id":"a","name":"A","role":"manager","passkey":null}])",
       "invalid type: null, expected a string"},
      {"profile permissions null", &profiles, R"([{"id":"a","name":"A","role":"manager","permissions":null}])", "ok"},
      {"profile extra keys", &profiles, R"([{"id":"a","name":"A","role":"manager","badgeCode":"B","photoData":"x"}])",
       "ok"},
      {"profile repeating id", &profiles, R"([{"id":"a","id":"a","name":"A","role":"manager"}])",
       "duplicate field `id`"},
      {"profile without role", &profiles, R"([{"id":"a","name":"A"}])", "missing field `role`"},
      {"profile id a number", &profiles, R"([{"id":1,"name":"A","role":"manager"}])",
       "invalid type: integer `1`, expected a string"},
      {"profile of two values", &profiles, R"([["a","A"]])",
       "invalid length 2, expected struct LegacyUserProfile with 5 elements"},
      {"profile of six values", &profiles, R"([["a","A","manager","1",null,1]])", "trailing characters"},
      {"profile a text", &profiles, R"(["a"])", "invalid type: string \"a\", expected struct LegacyUserProfile"},
      {"profiles not an array", &profiles, R"({"id":"a"})", "invalid type: map, expected a sequence"},
  };
  // Readers report the first problem they meet in the text, so a case should hold one fault, or,
  // like the sale without id and cashierId, show which of two is named. A key and its alias count
  // as the same field and are reported under the camelCase name. The label is printed on failure,
  // as the texts are hard to tell apart.
  for (const auto& c : cases) EXPECT_EQ(outcome(*c.read, c.text), c.expected) << c.what;
}

TEST(LegacyReaders, PositionsOfTheFirstBytes) {
  // The profile reader is not in this list; the six others have to agree, whether their file is an
  // array or an object.
  for (const Read* read : {&sales, &sessions, &movements, &shifts, &carts, &settings}) {
    // Column 0, because no character has been read yet. In the next check the first byte of the
    // byte-order mark is already the wrong one, which gives column 1.
    EXPECT_EQ(error_of(*read, ""), "EOF while parsing a value at line 1 column 0");
    EXPECT_EQ(error_of(*read, "\xEF\xBB\xBF[]"), "expected value at line 1 column 1");
  }
  EXPECT_EQ(error_of(sales, "[\n  1,\n  2"), "invalid type: integer `1`, expected struct Sale at line 2 column 3");
}

TEST(LegacyReaders, ASaleWithItsRequiredKeysOnly) {
  const auto list = read_sales_json("[" + kSale + "]");
  ASSERT_EQ(list.size(), 1u);
  const auto& s = list[0];
  // A missing stampDuty reads as 0. The optional fields checked next stay without a value instead,
  // which keeps "not recorded" apart from zero or false.
  EXPECT_EQ(s.stampDuty, 0);
  // Joined with ||, so a single field that received a value fails the check.
  EXPECT_FALSE(s.registerId || s.businessDate || s.sessionId || s.shiftId || s.discountType || s.clientId ||
               s.refundedItems || s.fullyRefunded);
  ASSERT_EQ(s.items.size(), 1u);
  const auto& i = s.items[0];
  // A missing list of serials is an empty one, and the item's amounts and rate are 0. The table
  // shows that null in place of the list is refused.
  EXPECT_TRUE(i.serials.empty());
  EXPECT_EQ(i.cost, 0);
  EXPECT_EQ(i.vatRate, 0);
  EXPECT_EQ(i.promotionSavings, 0);
  // These have no default to fall back on: stockTracked, for one, stays unset and does not become
  // false.
  EXPECT_FALSE(i.stockTracked || i.serviceCost || i.warrantyUntil || i.packCount || i.barcode || i.priceListId ||
               i.priceListName || i.promotionCampaignId || i.promotionCampaignName || i.promotionRuleId ||
               i.promotionRuleName);

  // The value written under the alias ends up in the same field as registerId.
  EXPECT_EQ(read_sales_json("[" + sale_with(R"("register_id":"r1")") + "]")[0].registerId, "r1");
  // Two sales under one id are both kept, in file order.
  const auto twice = read_sales_json("[" + kSale + "," + replace(kSale, "\"total\":3", "\"total\":4") + "]");
  // The reader does not look for repeated ids. Keeping the first of them is left to the import,
  // which needs the file order kept here to know which one that is.
  ASSERT_EQ(twice.size(), 2u);
  EXPECT_EQ(twice[0].total, 3);
  EXPECT_EQ(twice[1].total, 4);
}

TEST(LegacyReaders, OneBadRecordRefusesTheWholeFile) {
  std::string many = "[";
  // Each record is followed by a comma, so the text ends ready for one more element: null for the
  // failing case, a good movement for the passing one.
  for (int i = 0; i < 1000; ++i) many += kMovement + ",";
  // A thousand readable movements precede the null, yet the caller gets an error and no partial
  // list. An import can therefore not take in half a file by mistake.
  EXPECT_EQ(outcome(movements, many + "null]"), "invalid type: null, expected struct CashMovement");
  std::string sales_text = "[";
  for (int i = 0; i < 1000; ++i) sales_text += kSale + ",";
  // Here the fault is a single field of the last sale, its total given as text.
  EXPECT_EQ(outcome(sales, sales_text + replace(kSale, "\"total\":3", "\"total\":\"3\"") + "]"),
            "invalid type: string \"3\", expected f64");
  // 1000 movements from the loop and one more make 1001, all with the same id. This also shows
  // that the long text itself is sound, so the failure above is due to the null.
  EXPECT_EQ(read_cash_movements_json(many + kMovement + "]").size(), 1001u);
}

TEST(LegacyReaders, SessionsAndMovementsDefaults) {
  // Gives null for the end time and a different number for each amount. Two amounts swapped in one
  // of the spellings, or a key known in camelCase alone, would make the records unequal.
  const std::string snake =
      R"([{"id":"ws1","user_id":"u1","user_name":"Amel","register_id":"register-main","start_time":"t","status":"active",)"
      R"("business_date":"2024-05-01","end_time":null,"sales_total":4,"expected_cash":5,"opening_cash":1,"actual_cash":2,)"
      R"("closed_by_user_id":"u2","handover_amount":3,"handed_over_to_session_id":"a","handed_over_from_session_id":"b"}])";
  const std::string camel =
      R"([{"id":"ws1","userId":"u1","userName":"Amel","registerId":"register-main","startTime":"t","status":"active",)"
      R"("businessDate":"2024-05-01","endTime":null,"salesTotal":4,"expectedCash":5,"openingCash":1,"actualCash":2,)"
      R"("closedByUserId":"u2","handoverAmount":3,"handedOverToSessionId":"a","handedOverFromSessionId":"b"}])";
  // Whole records are compared, so a field need not be named here to be covered.
  EXPECT_EQ(read_work_sessions_json(snake), read_work_sessions_json(camel));

  const auto s = read_work_sessions_json("[" + kSession + "]").at(0);
  // A missing date becomes empty text, so code that compares business dates must expect "" from
  // such a session.
  EXPECT_EQ(s.businessDate, "");
  EXPECT_EQ(s.salesTotal, 0);
  EXPECT_EQ(s.expectedCash, 0);
  // Cash that was never counted stays without a value, unlike the two totals above, which start at
  // 0.
  EXPECT_FALSE(s.endTime || s.openingCash || s.actualCash || s.variance || s.note || s.handoverAmount);
  const auto m = read_cash_movements_json("[" + kMovement + "]").at(0);
  EXPECT_EQ(m.amount, 12.0);
  // The business date of a movement is a true optional, whereas a session and a shift get empty
  // text.
  EXPECT_FALSE(m.businessDate || m.registerId || m.sessionId || m.shiftId || m.sourceId);
}

TEST(LegacyReaders, ShiftsAndSavedCarts) {
  const auto plain = read_register_shifts("[" + kShift + "]").at(0);
  // As with a session, a missing date is read as "" and the totals as 0.
  EXPECT_EQ(plain.businessDate, "");
  EXPECT_EQ(plain.totalSales, 0);
  EXPECT_EQ(plain.totalVariance, 0);
  // An open shift has no closing time or balance, and that is kept apart from a balance of 0.
  EXPECT_FALSE(plain.closedAt || plain.closingBalance || plain.notes);
  // One key alone is changed to snake_case: the two spellings may be mixed within a record.
  EXPECT_EQ(read_register_shifts("[" + replace(kShift, "\"openedAt\"", "\"opened_at\"") + "]").at(0), plain);

  const auto cart = read_register_session_state(kCart);
  EXPECT_EQ(cart.ownerUserId, "");
  EXPECT_EQ(cart.ownerUserName, "");
  // Missing assigned clients give a JSON null and not an empty object, so code that looks into the
  // value has to allow for that.
  EXPECT_TRUE(cart.assignedClients.is_null());
  EXPECT_TRUE(cart.clientCarts.empty());
  // Client "1" appears twice in the map. Map keys are data, so the later list replaces the earlier
  // one, whereas a repeated field of a record is refused as a duplicate.
  const auto twice = read_register_session_state(replace(
      kCart, R"("clientCarts":{})",
      R"("clientCarts":{"1":[{"id":"a","name":"A","quantity":1,"price":2}],"1":[{"id":"b","name":"B","quantity":1,"price":2,"packVariantIndex":null}]})"));
  ASSERT_EQ(twice.clientCarts.size(), 1u);
  const auto& line = twice.clientCarts.at("1").at(0);
  // Line b comes from the second list; nothing of line a is merged in.
  EXPECT_EQ(line.id, "b");
  EXPECT_EQ(line.packSize, 0);
  // An explicit null is accepted for packVariantIndex and means no value, while packSize refuses
  // null and is 0 when missing.
  EXPECT_FALSE(line.packVariantIndex);
}

// Kept values count their levels from the top of the file; unknown ones,
// however deep, are only checked.
TEST(LegacyReaders, Nesting) {
  // The session object is level 1: assignedClients may open 126 more.
  const auto kept = [](int levels) {
    // The value goes in right after the first brace, so the deepest level of the file is one more
    // than the argument.
    return replace(kCart, "{", "{\"assignedClients\":" + nest(levels) + ",");
  };
  const auto read = read_register_session_state(kept(126));
  int depth = 0;
  // Follows the first element downwards and counts each array before looking inside. The innermost
  // one is empty and has no element 0 to step into, so the loop has to stop there.
  for (const nlohmann::json* v = &read.assignedClients; v->is_array(); v = &(*v)[0]) {
    ++depth;
    if (v->empty()) break;
  }
  EXPECT_EQ(depth, 126);
  // 126 arrays and the object make 127 levels, the deepest that is accepted; one more makes 128
  // and is refused.
  EXPECT_EQ(outcome(carts, kept(127)), "recursion limit exceeded");
  // Four levels are open where this text ends: the file's object, the clientCarts map, the list of
  // client 1 and the line. 4 + 123 is 127 and passes, 4 + 124 is 128 and does not, which shows
  // that the count runs from the top of the file and not from the kept value.
  const std::string bundle = R"({"registerId":"r","activeClient":1,"discount":0,"updatedAt":"t","clientCarts":{"1":[{"id":"p","name":"P","quantity":1,"price":2,"bundleComponents":)";
  EXPECT_EQ(outcome(carts, bundle + nest(123) + "}]}}"), "ok");
  EXPECT_EQ(outcome(carts, bundle + nest(124) + "}]}}"), "recursion limit exceeded");
  // The settings store keeps the value of any key, so the limit applies to all of them: 1 level
  // for the object and 126 for the arrays.
  EXPECT_EQ(outcome(settings, R"({"k":)" + nest(126) + "}"), "ok");
  EXPECT_EQ(outcome(settings, R"({"k":)" + nest(127) + "}"), "recursion limit exceeded");

  // Deep enough that a check calling itself once per level would be likely to exhaust the stack.
  // The skipped values must therefore be checked without such recursion.
  const int million = 1000000;
  EXPECT_EQ(outcome(sales, "[" + sale_with("\"foreign\":" + nest(million)) + "]"), "ok");
  EXPECT_EQ(outcome(carts, replace(kCart, "{", "{\"foreign\":" + nest(million) + ",")), "ok");
  // Skipping still checks the syntax: the brackets are never closed, so the text ends inside a
  // list, and that is the error given.
  EXPECT_EQ(outcome(sessions, "[{\"x\":" + std::string(million, '[')), "EOF while parsing a list");
  // The first bracket opens the file's array and the second a positional sale, so the third stands
  // where the id should be. The type error comes at once, before depth can matter.
  EXPECT_EQ(outcome(sales, std::string(million, '[')), "invalid type: sequence, expected a string");
  // The same brackets under a settings key are kept values, so the limit is reached long before
  // the end of the text is.
  EXPECT_EQ(outcome(settings, "{\"k\":" + std::string(million, '[')), "recursion limit exceeded");
}

TEST(LegacyReaders, SettingsStore) {
  // The key "a" is written twice and the later value wins, which leaves two entries: "a" and the
  // profiles.
  const auto s = parse_legacy_settings(R"({"a":1,"kr-user-profiles":[{"id":"x","name":"X","role":"manager"}],"a":{"b":[true]}})");
  EXPECT_EQ(s.entries.size(), 2u);
  EXPECT_EQ(s.entries.at("a"), (nlohmann::json{{"b", {true}}}));
  // The text exists because the file has the profiles key; the ASSERT guards the dereferences
  // below.
  ASSERT_TRUE(s.profiles_text);
  EXPECT_EQ(*s.profiles_text, R"([{"id":"x","name":"X","role":"manager"}])");
  // The passkey may be missing and is then empty text; a null there is refused.
  EXPECT_EQ(users::read_user_profiles(*s.profiles_text).at(0).passkey, "");
  // The list's text itself in a string is no list.
  const auto quoted = parse_legacy_settings(R"({"kr-user-profiles":"[]"})");
  // The settings reader accepts the quoted value and hands it on with its quotes. It is the
  // profile reader that sees a string where a list belongs and refuses it.
  EXPECT_EQ(outcome(profiles, *quoted.profiles_text), "invalid type: string \"[]\", expected a sequence");
  // An empty list is valid and yields no profiles, which is not the same as a file without the
  // key.
  EXPECT_TRUE(users::read_user_profiles(*parse_legacy_settings(R"({"kr-user-profiles":[]})").profiles_text).empty());
}

}  // namespace
}  // namespace kr::legacy
