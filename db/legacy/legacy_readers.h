#pragma once
// The JSON stores of the older application, from their whole text to the
// system's own records: "sales.json" (Sale), "sessions.json" (WorkSession),
// "cash-movements.json" (CashMovement), "shifts.json" (RegisterShift), one
// "*.session.json" per register (RegisterSessionState) and
// "settings-store.json" (setting key to any JSON value).
//
// Each file is one strict JSON value with only white space (space, tab,
// line feed, carriage return) around it; a byte-order mark is not white
// space. A file reads whole or not at all: the first failure throws
// kr::Error with the reader's message and " at line L column C" (line from
// 1, column in bytes from the start of the line), for instance "EOF while
// parsing a value at line 1 column 0" for an empty text. Values under keys a
// record does not know are skipped at any depth; what is kept (records, and
// the free JSON of assignedClients, bundleComponents and the settings) nests
// at most 127 levels ("recursion limit exceeded"). Nothing is checked beyond
// the JSON types: the importers decide what the values mean.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/cash/cash_records.h"
#include "db/sales/register_session_state.h"
#include "db/sales/sale.h"

namespace kr::legacy {

std::vector<sales::Sale> read_sales_json(std::string_view text);
std::vector<cash::WorkSession> read_work_sessions_json(std::string_view text);
std::vector<cash::CashMovement> read_cash_movements_json(std::string_view text);
std::vector<cash::RegisterShift> read_register_shifts(std::string_view text);
sales::RegisterSessionState read_register_session_state(std::string_view text);

// The settings store: one JSON object; a key given twice keeps its later
// value. Key order carries no meaning.
struct LegacySettings {
  std::map<std::string, nlohmann::json> entries;
  // The text of the (last) "kr-user-profiles" value as the file wrote it:
  // the profile reader reads it again, because a parsed value no longer
  // shows a key that a profile repeats.
  std::optional<std::string> profiles_text;
};
inline constexpr std::string_view kUserProfilesKey = "kr-user-profiles";

LegacySettings parse_legacy_settings(std::string_view text);

}  // namespace kr::legacy
