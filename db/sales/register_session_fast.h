#pragma once
// The till saves its whole session state many times a minute, each time with
// every line of its six carts. Reading those lines into records only to
// write them straight back as the stored text is most of the save's work, so
// the usual shape is checked and written in one pass here.
//
// The result is exactly what the record reader and writer would give (same
// values, same stored text); anything outside the usual shape (a line as an
// array, a field of an unexpected type, bundle components, a non-finite
// number, ...) answers none, and the caller takes the record path, which
// gives the exact argument error.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "db/sales/register_session_state.h"

namespace kr::sales {

// The stored text of a parsed `clientCarts` value (client key → lines), as
// client_carts_json of its records writes it; none outside the usual shape.
std::optional<std::string> client_carts_text_of_value(const nlohmann::json& carts);

struct RegisterSessionSave {
  RegisterSessionState state;  // clientCarts left empty
  std::string carts_text;      // the stored client_carts_json
};

// A session argument in its usual shape read with its carts already as stored
// text; none otherwise.
std::optional<RegisterSessionSave> read_register_session_fast(const nlohmann::json& value);

// The fast read, else the record reader (which throws the argument error)
// and the record writer.
RegisterSessionSave read_register_session_save(const nlohmann::json& value);

// The held carts a till saves, read as above, then held to the bounds every
// sale keeps to (bounds.h): the discount and each line's quantity and price.
// Signs are checkout's to judge. Throws kr::Error with the bound's text.
RegisterSessionSave read_held_session_save(const nlohmann::json& value);
// The same bounds on a till state read whole, as a checkout sends it.
void require_session_bounds(const RegisterSessionState& state);

}  // namespace kr::sales
