#pragma once
// Writing a customer's statement lines; never read back.
#include "db/json/record.h"
#include "db/sales/customer_statement_entry.h"

template <>
struct kr::json::Schema<kr::sales::CustomerStatementEntry> {
  using R = kr::sales::CustomerStatementEntry;
  static constexpr std::string_view name = "CustomerStatementEntry";
  static constexpr std::array fields = {
      field<&R::id>("id"),
      field<&R::timestamp>("timestamp"),
      field<&R::kind>("kind"),
      field<&R::reference>("reference"),
      field<&R::label>("label"),
      field<&R::debit>("debit"),
      field<&R::credit>("credit"),
      field<&R::balance>("balance"),
      field<&R::userName>("userName"),
      field<&R::dueDate>("dueDate"),
      field<&R::outstanding>("outstanding"),
      field<&R::overdue>("overdue"),
  };
};

namespace kr::sales {

inline void write_customer_statement_entry(std::string& out, const CustomerStatementEntry& entry) {
  kr::json::append_json(out, entry);
}

}  // namespace kr::sales
