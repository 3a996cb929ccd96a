/*
 * Both quotings share one helper that wraps the text in a quote character and doubles that
 * character inside.
 */
#include "db/util/sql_quote.h"

namespace kr {

namespace {
std::string quote_with(std::string_view text, char q) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back(q);
  for (char c : text) {
    // The extra quote keeps the text from ending early: O'Neil becomes 'O''Neil'. An empty text
    // gives just the two outer quotes.
    if (c == q) out.push_back(q);
    out.push_back(c);
  }
  out.push_back(q);
  return out;
}
}  // namespace

std::string quote_sql_identifier(std::string_view name) { return quote_with(name, '"'); }

std::vector<std::string> quote_sql_identifiers(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  out.reserve(names.size());
  for (const auto& n : names) out.push_back(quote_sql_identifier(n));
  return out;
}

std::string sql_quote_literal(std::string_view text) { return quote_with(text, '\''); }

}  // namespace kr
