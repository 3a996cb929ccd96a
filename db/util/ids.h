#pragma once
// Identifiers and time-stamp texts written by the database functions.
//
// An identifier is kind + "-" + milliseconds since 1970 + "-" + a suffix made
// of the sub-second nanoseconds and one process-wide counter, both in
// lowercase hexadecimal: two identifiers drawn at the same instant still
// differ in their counter part.
#include <string>
#include <string_view>

namespace kr {

// Whole milliseconds since 1970-01-01T00:00:00Z; "0" before 1970.
std::string now_unix_text();
// Hex of the sub-second nanoseconds, then hex of the next counter value.
std::string unique_id_suffix();
// kind + "-" + now_unix_text() + "-" + unique_id_suffix().
std::string new_id(std::string_view kind);
inline std::string new_family_id() { return new_id("family"); }
// The current UTC time as YYYY-MM-DDTHH:MM:SS.mmmZ.
std::string now_timestamp_text();

}  // namespace kr
