#pragma once
// The byte-exact pieces of the JSON that records are written in. Every writer
// of a record goes through these, so that the same record gives the same
// bytes in a stored column, a command reply and a content tag.
#include <string>
#include <string_view>

namespace kr::json {

// A finite number as the shortest decimal text that reads back to the same
// double: magnitudes from 1e-5 up to (not including) 1e16 in plain decimals,
// a whole value keeping ".0" (100.0, 0.0, -0.0); others in exponent form with
// a lowercase e, no plus sign and no leading zero (1e16, 1.5e-7, -2.5e-6).
// NaN and the infinities are written as null.
void write_number(std::string& out, double value);

// A JSON string: the quotation mark and the backslash escaped, control
// characters below 0x20 as \b \t \n \f \r or \u00xx (lowercase hex); every
// other byte (slash, DEL, all of UTF-8) as it is.
void write_string(std::string& out, std::string_view text);

inline void write_bool(std::string& out, bool value) { out += value ? "true" : "false"; }
inline void write_null(std::string& out) { out += "null"; }

// `"key":` (the key written as a JSON string).
void write_key(std::string& out, std::string_view key);

}  // namespace kr::json
