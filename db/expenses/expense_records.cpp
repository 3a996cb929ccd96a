#include "db/expenses/expense_records.h"

namespace kr::expenses {

std::string write_expense_json(const Expense& e) { return json::to_json_text(e); }
std::string write_expenses_json(const std::vector<Expense>& list) { return json::to_json_text(list); }
std::string write_expense_attachment_json(const ExpenseAttachment& a) { return json::to_json_text(a); }
std::string write_expense_attachments_json(const std::vector<ExpenseAttachment>& list) {
  return json::to_json_text(list);
}

std::string write_expense_attachment_content_json(const ExpenseAttachmentContent& a) {
  std::string out = json::to_json_text(a.attachment);
  out.pop_back();  // the nine keys stay open for the tenth
  out += ",\"content\":[";
  // Up to 8 MiB travel as one number per byte: written from a table of the
  // 256 texts rather than through a general number writer.
  static const auto digits = [] {
    std::array<std::string, 256> t;
    for (int i = 0; i < 256; ++i) t[i] = std::to_string(i);
    return t;
  }();
  out.reserve(out.size() + a.content.size() * 4 + 2);
  for (std::size_t i = 0; i < a.content.size(); ++i) {
    if (i) out += ',';
    out += digits[a.content[i]];
  }
  return out + "]}";
}

ExpenseDraft read_expense_draft_value(const nlohmann::json& v) { return json::read_value_as<ExpenseDraft>(v); }

}  // namespace kr::expenses
