#pragma once
// The byte-exact pieces of the JSON that records are written in. Every writer
// of a record goes through these, so that the same record gives the same
// bytes in a stored column, a command reply and a content tag.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace kr::json {

// A finite number as the shortest decimal text that reads back to the same
// double: magnitudes from 1e-5 up to (not including) 1e16 in plain decimals,
// a whole value keeping ".0" (100.0, 0.0, -0.0); others in exponent form with
// a lowercase e, no plus sign and no leading zero (1e16, 1.5e-7, -2.5e-6).
// NaN and the infinities are written as null.
void write_number(std::string& out, double value);

// The same number written at `p`, which has room for kNumberRoom bytes;
// returns the end of what it wrote.
inline constexpr std::size_t kNumberRoom = 40;
char* put_number(char* p, double value);

// A JSON string: the quotation mark and the backslash escaped, control
// characters below 0x20 as \b \t \n \f \r or \u00xx (lowercase hex); every
// other byte (slash, DEL, all of UTF-8) as it is.
void write_string(std::string& out, std::string_view text);
// The same string written at `p`, which has room for 6 bytes per byte of
// `text` and 2 more; returns the end of what it wrote.
char* put_string(char* p, std::string_view text);

inline void write_bool(std::string& out, bool value) { out += value ? "true" : "false"; }
inline void write_null(std::string& out) { out += "null"; }

// `"key":` (the key written as a JSON string).
void write_key(std::string& out, std::string_view key);
// The same for a key known to need no escape (a record's own keys, checked
// when its schema is compiled): copied as it is.
void write_plain_key(std::string& out, std::string_view key);

// An integer in decimal digits.
void write_integer(std::string& out, std::int64_t value);
void write_integer(std::string& out, std::uint64_t value);

// What a value writer does with a text that is not UTF-8.
enum class BadUtf8 {
  Keep,     // writes its bytes as they are (the record writers' form)
  Fail,     // fails with "invalid UTF-8 byte at index I: 0xHH"
  Replace,  // writes U+FFFD in place of each bad sequence
};

// The deepest nesting a value writer writes: as the readers, at most 127
// arrays and objects open at once; opening the 128th fails with "recursion
// limit exceeded". No value read by the program nests deeper, so the bound
// only keeps the writers' recursion finite.
inline constexpr int kWriteMaxDepth = 128;

// Any JSON value as compact text in the forms above: keys in the value's own
// order (sorted for a parsed object), numbers as write_number, texts as
// write_string. Every free-form value the program writes (replies, settings,
// refusal details, events) goes through these, so a double has one form
// everywhere. Failures throw kr::Error with the texts above.
void write_json_value(std::string& out, const nlohmann::json& value, BadUtf8 bad = BadUtf8::Keep);
void write_json_value(std::string& out, const nlohmann::ordered_json& value, BadUtf8 bad = BadUtf8::Keep);
std::string json_value_text(const nlohmann::json& value, BadUtf8 bad = BadUtf8::Fail);
std::string json_value_text(const nlohmann::ordered_json& value, BadUtf8 bad = BadUtf8::Fail);

}  // namespace kr::json
