/*
 * Gives the other expense code plain value types and, after them, one Schema per type that ties
 * its members to JSON keys. expense_row fills an Expense from a database row and expense_write
 * stores one. The writers pass through the schemas to text, while a draft travels the other way,
 * from a parsed JSON value. The schemas stand after the types they name but ahead of the function
 * bodies in the .cpp, because an explicit specialization has to be declared before its first use.
 */
#pragma once
// The records of the shop's outgoing money: an expense, the draft the
// expense screen sends, and the receipts filed with an expense. Their JSON
// forms are the schemas below (every key written, absent texts as null).
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/json/record.h"

namespace kr::expenses {

// One row of `expenses` without its closure stamps.
struct Expense {
  std::string id;
  std::string timestamp;
  // Held as YYYY-MM-DD text, so that comparing two dates as texts also orders them in time.
  std::string business_date;
  std::string category;
  // Positive on a counter-expense too: the reversal copies the amount unchanged, and it is
  // reversal_of, not a sign, that tells the two apart.
  double amount = 0;
  std::string payment_method;
  std::string note;
  std::optional<std::string> supplier_id;
  // When supplier_id is set, insert_expense overwrites this with the contact's stored name.
  std::optional<std::string> supplier_name;
  std::string user_id;
  std::string user_name;
  std::optional<std::string> register_id;
  // Session, shift and movement are filled by expense_write for a cash expense; that function
  // leaves them as they are for card and bank.
  std::optional<std::string> session_id;
  std::optional<std::string> shift_id;
  // Derived from the expense's own id: expense "e1" has movement "cash-e1".
  std::optional<std::string> cash_movement_id;
  // Set on the counter-expense, whereas reversed_by is set on the expense it takes back;
  // reversal_reason is written on both rows.
  std::optional<std::string> reversal_of;
  std::optional<std::string> reversed_by;
  std::optional<std::string> reversal_reason;
  bool operator==(const Expense&) const = default;
};

// Carries no id, timestamp or user, so whoever turns a draft into an Expense has to supply them
// before expense_validate, which checks the id.
struct ExpenseDraft {
  std::string category;
  double amount = 0;
  std::string payment_method;
  std::string note;
  std::optional<std::string> supplier_id;
  std::optional<std::string> supplier_name;
  std::string business_date;
};

struct ExpenseAttachment {
  std::string id;
  std::string expense_id;
  std::string file_name;
  std::string mime_type;
  std::int64_t byte_size = 0;
  std::string sha256;
  std::string uploaded_at;
  std::string uploaded_by;
  std::string uploaded_by_name;
  bool operator==(const ExpenseAttachment&) const = default;
};

// The attachment's nine keys and, tenth at the same level, its bytes.
struct ExpenseAttachmentContent {
  ExpenseAttachment attachment;
  // In JSON the bytes 0 and 255 become "content":[0,255], so a byte costs up to four characters
  // with its comma.
  std::vector<std::uint8_t> content;
};

std::string write_expense_json(const Expense& e);
std::string write_expenses_json(const std::vector<Expense>& list);
std::string write_expense_attachment_json(const ExpenseAttachment& a);
std::string write_expense_attachments_json(const std::vector<ExpenseAttachment>& list);
std::string write_expense_attachment_content_json(const ExpenseAttachmentContent& a);
ExpenseDraft read_expense_draft_value(const nlohmann::json& v);

}  // namespace kr::expenses

template <>
struct kr::json::Schema<kr::expenses::Expense> {
  using R = kr::expenses::Expense;
  static constexpr std::string_view name = "Expense";
  // std::array deduces its element type from the list, so field<> has to yield one same type for
  // texts, numbers and optionals alike.
  static constexpr std::array fields = {
      field<&R::id>("id"),
      field<&R::timestamp>("timestamp"),
      field<&R::business_date>("businessDate"),
      field<&R::category>("category"),
      field<&R::amount>("amount"),
      field<&R::payment_method>("paymentMethod"),
      field<&R::note>("note"),
      field<&R::supplier_id>("supplierId"),
      field<&R::supplier_name>("supplierName"),
      field<&R::user_id>("userId"),
      field<&R::user_name>("userName"),
      field<&R::register_id>("registerId"),
      field<&R::session_id>("sessionId"),
      field<&R::shift_id>("shiftId"),
      field<&R::cash_movement_id>("cashMovementId"),
      field<&R::reversal_of>("reversalOf"),
      field<&R::reversed_by>("reversedBy"),
      field<&R::reversal_reason>("reversalReason"),
  };
};

template <>
struct kr::json::Schema<kr::expenses::ExpenseDraft> {
  using R = kr::expenses::ExpenseDraft;
  static constexpr std::string_view name = "ExpenseDraft";
  static constexpr std::array fields = {
      field<&R::category>("category"),
      field<&R::amount>("amount"),
      field<&R::payment_method>("paymentMethod"),
      field<&R::note>("note", {.absent = Absent::Keep}),
      field<&R::supplier_id>("supplierId"),
      field<&R::supplier_name>("supplierName"),
      field<&R::business_date>("businessDate"),
  };
};

template <>
struct kr::json::Schema<kr::expenses::ExpenseAttachment> {
  using R = kr::expenses::ExpenseAttachment;
  static constexpr std::string_view name = "ExpenseAttachment";
  static constexpr std::array fields = {
      field<&R::id>("id"),
      field<&R::expense_id>("expenseId"),
      field<&R::file_name>("fileName"),
      field<&R::mime_type>("mimeType"),
      field<&R::byte_size>("byteSize"),
      field<&R::sha256>("sha256"),
      field<&R::uploaded_at>("uploadedAt"),
      field<&R::uploaded_by>("uploadedBy"),
      field<&R::uploaded_by_name>("uploadedByName"),
  };
};
