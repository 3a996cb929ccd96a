// Expenses and their receipts through the dispatcher, on a till bound to
// its register: the draft's reading, who may do what, the actor and register
// taken from the session and the binding, and a create sent again.
#include <gtest/gtest.h>

#include "tests/app/tills/tills_fixture.h"

namespace kr::test {
namespace {

using nlohmann::json;

// Books, lists and reverses expenses with a manager's and a cashier's session, and checks the
// exact refusals on the way. The fixture signs both in after setting the clock, and the tests send
// drafts built by card, altering single fields to reach one rule at a time. Cash expenses also
// need an open shift and a session, and their effect is read back through the treasury summary.
class ExpenseCommands : public TillsFixture {
 protected:
  void SetUp() override {
    TillsFixture::SetUp();
    clock_on("2025-03-01");
    mt_ = manager();
    ct_ = cashier();
  }
  json card(double amount = 1500) {
    return {{"category", "Loyer"}, {"amount", amount}, {"paymentMethod", "card"}, {"businessDate", "2025-02-27"}};
  }
  std::string mt_, ct_;
};

// A draft may come as an object or as a positional array of exactly seven elements, so six is too
// short and eight too long. The first case also lacks two fields, yet the message names the wrong
// type, which is met first. A key in snake case does not count as its camel-case field, and a null
// note is refused although a null supplier is accepted further down.
TEST_F(ExpenseCommands, DraftsThatCannotBeRead) {
  const std::string prefix = "invalid args `draft` for command `expense_create`: ";
  struct Case {
    json draft;
    std::string message;
  } cases[] = {
      {{{"category", "x"}, {"amount", "12.5"}}, R"(invalid type: string "12.5", expected f64)"},
      {json::array({"Loyer", 5, "card", "", nullptr, nullptr}),
       "invalid length 6, expected struct ExpenseDraft with 7 elements"},
      {json::array({"Loyer", 5, "card", "", nullptr, nullptr, "2025-02-27", 1}),
       "invalid length 8, expected fewer elements in array"},
      {{{"category", "x"}, {"amount", 5}, {"payment_method", "card"}, {"businessDate", "2025-02-27"}},
       "missing field `paymentMethod`"},
      {{{"category", "x"}, {"amount", 5}, {"paymentMethod", "card"}, {"businessDate", "2025-02-27"}, {"note", nullptr}},
       "invalid type: null, expected a string"},
      {json(5), "invalid type: integer `5`, expected struct ExpenseDraft"},
  };
  // Read before the session is looked at.
  for (const auto& c : cases) EXPECT_EQ(err("expense_create", {{"draft", c.draft}, {"authToken", "bad"}}), prefix + c.message);
  // A byte goes up to 255, so 256 is the first value that must be refused. The message names the
  // content argument, not the draft.
  EXPECT_EQ(err("expense_attachment_add", {{"expenseId", "x"}, {"fileName", "a"}, {"mimeType", "image/png"},
                                           {"content", json::array({1, 256})}, {"authToken", mt_}}),
            "invalid args `content` for command `expense_attachment_add`: invalid value: integer `256`, expected u8");
}

TEST_F(ExpenseCommands, RightsActorsAndTheBoundRegister) {
  EXPECT_EQ(err("expense_create", {{"draft", card()}, {"authToken", ct_}}), "Enregistrement de dépense refusé");
  EXPECT_EQ(err("expenses_list", {{"authToken", ct_}}), "Accès aux dépenses refusé");
  // No expense has the id x, yet the answer is about the right: the right has to be checked before
  // the expense is looked up.
  EXPECT_EQ(err("expense_reverse", {{"expenseId", "x"}, {"reason", "erreur"}, {"authToken", ct_}}),
            "Annulation de dépense refusée");
  EXPECT_EQ(err("expense_attachments_list", {{"authToken", ct_}}), "Accès aux justificatifs refusé");
  EXPECT_EQ(ok("expenses_list", {{"authToken", mt_}}), json::array());

  json d = card();
  d["supplierId"] = nullptr;
  d["amount"] = 1500;
  const json e = ok("expense_create", {{"draft", d}, {"authToken", mt_}});
  // Numbers in json compare by value, so this holds whether the amount was written as 1500 or as
  // 1500.0.
  EXPECT_EQ(e["amount"], 1500.0);
  EXPECT_EQ(e["userName"], "Admin");
  EXPECT_EQ(e["userId"], "manager-1");
  // The draft named no register, so this one comes from the till's binding.
  EXPECT_FALSE(e["registerId"].is_null());
  // The field must be present and null, not left out: reading a missing key from a const json is
  // not allowed.
  EXPECT_TRUE(e["supplierId"].is_null());
  std::vector<std::string> keys;
  for (auto it = e.begin(); it != e.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys.size(), 18u);
  // Checked on the raw text because parsed objects sort their keys and would not show that id is
  // written first.
  EXPECT_EQ(call("expenses_list", {{"authToken", mt_}}).body.rfind(R"([{"id":")", 0), 0u);

  const json a = ok("expense_attachment_add", {{"expenseId", e["id"]}, {"fileName", "reçu.pdf"},
                                               {"mimeType", "application/pdf"}, {"content", {37, 80, 68}},
                                               {"authToken", mt_}});
  const auto read = call("expense_attachment_read", {{"attachmentId", a["id"]}, {"authToken", mt_}});
  // The comma in the pattern makes the size exactly 3, the number of bytes sent, and not a longer
  // number that starts with 3.
  EXPECT_NE(read.body.find(R"("byteSize":3,)"), std::string::npos);
  EXPECT_EQ(read.json()["content"], json::array({37, 80, 68}));
  EXPECT_EQ(ok("expense_attachments_list", {{"expenseId", nullptr}, {"authToken", mt_}}).size(), 1u);

  // A reversal returns a new expense that points back to the one it cancels.
  const json counter = ok("expense_reverse", {{"expenseId", e["id"]}, {"reason", "doublon"}, {"authToken", mt_}});
  EXPECT_EQ(counter["reversalOf"], e["id"]);
}

TEST_F(ExpenseCommands, ACreateSentAgainIsBookedOnce) {
  const json first = ok("expense_create", {{"draft", card(20)}, {"authToken", mt_}, {"requestId", "r-1"}});
  EXPECT_EQ(ok("expense_create", {{"draft", card(20)}, {"authToken", mt_}, {"requestId", "r-1"}}), first);
  // Same request but 21 instead of 20: a repeated request returns the first expense only when its
  // content is unchanged, and is refused otherwise. The list below still holds one expense.
  EXPECT_EQ(err("expense_create", {{"draft", card(21)}, {"authToken", mt_}, {"requestId", "r-1"}}),
            "Cet identifiant de dépense est déjà utilisé");
  EXPECT_EQ(ok("expenses_list", {{"authToken", mt_}}).size(), 1u);
}

TEST_F(ExpenseCommands, ACashExpenseLeavesTheManagersDrawer) {
  ok("shift_ensure_active", {{"registerId", "x"}, {"userId", "manager-1"}, {"userName", "x"},
                             {"openingFloat", 100}, {"businessDate", "2025-03-01"}, {"authToken", mt_}});
  // One hundredth more than the opening float of 100, so the drawer cannot cover it.
  json cash = card(100.01);
  cash["paymentMethod"] = "cash";
  cash["category"] = "Encre";
  cash["note"] = "toner";
  // With a shift but no session, the missing session is reported before the drawer is compared
  // with the amount.
  EXPECT_EQ(err("expense_create", {{"draft", cash}, {"authToken", mt_}}),
            "kr:session.required");
  const json s = ok("session_start", {{"registerId", "x"}, {"businessDate", "2025-03-01"}, {"authToken", mt_}});
  EXPECT_EQ(err("expense_create", {{"draft", cash}, {"authToken", mt_}}), "Opération refusée, voir le responsable");
  // This amount exceeds both the drawer and the general limit, and the limit's message must win,
  // so the range is checked before the drawer.
  cash["amount"] = 1e20;
  EXPECT_EQ(err("expense_create", {{"draft", cash}, {"authToken", mt_}}),
            "Montant invalide : au plus 1 000 000 000 en valeur absolue");
  cash["amount"] = 60;
  const json e = ok("expense_create", {{"draft", cash}, {"authToken", mt_}});
  // The draft asked for 27 February, but a cash expense is booked on the day of the session it is
  // paid from.
  EXPECT_EQ(e["businessDate"], "2025-03-01");
  EXPECT_EQ(e["sessionId"], s["id"]);
  // The opening 100 less the 60 paid out leaves 40. The reversal below puts the 60 back, which
  // makes 100 again.
  EXPECT_EQ(ok("treasury_summary_get", {{"scope", json::object()}, {"authToken", mt_}})["custodyExpected"], 40);
  const json counter = ok("expense_reverse", {{"expenseId", e["id"]}, {"reason", "doublon"}, {"authToken", mt_}});
  // The id of the cash movement is built from the reversing expense's own id, so each can be found
  // from the other.
  EXPECT_EQ(counter["cashMovementId"], "cash-" + counter["id"].get<std::string>());
  EXPECT_EQ(ok("treasury_summary_get", {{"scope", json::object()}, {"authToken", mt_}})["custodyExpected"], 100);
}

}  // namespace
}  // namespace kr::test
