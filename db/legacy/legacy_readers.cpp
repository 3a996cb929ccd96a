/*
 * Turns the whole text of each store into records. The record stores share one template, and the
 * requested type alone selects how the text is read; the settings object is walked key by key
 * instead, because the source text of one value is needed too.
 */
#include "db/legacy/legacy_readers.h"

#include "db/cash/cash_json.h"
#include "db/json/record.h"
#include "db/sales/cart_json.h"
#include "db/sales/sale_json.h"

namespace kr::legacy {

std::vector<sales::Sale> read_sales_json(std::string_view text) {
  return json::read_legacy_text_as<std::vector<sales::Sale>>(text);
}

std::vector<cash::WorkSession> read_work_sessions_json(std::string_view text) {
  return json::read_legacy_text_as<std::vector<cash::WorkSession>>(text);
}

std::vector<cash::CashMovement> read_cash_movements_json(std::string_view text) {
  return json::read_legacy_text_as<std::vector<cash::CashMovement>>(text);
}

std::vector<cash::RegisterShift> read_register_shifts(std::string_view text) {
  return json::read_legacy_text_as<std::vector<cash::RegisterShift>>(text);
}

sales::RegisterSessionState read_register_session_state(std::string_view text) {
  return json::read_legacy_text_as<sales::RegisterSessionState>(text);
}

LegacySettings parse_legacy_settings(std::string_view text) {
  json::TextReader t(text);
  // Looking before begin_object separates two failures: an empty text reports EOF, while "[]"
  // reports a wrong type.
  const auto c = t.peek();
  if (!c) t.fail_peek("EOF while parsing a value");
  if (*c != '{') t.fail_invalid_type("a map");
  t.begin_object();
  LegacySettings out;
  bool first = true;
  std::string scratch;
  while (const auto key = t.next_key(first, scratch)) {
    std::string k(*key);
    t.object_colon();
    // Moves past white space, so that the slice taken below starts on the value's first byte.
    t.peek();
    const std::size_t start = t.offset();
    nlohmann::json value = t.read_any();
    // Must follow read_any, when the offset marks the value's end, and precede the move of k.
    if (k == kUserProfilesKey) out.profiles_text = std::string(text.substr(start, t.offset() - start));
    out.entries.insert_or_assign(std::move(k), std::move(value));
  }
  t.end_object();
  t.end();
  return out;
}

}  // namespace kr::legacy
