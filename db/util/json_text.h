#pragma once
// Reading JSON text with the error texts the rest of the system shows: the
// reader's message ("EOF while parsing a value", "expected `,` or `}`",
// "trailing characters", "trailing comma", "key must be a string", ...),
// then " at line L column C" where reading stopped (both from 1; column 0
// when the text ended at the start of a line).
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kr {

// The nesting bound of every JSON text the program reads: at most 127
// arrays and objects open at once; opening the kJsonMaxDepth-th is refused
// with "recursion limit exceeded", as the record readers refuse it.
inline constexpr int kJsonMaxDepth = 128;

// Parses the whole text as one JSON value, with only JSON white space
// around it. A byte-order mark is not white space ("expected value at line
// 1 column 1"); nesting beyond the bound fails with "recursion limit
// exceeded". Throws kr::Error with the texts above.
nlohmann::json parse_json_text(std::string_view text);

// The same bound for readers that take a text that is not valid JSON as no
// value: a discarded value for a text that is not JSON or nests too deep.
nlohmann::json parse_json_or_discarded(std::string_view text);

// "recursion limit exceeded at line L column C" when the text nests beyond
// the bound, found by one scan that builds nothing.
std::optional<std::string> json_depth_fault(std::string_view text);

// The text of a failure of the JSON library. For a parse error of `text`,
// its message mapped to the reader's messages above, with the line and
// column computed from the error's byte offset in `text`; for any other
// failure (a value of the wrong type, a number out of range, a write that
// met bad UTF-8) the library's message alone, without its "[json.exception
// ...]" tag.
std::string json_error_text(const nlohmann::json::exception& e, std::string_view text);

}  // namespace kr
