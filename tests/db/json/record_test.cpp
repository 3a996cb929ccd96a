// The record framework: both readers, both forms, the exact messages and
// positions, and the byte-exact writer.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "db/json/record.h"
#include "db/util/json_text.h"

namespace kr::json {
namespace {

// One field for each way the schema below can treat a member: required, defaulted, nullable, left
// out when empty, and renamed. The initialisers matter to the tests, since a field missing from
// the input keeps them: `kind` stays "unit" and `open` stays true.
struct Tally {
  std::string id;
  std::string kind = "unit";
  double amount = 0;
  bool open = true;
  std::optional<std::string> note;
  std::optional<std::int32_t> count;
  std::vector<std::string> tags;
  std::optional<std::string> register_id;
};

}  // namespace

// The unnamed namespace is closed around this because an explicit specialization has to be
// declared in a namespace that encloses the primary template. `Tally` itself can still be named
// here.
template <>
struct Schema<Tally> {
  // This text reaches the messages, as in "expected struct Tally with 8 elements".
  static constexpr std::string_view name = "Tally";
  // The order here is both the order the writer emits and the position each field has in the array
  // form, so moving an entry changes the expected texts and the lengths in the messages. `id` and
  // `amount` are the fields an object cannot leave out. `count` and `tags` vanish from the output
  // when unset or empty, while an unset `note` or `registerId` is written as null.
  static constexpr std::array fields = {
      field<&Tally::id>("id"),
      field<&Tally::kind>("kind", {.absent = Absent::Keep}),
      field<&Tally::amount>("amount"),
      field<&Tally::open>("open", {.absent = Absent::Keep}),
      field<&Tally::note>("note", {.absent = Absent::KeepInObject}),
      field<&Tally::count>("count", {.emit = Emit::WhenSet}),
      field<&Tally::tags>("tags", {.absent = Absent::Keep, .emit = Emit::WhenNotEmpty}),
      field<&Tally::register_id>("registerId", {.aliases = {"register_id"}}),
  };
};

namespace {

// Turns a refusal into its message so that it can be compared as a string. Only `Error` is caught;
// another exception type escapes and fails the test.
std::string error_of(auto&& fn) {
  try {
    fn();
  } catch (const Error& e) {
    return e.what();
  }
  // A read that wrongly succeeds yields this text, which matches none of the expected messages, so
  // the comparison fails.
  return "<no error>";
}

// Reads the record straight from the text, so a message carries a line and column. `value_error`
// below goes through a parsed value first, which has no positions left to report.
std::string text_error(std::string_view text) { return error_of([&] { read_text_as<Tally>(text); }); }
std::string value_error(std::string_view text) {
  return error_of([&] { read_value_as<Tally>(parse_json_text(text)); });
}

TEST(JsonRecord, ReadsBothFormsWithDefaultsAndWritesInFieldOrder) {
  // The keys are out of schema order, `x` is unknown and holds a nested value that must be
  // skipped, and the integer 5 has to read as the double 5.0.
  const char* object = R"({"amount":5,"id":"a","x":[1,{"y":null}]})";
  // Both readers' results go through one loop body, so they are held to identical expectations.
  for (const Tally& t : {read_text_as<Tally>(object), read_value_as<Tally>(parse_json_text(object))}) {
    EXPECT_EQ(t.kind, "unit");
    EXPECT_EQ(t.amount, 5.0);
    EXPECT_TRUE(t.open);
    // `count` and `tags` are absent here because they are unset and empty; the nulls of `note` and
    // `registerId` are written out.
    EXPECT_EQ(to_json_text(t), R"({"id":"a","kind":"unit","amount":5.0,"open":true,"note":null,"registerId":null})");
  }
  // Values are matched by position alone: the sixth, 7, is `count` and the eighth, "r", is
  // `registerId`.
  const char* array = R"(["a","pack",2.5,false,"n",7,["t"],"r"])";
  for (const Tally& t : {read_text_as<Tally>(array), read_value_as<Tally>(parse_json_text(array))}) {
    EXPECT_EQ(to_json_text(t),
              R"({"id":"a","kind":"pack","amount":2.5,"open":false,"note":"n","count":7,"tags":["t"],"registerId":"r"})");
  }
  // A short array keeps the defaults of its tail, up to a refused field.
  EXPECT_EQ(read_text_as<Tally>(R"(["a","k",1,true,null])").note, std::nullopt);
  // The alias is accepted on reading only; the writer uses `registerId`, as the texts above show.
  EXPECT_EQ(read_value_as<Tally>(parse_json_text(R"({"id":"a","amount":1,"register_id":"r"})")).register_id, "r");
}

// Messages shared by both readers; the text reader adds the position.
TEST(JsonRecord, RefusesWithTheReaderMessages) {
  struct Case {
    const char* text;
    const char* value_message;  // parsed value
    const char* text_message;   // JSON text
  };
  // A column is the number of bytes consumed on the line when the refusal is raised. A wrong
  // scalar is reported after it is read: the string "12" ends at column 23. A map where a sequence
  // belongs is reported before its brace is consumed, hence 28 and not 29. A duplicate is found at
  // the end of the second key, before its value. With nine elements the messages differ in more
  // than position: a parsed array knows its length, while the text reader meets an extra element.
  const Case cases[] = {
      {R"({"id":"a"})", "missing field `amount`", "missing field `amount` at line 1 column 10"},
      {R"({"amount":1})", "missing field `id`", "missing field `id` at line 1 column 12"},
      {R"({"id":"a","amount":"12"})", "invalid type: string \"12\", expected f64",
       "invalid type: string \"12\", expected f64 at line 1 column 23"},
      {R"({"id":"a","amount":1,"open":1})", "invalid type: integer `1`, expected a boolean",
       "invalid type: integer `1`, expected a boolean at line 1 column 29"},
      {R"({"id":"a","amount":1,"open":null})", "invalid type: null, expected a boolean",
       "invalid type: null, expected a boolean at line 1 column 32"},
      {R"({"id":"a","amount":1,"tags":null})", "invalid type: null, expected a sequence",
       "invalid type: null, expected a sequence at line 1 column 32"},
      {R"({"id":"a","amount":1,"tags":{}})", "invalid type: map, expected a sequence",
       "invalid type: map, expected a sequence at line 1 column 28"},
      {R"({"id":"a","amount":1,"tags":[1]})", "invalid type: integer `1`, expected a string",
       "invalid type: integer `1`, expected a string at line 1 column 30"},
      {R"({"id":"a","amount":1,"count":3000000000})", "invalid value: integer `3000000000`, expected i32",
       "invalid value: integer `3000000000`, expected i32 at line 1 column 39"},
      {R"({"id":"a","amount":1,"count":1.5})", "invalid type: floating point `1.5`, expected i32",
       "invalid type: floating point `1.5`, expected i32 at line 1 column 32"},
      {R"({"id":"a","amount":1,"registerId":"r","register_id":"s"})", "duplicate field `registerId`",
       "duplicate field `registerId` at line 1 column 51"},
      {"[]", "invalid length 0, expected struct Tally with 8 elements",
       "invalid length 0, expected struct Tally with 8 elements at line 1 column 2"},
      {R"(["a","k"])", "invalid length 2, expected struct Tally with 8 elements",
       "invalid length 2, expected struct Tally with 8 elements at line 1 column 9"},
      // The array form refuses a missing `note`, which the object form defaults.
      {R"(["a","k",1,true])", "invalid length 4, expected struct Tally with 8 elements",
       "invalid length 4, expected struct Tally with 8 elements at line 1 column 16"},
      {R"(["a","k",1,true,null,null,[],null,0])", "invalid length 9, expected fewer elements in array",
       "trailing characters at line 1 column 35"},
      {"12", "invalid type: integer `12`, expected struct Tally",
       "invalid type: integer `12`, expected struct Tally at line 1 column 2"},
      {"null", "invalid type: null, expected struct Tally", "invalid type: null, expected struct Tally at line 1 column 4"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(value_error(c.text), c.value_message) << c.text;
    EXPECT_EQ(text_error(c.text), c.text_message) << c.text;
  }
}

TEST(JsonRecord, TextReaderOnlyFailures) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  ", "EOF while parsing a value at line 1 column 2"},
      {R"({"id":"a","id":"b","amount":1})", "duplicate field `id` at line 1 column 14"},
      {R"({"id":"a","amount":1} x)", "trailing characters at line 1 column 23"},
      {R"({"id":"a","amount":1,})", "trailing comma at line 1 column 22"},
      {R"({"id":"a" "amount":1})", "expected `,` or `}` at line 1 column 11"},
      {R"({"id" "a"})", "expected `:` at line 1 column 7"},
      {R"({"id":"a","amount":1e999})", "number out of range at line 1 column 24"},
      {R"({"id":"a","amount":-1e999})", "number out of range at line 1 column 25"},
      {R"({"id":"a","amount":1,"zz":[1,2,]})", "trailing comma at line 1 column 32"},
      {R"({"id":"a","amount":1,"zz":[1,2,})", "expected value at line 1 column 32"},
      {R"({"id":"a","amount":1,"zz":tru})", "expected ident at line 1 column 30"},
      {R"({"id":"a\q","amount":1})", "invalid escape at line 1 column 10"},
      {"{\"id\":\"a\nb\",\"amount\":1}", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {"{\"id\":\"a\",\n\"amount\":\"x\"}", "invalid type: string \"x\", expected f64 at line 2 column 12"},
      {R"({"id":"a)", "EOF while parsing a string at line 1 column 8"},
      {R"({"id":"a",)", "EOF while parsing a value at line 1 column 10"},
      {R"({"id":"a")", "EOF while parsing an object at line 1 column 9"},
      {R"(["a",)", "EOF while parsing a value at line 1 column 5"},
      {R"({"amount":01})", "invalid number at line 1 column 12"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_error(c.text), c.message) << c.text;
  // Escapes in a key unescape before matching; case matters.
  EXPECT_EQ(read_text_as<Tally>(R"({"\u0069d":"a","amount":1,"Kind":"x"})").kind, "unit");
  // Tiny numbers read as zero, not as out of range.
  EXPECT_EQ(read_text_as<Tally>(R"({"id":"a","amount":1e-999})").amount, 0.0);
}

TEST(JsonRecord, NestingLimitCountsSkippedValues) {
  // The record is the first open value: 126 more arrays are fine, 127 fail.
  auto nested = [](int depth) {
    return R"({"id":"a","amount":1,"zz":)" + std::string(static_cast<std::size_t>(depth), '[') +
           std::string(static_cast<std::size_t>(depth), ']') + "}";
  };
  EXPECT_EQ(read_text_as<Tally>(nested(126)).id, "a");
  // The prefix up to the first bracket is 26 bytes, so the 127th bracket sits at column 153, and
  // that is where the limit is hit.
  EXPECT_EQ(text_error(nested(127)), "recursion limit exceeded at line 1 column 153");
}

TEST(JsonRecord, ListsOfRecordsReportTheFirstBadElement) {
  // The position counts from the start of the whole text, not of the element: the second object
  // closes at byte 33.
  EXPECT_EQ(error_of([] { read_text_as<std::vector<Tally>>(R"([{"id":"a","amount":1},{"id":"b"}])"); }),
            "missing field `amount` at line 1 column 33");
  EXPECT_EQ(error_of([] { read_text_as<std::vector<Tally>>("null"); }),
            "invalid type: null, expected a sequence at line 1 column 4");
  EXPECT_EQ(error_of([] { read_text_as<std::vector<std::string>>("[] x"); }), "trailing characters at line 1 column 4");
  EXPECT_EQ(error_of([] { read_text_as<std::vector<std::string>>(R"(["a",])"); }), "trailing comma at line 1 column 6");
  EXPECT_EQ(error_of([] { read_text_as<std::vector<std::string>>(R"(["a" "b"])"); }),
            "expected `,` or `]` at line 1 column 6");
  EXPECT_TRUE(read_text_as<std::vector<std::string>>(" [ ] ").empty());
}

TEST(JsonWrite, NumbersInTheirShortestForm) {
  struct Case {
    double value;
    const char* text;
  };
  // Magnitudes from 1e-5 up to but not including 1e16 are written in fixed form, with ".0" added
  // to whole values; beyond either end an exponent is used. 9999999999999998.0 is the last double
  // before 1e16. NaN and infinity have no JSON number and become null, and negative zero keeps its
  // sign.
  const Case cases[] = {
      {0.0, "0.0"},       {-0.0, "-0.0"},        {100, "100.0"},       {12.5, "12.5"},
      {1.005, "1.005"},   {0.1 + 0.2, "0.30000000000000004"},          {1e-5, "0.00001"},
      {9.9e-6, "9.9e-6"}, {1.5e-7, "1.5e-7"},    {2.5e-6, "2.5e-6"},   {1e16, "1e16"},
      {9999999999999998.0, "9999999999999998.0"}, {1.5e20, "1.5e20"}, {-1e300, "-1e300"},
      {std::nan(""), "null"}, {std::numeric_limits<double>::infinity(), "null"},
      // Whole values below 2^53 take a shorter road to the same digits.
      {-5, "-5.0"}, {1e15, "1000000000000000.0"}, {-9007199254740991.0, "-9007199254740991.0"},
      {9007199254740992.0, "9007199254740992.0"}, {0.5, "0.5"}, {-2.5, "-2.5"},
  };
  for (const auto& c : cases) {
    // The writers append to the string they are given, so each case needs an empty one.
    std::string out;
    write_number(out, c.value);
    EXPECT_EQ(out, c.text);
  }
}

// Prices and quantities take a shortcut to their digits: across decimals of
// one to six places, both signs and magnitudes up to and past the shortcut's
// bound, the text is the general search's (to_chars' shortest fixed form).
TEST(JsonWrite, ShortDecimalsGiveTheGeneralSearchsDigits) {
  // Without a precision argument `to_chars` gives the shortest digits that read back to the same
  // double. It writes no terminator, so the length comes from the returned pointer.
  auto general = [](double v) {
    char buf[64];
    const char* end = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed).ptr;
    std::string t(buf, static_cast<std::size_t>(end - buf));
    if (t.find('.') == std::string::npos) t += ".0";
    return t;
  };
  std::vector<double> values;
  // For example k = -2993 over 100 gives -29.93, and over 10 gives -299.3.
  for (double scale : {10.0, 100.0, 1000.0, 1e4, 1e5, 1e6})
    for (std::int64_t k = -3000; k <= 3000; k += 7) values.push_back(static_cast<double>(k) / scale);
  for (double base : {0.001, 0.07, 1.0, 19.99, 12345.678, 999999.9999, 123456789.1234, 999999999.9, 1e9, 1.5e9})
    for (int step = -20; step <= 20; ++step) {
      values.push_back(base + step * 1e-4);
      values.push_back(std::nextafter(base + step * 1e-4, 1e300));  // digits no shortcut has
    }
  for (double v : {0.1 + 0.2, 1.005, 2.675, 0.015, 1e-4, 0.00015, 999999999.9999, -0.3, 4.35, 8.2e-3})
    values.push_back(v);
  for (double v : values) {
    // Below 1e-5 `write_number` turns to an exponent while `general` stays in fixed form, so the
    // two would differ: k = 3 over 1e6 is 0.000003 and is left out. Whole values and zero are
    // covered by the table in the test above.
    if (v == 0.0 || std::fabs(v) < 1e-5 || v == std::trunc(v)) continue;
    std::string out;
    write_number(out, v);
    // The hexadecimal form in the failure message identifies the exact double, which rounded
    // decimal output would not.
    ASSERT_EQ(out, general(v)) << std::hexfloat << v;
  }
}

TEST(JsonWrite, StringEscapes) {
  std::string out;
  write_string(out, std::string("a\"b\\c/\x7f\xc3\xa9\b\f\n\r\t\x01\x1f", 16));
  EXPECT_EQ(out, "\"a\\\"b\\\\c/\x7f\xc3\xa9\\b\\f\\n\\r\\t\\u0001\\u001f\"");
  Tally t;
  t.id = "é\u2028";
  // The trailing space also checks that whitespace after the record is accepted.
  EXPECT_EQ(read_text_as<Tally>(to_json_text(t) + " ").id, t.id);

  // Plain texts are scanned several bytes at a time: a byte to escape is
  // found wherever it sits in a text of several blocks, beside bytes of
  // UTF-8, DEL and the space just above the control characters, and a key
  // is escaped as a value is.
  const std::string plain = "ab\xc3\xa9\x7f/0123456789xyz \xff\x80" "GHIJKLMNOPQRSTUVWXYZ";
  struct Case {
    char byte;
    const char* escaped;
  } cases[] = {{'"', "\\\""}, {'\\', "\\\\"}, {'\n', "\\n"}, {'\x1f', "\\u001f"}, {'\0', "\\u0000"}};
  for (const Case& c : cases) {
    // The upper bound is inclusive so that the byte is also tried after the last character.
    for (std::size_t at = 0; at <= plain.size(); ++at) {
      std::string text = plain;
      // The count-and-character overload inserts '\0' as a real byte; a C string would end there.
      text.insert(at, 1, c.byte);
      std::string want = "\"" + plain.substr(0, at) + c.escaped + plain.substr(at) + "\"";
      out.clear();
      write_string(out, text);
      EXPECT_EQ(out, want) << at;
      out.clear();
      write_key(out, text);
      EXPECT_EQ(out, want + ":") << at;
      std::string room(6 * text.size() + 2, '\0');
      room.resize(static_cast<std::size_t>(put_string(room.data(), text) - room.data()));
      EXPECT_EQ(room, want) << at;
    }
  }
  out.clear();
  // With nothing to escape, the text comes out byte for byte. That includes \xff\x80, which is not
  // valid UTF-8: these string writers do not refuse it, unlike `json_value_text` in its default
  // mode.
  write_key(out, plain);
  EXPECT_EQ(out, "\"" + plain + "\":");
}

// Free-form values: the same number and text forms as the records, keys in
// the value's order, and the two ways of meeting a text that is not UTF-8.
TEST(JsonWrite, FreeFormValues) {
  // `nlohmann::json` sorts its keys, so "a" is written before "b" although it was read second. The
  // last number is the largest unsigned 64-bit integer, and it must stay an integer instead of
  // passing through a double.
  const auto parsed = nlohmann::json::parse(R"({"b":[1e16,1.5e-7,2.5e-6,-0.0,12.0,-3,18446744073709551615],"a":"é"})");
  EXPECT_EQ(json_value_text(parsed), R"({"a":"é","b":[1e16,1.5e-7,2.5e-6,-0.0,12.0,-3,18446744073709551615]})");
  // `ordered_json` keeps insertion order, so "z" stays ahead of "a".
  nlohmann::ordered_json ordered;
  ordered["z"] = 0.1;
  ordered["a"] = nullptr;
  EXPECT_EQ(json_value_text(ordered), R"({"z":0.1,"a":null})");

  // Two kinds of damage surround a valid é: a byte that can never occur in UTF-8, and a three-byte
  // sequence cut off after two. Each becomes a single U+FFFD, so the cut sequence counts as one
  // error, not two.
  const nlohmann::json bad = {{"t", std::string("a\xff\xc3\xa9\xe2\x82")}};
  EXPECT_EQ(json_value_text(bad, BadUtf8::Replace), "{\"t\":\"a\xef\xbf\xbd\xc3\xa9\xef\xbf\xbd\"}");
  try {
    json_value_text(bad);
    // Reached only if nothing was thrown; without it a writer that accepted the text would pass.
    ADD_FAILURE() << "bad UTF-8 written";
  } catch (const Error& e) {
    // The index is zero-based within the string, where "a" is byte 0.
    EXPECT_STREQ(e.what(), "invalid UTF-8 byte at index 1: 0xFF");
  }
}

// The writer's recursion has the readers' bound: 127 arrays open at once are
// written, the 128th is refused.
TEST(JsonWrite, NestingIsBounded) {
  // The innermost array is empty and already counts as one level, so the loop starts at 1 and
  // `depth` equals the number of opening brackets.
  auto nest = [](int depth) {
    nlohmann::json v = nlohmann::json::array();
    for (int i = 1; i < depth; ++i) v = nlohmann::json::array({std::move(v)});
    return v;
  };
  EXPECT_EQ(json_value_text(nest(127)), std::string(127, '[') + std::string(127, ']'));
  try {
    json_value_text(nest(128));
    ADD_FAILURE() << "128 levels written";
  } catch (const Error& e) {
    // There is no position in this message, since the writer walks a value and not a text.
    EXPECT_STREQ(e.what(), "recursion limit exceeded");
  }
}

}  // namespace
}  // namespace kr::json
