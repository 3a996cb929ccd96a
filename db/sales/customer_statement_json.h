/*
 * Turns statement entries into JSON, with a schema naming the keys and a handwritten writer that
 * puts out the same keys in the same order. The label needs its own codec because an entry holds
 * only a view of it. The schema and the writer must be changed together.
 */
#pragma once
// Writing a customer's statement lines; never read back.
#include "db/json/record.h"
#include "db/sales/customer_statement_entry.h"

namespace kr::sales {
// An entry's label: read back only as one of the fixed labels it points at.
struct StatementLabelCodec {
  // Returns the matching element of kStatementLabels, never a view of `text`: callers pass a
  // temporary string that is gone once the call ends, while the fixed labels last as long as the
  // program.
  static std::string_view from_label(const std::string& text) {
    for (const std::string_view label : kStatementLabels)
      if (label == text) return label;
    fail("unknown statement label");
  }
  static std::string_view from_value(const nlohmann::json& v) {
    return from_label(json::Codec<std::string>::from_value(v));
  }
  static std::string_view from_text(json::TextReader& t) { return from_label(json::Codec<std::string>::from_text(t)); }
  static void write(std::string& out, std::string_view label) { json::write_string(out, label); }
};
}  // namespace kr::sales

template <>
struct kr::json::Schema<kr::sales::CustomerStatementEntry> {
  using R = kr::sales::CustomerStatementEntry;
  static constexpr std::string_view name = "CustomerStatementEntry";
  static constexpr std::array fields = {
      field<&R::id>("id"),
      field<&R::timestamp>("timestamp"),
      field<&R::kind>("kind"),
      field<&R::reference>("reference"),
      field<&R::label, kr::sales::StatementLabelCodec>("label"),
      field<&R::debit>("debit"),
      field<&R::credit>("credit"),
      field<&R::balance>("balance"),
      field<&R::userName>("userName"),
      field<&R::dueDate>("dueDate"),
      field<&R::outstanding>("outstanding"),
      field<&R::overdue>("overdue"),
  };
};

// A statement carries thousands of entries: they are written by hand, the
// keys and their punctuation as whole pieces, in the schema's order above.
template <>
inline void kr::json::Codec<kr::sales::CustomerStatementEntry>::write(std::string& out,
                                                                      const kr::sales::CustomerStatementEntry& e) {
  // This checks the number of fields only: renaming or reordering them in the schema still
  // compiles and must be repeated below by hand.
  static_assert(Schema<kr::sales::CustomerStatementEntry>::fields.size() == 12,
                "a field added to the schema is written here too");
  // The first piece opens the object, the later ones start with the comma that ends the previous
  // value, and the overdue piece closes the object.
  out += R"({"id":)";
  write_string(out, e.id);
  out += R"(,"timestamp":)";
  write_string(out, e.timestamp);
  out += R"(,"kind":)";
  write_string(out, e.kind);
  out += R"(,"reference":)";
  write_string(out, e.reference);
  out += R"(,"label":)";
  write_string(out, e.label);
  out += R"(,"debit":)";
  write_number(out, e.debit);
  out += R"(,"credit":)";
  write_number(out, e.credit);
  out += R"(,"balance":)";
  write_number(out, e.balance);
  out += R"(,"userName":)";
  write_string(out, e.userName);
  out += R"(,"dueDate":)";
  // The key is written even without a due date, with null as its value.
  if (e.dueDate) write_string(out, *e.dueDate);
  else write_null(out);
  out += R"(,"outstanding":)";
  write_number(out, e.outstanding);
  out += e.overdue ? R"(,"overdue":true})" : R"(,"overdue":false})";
}

namespace kr::sales {

// Stands after the Codec specialisation, which has to be declared before any use that would
// instantiate the general writer.
inline void write_customer_statement_entry(std::string& out, const CustomerStatementEntry& entry) {
  kr::json::append_json(out, entry);
}

}  // namespace kr::sales
