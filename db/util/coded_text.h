#pragma once
// Coded texts: an error (a coded refusal) or a stored note that carries a
// machine-readable code instead of a finished sentence. The form is the
// marker "kr:", the code (an area, ".", a reason: "stock.confirm-required"),
// then optionally one blank and a compact JSON object of details whose keys
// are in ascending order; blank and detail are left out when the object has
// no members. The front end translates the code and fills in the detail.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "db/util/coded_refusal.h"

namespace kr {

// "kr:" + code.
std::string coded_error(std::string_view code);
// "kr:" + code, then " " + the compact detail when it has members. `detail`
// must be an object (or null for none).
// coded_refusal(code, detail) comes from db/util/coded_refusal.h.
// "kr:note." + kind, with the detail as for coded_refusal.
std::string coded_note_text(std::string_view kind, const nlohmann::json& detail = nullptr);

// The code carried by a text: the first "kr:" that starts the text or follows
// a character that is not a letter, digit (in the Unicode sense) or "_",
// up to the next Unicode white space or the end. None when there is no such
// marker or the code after it is empty.
std::optional<std::string> error_code_of(std::string_view text);

// A database error as the sales commands pass it on: a text that already
// carries a code is kept; one that holds the business-day guard's text
// "journee close ou en cours de cloture" becomes "kr:day.closed".
std::string refusal_normalize(std::string text);

}  // namespace kr
