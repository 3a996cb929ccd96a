// Standing charges through the dispatcher: the draft's defaults and
// refusals, the rights, the obligations listed three months ahead, and a
// payment and a cancellation from the window.
#include <gtest/gtest.h>

#include "tests/app/tills/tills_fixture.h"

namespace kr::test {
namespace {

using nlohmann::json;

// Saves standing charges as a manager, then lists, pays and cancels the obligations that come from
// them, while a cashier is refused at each of these steps except payment, which is not tried. The
// clock stands at 31 January 2025 and the draft starts on the 15th, so one due date is already
// past and the others lie ahead. The second test sends a charge again under the same request.
class RecurringChargeCommands : public TillsFixture {
 protected:
  void SetUp() override {
    TillsFixture::SetUp();
    clock_on("2025-01-31");
    mt_ = manager();
    ct_ = cashier();
  }
  // The label has spaces around it to show that it is trimmed on saving. The interval and the
  // active flag are left out, so the saved charge must come back with 1 and true.
  json draft() {
    return {{"label", " Loyer "}, {"category", "Locaux"}, {"amount", 100}, {"paymentMethod", "bank"},
            {"frequency", "monthly"}, {"startDate", "2025-01-15"}};
  }
  std::string mt_, ct_;
};

TEST_F(RecurringChargeCommands, SaveListPayAndCancel) {
  const std::string prefix = "invalid args `draft` for command `recurring_charge_save`: ";
  json bad = draft();
  // A whole number written as a float is still refused: the interval has to be an integer in the
  // JSON itself.
  bad["intervalCount"] = 2.0;
  EXPECT_EQ(err("recurring_charge_save", {{"draft", bad}, {"authToken", mt_}}),
            prefix + "invalid type: floating point `2.0`, expected i64");
  bad = draft();
  bad["active"] = "true";
  EXPECT_EQ(err("recurring_charge_save", {{"draft", bad}, {"authToken", mt_}}),
            prefix + R"(invalid type: string "true", expected a boolean)");
  EXPECT_EQ(err("recurring_charge_save", {{"draft", json::array({nullptr})}, {"authToken", mt_}}),
            prefix + "invalid length 1, expected struct RecurringChargeDraft with 13 elements");
  EXPECT_EQ(err("recurring_charge_save", {{"draft", draft()}, {"authToken", ct_}}), "Modification des charges refusée");
  EXPECT_EQ(err("recurring_charges_list", {{"authToken", ct_}}), "Accès aux charges refusé");
  EXPECT_EQ(err("recurring_obligations_list", {{"authToken", ct_}}), "Accès aux échéances refusé");
  EXPECT_EQ(err("recurring_obligation_cancel", {{"occurrenceId", "x"}, {"reason", "abc"}, {"authToken", ct_}}),
            "Annulation d'échéance refusée");

  const json c = ok("recurring_charge_save", {{"draft", draft()}, {"authToken", mt_}});
  EXPECT_EQ(c["id"].get<std::string>().rfind("charge-", 0), 0u);
  EXPECT_EQ(c["label"], "Loyer");
  EXPECT_EQ(c["intervalCount"], 1);
  EXPECT_EQ(c["active"], true);
  EXPECT_EQ(c["createdBy"], "manager-1");
  EXPECT_EQ(call("recurring_charges_list", {{"authToken", mt_}}).body.rfind(R"([{"id":")", 0), 0u);

  // 31 January: the horizon is 30 April.
  const json list = ok("recurring_obligations_list", {{"authToken", mt_}});
  // Monthly from 15 January gives 15 January, February, March and April. The next one, 15 May,
  // falls after the horizon.
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[3]["dueDate"], "2025-04-15");
  EXPECT_EQ(list[0]["overdue"], true);
  // Listing again must give the same four, not add new obligations for dates already listed.
  EXPECT_EQ(ok("recurring_obligations_list", {{"authToken", mt_}}).size(), 4u);

  const std::string first = list[0]["id"];
  const json e = ok("recurring_obligation_pay", {{"occurrenceId", first}, {"amount", 40}, {"authToken", mt_}});
  EXPECT_EQ(e["note"], "Loyer · échéance 2025-01-15");
  EXPECT_EQ(e["userId"], "manager-1");
  // 40 of the 100 is paid, so 60 is left and 60.01 is the smallest overpayment to the hundredth.
  // The refusal must leave the obligation partly paid, as the next check shows.
  EXPECT_EQ(err("recurring_obligation_pay", {{"occurrenceId", first}, {"amount", 60.01}, {"authToken", mt_}}),
            "Le règlement dépasse le solde dû (60.00)");
  EXPECT_EQ(ok("recurring_obligations_list", {{"authToken", mt_}})[0]["status"], "partial");
  EXPECT_EQ(call("recurring_obligation_cancel",
                 {{"occurrenceId", list[1]["id"]}, {"reason", "fin du bail"}, {"authToken", mt_}})
                .body,
            "null");
  // A cancelled obligation keeps its place in the list with a new status, so the positions of the
  // others do not move.
  EXPECT_EQ(ok("recurring_obligations_list", {{"authToken", mt_}})[1]["status"], "cancelled");
}

// A new charge saved again after a lost reply, edited meanwhile or not, is
// the first one's: one charge, each due date owed once.
TEST_F(RecurringChargeCommands, ANewChargeSavedAgainUnderItsRequestIsOneCharge) {
  const json first = ok("recurring_charge_save", {{"draft", draft()}, {"requestId", "req-1"}, {"authToken", mt_}});
  json edited = draft();
  edited["amount"] = 120;
  // Unlike an expense, a charge sent again with other content is not refused. The new amount of
  // 120 replaces the old one, while the id and creation time stay those of the first save.
  const json again = ok("recurring_charge_save", {{"draft", edited}, {"requestId", "req-1"}, {"authToken", mt_}});
  EXPECT_EQ(again["id"], first["id"]);
  EXPECT_EQ(again["amount"], 120);
  EXPECT_EQ(again["createdAt"], first["createdAt"]);
  EXPECT_EQ(ok("recurring_charges_list", {{"authToken", mt_}}).size(), 1u);
  // Four and not eight: the second save must not create a second set of due dates.
  EXPECT_EQ(ok("recurring_obligations_list", {{"authToken", mt_}}).size(), 4u);
  // Another request is another charge.
  ok("recurring_charge_save", {{"draft", draft()}, {"requestId", "req-2"}, {"authToken", mt_}});
  EXPECT_EQ(ok("recurring_charges_list", {{"authToken", mt_}}).size(), 2u);
}

}  // namespace
}  // namespace kr::test
