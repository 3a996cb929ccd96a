// Fault rows of expenses, their receipts, recurring charges and notices. The
// cashier of the till may record and reverse expenses here, so a cash
// expense leaves the drawer of the session the fixture opened.
#include "tests/app/robustness/fault_rows.h"

namespace kr::test {
namespace {

using nlohmann::json;

[[maybe_unused]] const bool expenses_fixture = register_fault_fixture("expenses", "till", [](FaultTill& t) {
  // Replaces the whole permissions value of every cashier, so a right not listed here is gone from
  // it.
  t.exec("UPDATE users SET permissions = '{\"canViewReports\":true,\"canPerformCashOut\":true,"
         "\"canReverseExpense\":true}' WHERE role = 'cashier'");
  // The login comes after the update, so the token is issued with the new rights already stored.
  // It takes the place of the one from "till" in the rows that follow.
  t.cashier_token = t.ok("auth_login", {{"passkey", "9473"}})["token"];
});

// Paying in cash is what ties the expense to the drawer. The amount is left to the caller: 4 for
// an expense made as preparation, 7 for the one the expense_create row records.
json cash_draft(double amount) {
  return {{"category", "Encre"}, {"amount", amount}, {"paymentMethod", "cash"}, {"note", "toner"},
          {"businessDate", "2025-02-27"}};
}

// If the reply had no id, value() would give an empty string instead of throwing, and the caller's
// command would then be sent an empty expenseId.
std::string recorded_expense(FaultTill& t) {
  return t.ok("expense_create", {{"draft", cash_draft(4)}, {"authToken", t.cashier_token}}).value("id", "");
}

// A monthly charge paid by `method` from 2025-02-01; its first obligation's id.
std::string charge_due(FaultTill& t, const std::string& method) {
  // The charge is given its own id, "ch-1", so that the obligation's id can be known in advance.
  t.ok("recurring_charge_save", {{"draft", {{"id", "ch-1"}, {"label", "Loyer"}, {"category", "Locaux"},
                                            {"amount", 50}, {"paymentMethod", method}, {"frequency", "monthly"},
                                            {"startDate", "2025-02-01"}}},
                                 {"authToken", t.manager_token}});
  // Called for its effect, not its reply: listing creates the obligations, and without it there
  // would be none to pay or cancel.
  t.ok("recurring_obligations_list", {{"authToken", t.manager_token}});
  // Made of "obl-", the charge's id and the due date, so it must follow any change to "ch-1" or to
  // startDate above.
  return "obl-ch-1-2025-02-01";
}

[[maybe_unused]] const bool registered = register_fault_area({
    "expenses",
    {
        {"expense_create", "expenses",
         [](FaultTill& t) -> json {
           return {{"draft", cash_draft(7)}, {"authToken", t.cashier_token}, {"requestId", "r-1"}};
         }},
        {"expense_reverse", "expenses",
         [](FaultTill& t) -> json {
           // The expense is recorded while the arguments are built, then reversed by the row. Both
           // use the cashier's token, which needs the rights the fixture grants.
           return {{"expenseId", recorded_expense(t)}, {"reason", "doublon"}, {"authToken", t.cashier_token}};
         }},
        {"expense_attachment_add", "expenses",
         [](FaultTill& t) -> json {
           // The file's content travels as a list of byte values, here three of them.
           return {{"expenseId", recorded_expense(t)}, {"fileName", "reçu.pdf"}, {"mimeType", "application/pdf"},
                   {"content", {37, 80, 68}}, {"authToken", t.cashier_token}};
         }},
        {"recurring_charge_save", "till",
         [](FaultTill& t) -> json {
           // The draft has no id, unlike the one in charge_due, and nothing here needs to know it
           // afterwards.
           return {{"draft", {{"label", "Loyer"}, {"category", "Locaux"}, {"amount", 50}, {"paymentMethod", "bank"},
                              {"frequency", "monthly"}, {"startDate", "2025-02-01"}}},
                   {"authToken", t.manager_token}};
         }},
        // Listing the obligations first creates those due within three months.
        {"recurring_obligations_list", "till",
         [](FaultTill& t) -> json {
           // charge_due would not do here, as it already lists the obligations and would leave the
           // row nothing to create. A weekly charge from 2025-02-01 falls on the 1st, 8th, 15th
           // and so on, so one listing has several to write.
           t.ok("recurring_charge_save", {{"draft", {{"id", "ch-1"}, {"label", "Loyer"}, {"category", "Locaux"},
                                                     {"amount", 50}, {"paymentMethod", "bank"},
                                                     {"frequency", "weekly"}, {"startDate", "2025-02-01"}}},
                                          {"authToken", t.manager_token}});
           return {{"authToken", t.manager_token}};
         }},
        {"recurring_obligation_pay", "expenses",
         [](FaultTill& t) -> json {
           // Pays 20 of the 50 due, a part payment that leaves 30. Being in cash and by the
           // cashier, it starts from "expenses".
           return {{"occurrenceId", charge_due(t, "cash")}, {"amount", 20}, {"authToken", t.cashier_token}};
         }},
        {"recurring_obligation_cancel", "till",
         [](FaultTill& t) -> json {
           // A bank charge cancelled by the manager, so the plain "till" is enough.
           return {{"occurrenceId", charge_due(t, "bank")}, {"reason", "fin du bail"}, {"authToken", t.manager_token}};
         }},
        {"notification_create", "till",
         [](FaultTill& t) -> json {
           return {{"draft", {{"title", "Inventaire"}, {"message", "Samedi"}}}, {"authToken", t.manager_token}};
         }},
        {"notification_mark_read", "till",
         [](FaultTill& t) -> json { return {{"notificationId", "stock:p2"}, {"authToken", t.cashier_token}}; }},
    },
    {"expense_attachment_read", "expense_attachments_list", "expenses_list", "notifications_list",
     "recurring_charges_list"},
    {},
});

}  // namespace
}  // namespace kr::test
