// JSON reading with the reader's error texts and positions.
#include <gtest/gtest.h>

#include <string>

#include "db/error.h"
#include "db/util/json_text.h"

namespace kr {
namespace {

// Holds parse_json_text to exact results: the full error text with line and column for bad input,
// the re-dumped value for good input. The first test goes through parse_error_of, which turns a
// parse into one string, either the thrown Error's text or a marker for success, so a single table
// can cover every failure. The last test skips the parser and hands a library exception straight
// to json_error_text.
std::string parse_error_of(const std::string& text) {
  try {
    parse_json_text(text);
  } catch (const Error& e) {
    return e.what();
  }
  // No expected text equals this marker, so a row whose input parses after all fails its
  // comparison instead of passing unseen.
  return "<parsed>";
}

TEST(ParseJsonText, ErrorTextsAndPositions) {
  struct Case {
    std::string text;
    const char* want;
  } cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"\n\n", "EOF while parsing a value at line 3 column 0"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"[] x", "trailing characters at line 1 column 4"},
      {"{} {}", "trailing characters at line 1 column 4"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 10"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"[,1]", "expected value at line 1 column 2"},
      {"{\n  \"a\": tru\n}", "expected ident at line 2 column 11"},
      {"hello", "expected value at line 1 column 1"},
      {"[nul]", "expected ident at line 1 column 5"},
      {"\"a\\qb\"", "invalid escape at line 1 column 4"},
      {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"-", "invalid number at line 1 column 1"},
      {"1.e5", "invalid number at line 1 column 3"},
      {"[1e400]", "number out of range at line 1 column 6"},
      {"\"\xFF\"", "invalid unicode code point at line 1 column 2"},
      // The record readers' bound: the 128th array or object open at once.
      {std::string(128, '[') + std::string(128, ']'), "recursion limit exceeded at line 1 column 128"},
      {std::string(100000, '['), "recursion limit exceeded at line 1 column 128"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_error_of(c.text), c.want) << c.text;
}

TEST(ParseJsonText, AcceptsWhatJsonAllows) {
  // nlohmann::json keeps object members sorted by key, so "a" comes out before "b", and dump
  // writes the escape as plain UTF-8.
  EXPECT_EQ(parse_json_text(" {\"b\":[1,2.5,null],\"a\":\"\\u00e9\"}\r\n").dump(), R"({"a":"é","b":[1,2.5,null]})");
  // One level below the refused 128; 127 opening and 127 closing brackets dump as 254 characters.
  EXPECT_EQ(parse_json_text(std::string(127, '[') + std::string(127, ']')).dump().size(), 254u);
  // Brackets inside strings are not nesting.
  EXPECT_NO_THROW(parse_json_text("\"" + std::string(200, '[') + "\\\"\""));
}

TEST(JsonErrorText, FailuresWithoutPositionLoseOnlyTheTag) {
  try {
    (void)nlohmann::json(5).get<std::string>();
    FAIL();
  } catch (const nlohmann::json::exception& e) {
    // The library's what() opens with a bracketed tag naming the exception and its number; the
    // sentence after it must survive whole.
    EXPECT_EQ(json_error_text(e, ""), "type must be string, but is number");
  }
}

}  // namespace
}  // namespace kr
