// The JSON forms of expenses, receipts, charges, obligations and notices:
// every key in its order, absent texts as null, numbers and texts in the
// reply writer's forms, and the drafts' defaults.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "db/error.h"
#include "db/expenses/expense_records.h"
#include "db/expenses/notification_records.h"
#include "db/expenses/recurring_records.h"

namespace kr::test {
namespace {

using namespace expenses;

// Pins the JSON contract of the expense records without a database, in both directions. Going out,
// default records pass through the writers and keys() reduces the text to its top-level key names,
// which are compared as one string; a few values are then checked as literal fragments. Coming in,
// hand-built JSON values go to the draft readers, either to check defaults or, through
// read_error(), to check the exact refusal message.
std::string keys(const std::string& text) {
  std::string out;
  // The ordered variant keeps keys as they stand in the text; plain nlohmann::json would sort them
  // and hide a change of order.
  const auto v = nlohmann::ordered_json::parse(text);
  for (auto it = v.begin(); it != v.end(); ++it) out += (out.empty() ? "" : ",") + it.key();
  return out;
}

// Only Error is turned into text; an exception of another type escapes and fails the test. The
// "<no error>" result matches none of the expected messages, so a reader that wrongly accepts its
// input fails the comparison.
std::string read_error(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const Error& e) {
    return e.what();
  }
  return "<no error>";
}

TEST(ExpenseRecords, EveryKeyInItsOrder) {
  struct Case {
    std::string text, keys;
  } cases[] = {
      {write_expense_json(Expense{}),
       "id,timestamp,businessDate,category,amount,paymentMethod,note,supplierId,supplierName,userId,userName,"
       "registerId,sessionId,shiftId,cashMovementId,reversalOf,reversedBy,reversalReason"},
      {write_expense_attachment_content_json({ExpenseAttachment{}, {37, 80, 68}}),
       "id,expenseId,fileName,mimeType,byteSize,sha256,uploadedAt,uploadedBy,uploadedByName,content"},
      {write_app_notification_json(AppNotification{}),
       "id,title,message,level,createdAt,visibleFrom,visibleUntil,createdByName,sourceKind,sourceId,read"},
      {write_recurring_charge_json(RecurringCharge{}),
       "id,label,category,supplierId,supplierName,amount,paymentMethod,frequency,intervalCount,startDate,endDate,"
       "note,active,createdAt,createdBy,createdByName"},
      {json::to_json_text(RecurringObligation{}),
       "id,chargeId,label,category,supplierId,supplierName,paymentMethod,dueDate,amountDue,amountPaid,outstanding,"
       "status,overdue,cancelledReason,payments"},
      {json::to_json_text(RecurringPayment{}), "id,occurrenceId,expenseId,amount,paidAt,userName,reversed"},
  };
  // Default records leave their optional fields unset, so a writer that dropped absent values
  // would come up short here. Nested objects are not looked into.
  for (const auto& c : cases) EXPECT_EQ(keys(c.text), c.keys) << c.text;
  Expense e;
  e.amount = 1500;
  e.note = "ligne\nsuivante é";
  const std::string text = write_expense_json(e);
  EXPECT_NE(text.find(R"("amount":1500.0,)"), std::string::npos);
  EXPECT_NE(text.find(R"("note":"ligne\nsuivante é",)"), std::string::npos);
  EXPECT_NE(text.find(R"("registerId":null,)"), std::string::npos);
  // An integer field is written without a decimal part, unlike the amount above, where 1500
  // becomes 1500.0.
  EXPECT_NE(write_expense_attachment_content_json({ExpenseAttachment{.byte_size = 4096}, {}}).find(
                R"("byteSize":4096,)"),
            std::string::npos);
  EXPECT_EQ(write_expense_attachments_json({}), "[]");
}

TEST(ExpenseRecords, DraftsAndTheirDefaults) {
  // Drafts are also accepted as arrays, with values matched to fields by position, so reordering
  // the fields would break such callers.
  const auto d = read_expense_draft_value(
      nlohmann::json::array({"Loyer", 5, "card", "", nullptr, nullptr, "2025-02-27"}));
  EXPECT_FALSE(d.supplier_id);
  EXPECT_EQ(read_expense_draft_value({{"category", "x"}, {"amount", 1}, {"paymentMethod", "card"},
                                      {"businessDate", "2025-02-27"}})
                .note,
            "");
  // Keys are visited in order before missing ones are looked for.
  EXPECT_EQ(read_error([] { read_expense_draft_value({{"amount", "x"}, {"category", 1}}); }),
            "invalid type: string \"x\", expected f64");
  EXPECT_EQ(read_error([] { read_expense_draft_value({{"amount", "x"}}); }),
            "invalid type: string \"x\", expected f64");

  // intervalCount and active are left out on purpose, to show their defaults.
  const auto c = read_recurring_charge_draft_value({{"label", "Loyer"}, {"category", "Locaux"}, {"amount", 5},
                                                    {"paymentMethod", "bank"}, {"frequency", "monthly"},
                                                    {"startDate", "2025-01-01"}});
  EXPECT_EQ(c.interval_count, 1);
  EXPECT_TRUE(c.active);
  // The length reported is the zero-based place of the first missing element that has no default,
  // not the number sent. Eight are sent; intervalCount, at place 8, falls back to 1, and
  // startDate, at place 9, cannot.
  EXPECT_EQ(read_error([] {
              read_recurring_charge_draft_value(
                  nlohmann::json::array({nullptr, "Loyer", "Locaux", nullptr, nullptr, 5, "bank", "monthly"}));
            }),
            "invalid length 9, expected struct RecurringChargeDraft with 13 elements");
  // By the same count, the id at place 0 may be missing and the label at place 1 may not, so an
  // empty array reports 1.
  EXPECT_EQ(read_error([] { read_recurring_charge_draft_value(nlohmann::json::array()); }),
            "invalid length 1, expected struct RecurringChargeDraft with 13 elements");

  const auto n = read_notification_draft_value(nlohmann::json::array({"Titre", "Texte"}));
  EXPECT_EQ(n.level, "info");
  // A bare string is neither an object nor an array, so it is refused as a whole before any field
  // is read.
  EXPECT_EQ(read_error([] { read_notification_draft_value("x"); }),
            "invalid type: string \"x\", expected struct NotificationDraft");
}

}  // namespace
}  // namespace kr::test
