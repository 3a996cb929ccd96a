// The argument readers: what each kind accepts, and the exact texts of what
// it refuses.
#include <gtest/gtest.h>

#include "app/command/arg_readers.h"
#include "app/command/json_found.h"

namespace kr::app {
namespace {

using nlohmann::json;

// Checks the readers that turn a command's JSON arguments into typed values, mostly through the
// exact text of their refusals. This helper runs a reader and returns the message of the Error it
// throws, or a fixed text when nothing is thrown, so a reader that accepts too much fails as a
// plain text difference. Other exceptions pass through and fail the test. The tests build a
// Payload, wrap it with a command name in an ArgSource, and read keys from it; refusals name both
// the key and the command.
std::string error_of(auto&& fn) {
  try {
    fn();
  } catch (const Error& e) {
    return e.what();
  }
  return "<no error>";
}

// The literals are parsed from text because their spelling decides the kind: 5.0 is floating point
// where 5 would be an integer. The cases also fix where exponents begin: 9999999999999998.0 is
// written out but 1e16 is not, and 0.00001 is written out but 2.5e-6 is not.
TEST(DescribeFound, NamesEachJsonValueAsTheMessagesDo) {
  struct Case {
    const char* json_text;
    const char* found;
  } cases[] = {
      {"null", "null"},
      {"true", "boolean `true`"},
      {"18446744073709551615", "integer `18446744073709551615`"},
      {"-3", "integer `-3`"},
      {"5.0", "floating point `5.0`"},
      {"-0.5", "floating point `-0.5`"},
      // A double is written as every record writer writes it.
      {"12.0", "floating point `12.0`"},
      {"-0.0", "floating point `-0.0`"},
      {"1e16", "floating point `1e16`"},
      {"9999999999999998.0", "floating point `9999999999999998.0`"},
      {"1e21", "floating point `1e21`"},
      {"1.5e-7", "floating point `1.5e-7`"},
      {"2.5e-6", "floating point `2.5e-6`"},
      {"0.00001", "floating point `0.00001`"},
      // Past the largest unsigned integer a literal is floating point.
      {"18446744073709551616", "floating point `1.8446744073709552e19`"},
      {R"("a\"b\\c\n")", R"(string "a\"b\\c\n")"},
      {R"("\u0001é")", "string \"\\u{1}é\""},
      {"[]", "sequence"},
      {"{}", "map"},
  };
  for (const auto& c : cases) EXPECT_EQ(describe_found(json::parse(c.json_text)), c.found) << c.json_text;
}

TEST(ArgReaders, OptionalKindsGiveNoneForAbsentOrNullButRefuseAWrongType) {
  Payload p = Payload::of_json(json::parse(R"({"a":null,"n":5,"s":"x","b":false,"f":1})"));
  ArgSource src{"cmd", p};
  EXPECT_EQ(read_opt_text(src, "a"), std::nullopt);
  EXPECT_EQ(read_opt_text(src, "missing"), std::nullopt);
  EXPECT_EQ(read_opt_text(src, "s"), "x");
  EXPECT_EQ(read_opt_bool(src, "b"), false);
  // The integer 1 is accepted where a floating point number is asked for; text and booleans get no
  // such conversion.
  EXPECT_EQ(read_opt_f64(src, "f"), 1.0);
  EXPECT_EQ(error_of([&] { read_opt_text(src, "n"); }),
            "invalid args `n` for command `cmd`: invalid type: integer `5`, expected a string");
  EXPECT_EQ(error_of([&] { read_opt_bool(src, "s"); }),
            "invalid args `s` for command `cmd`: invalid type: string \"x\", expected a boolean");

  Payload bytes = Payload::of_bytes("zz");
  // A bytes payload has no keys at all, so even an optional argument is an error here and not
  // simply absent.
  EXPECT_EQ(error_of([&] { read_opt_text(ArgSource{"cmd", bytes}, "a"); }),
            "invalid args `a` for command `cmd`: command cmd expected a value for key a but the IPC call used a "
            "bytes payload");
}

TEST(ArgReaders, RequiredKindsFollowTheirRules) {
  Payload p = Payload::of_json(json::parse(
      R"({"t":"","one":1,"b":1,"null":null,"ids":["a","b"],"mixed":["a",2],"none":[],"big":4294967295,"h":12.5})"));
  ArgSource src{"cmd", p};
  // Empty text is a value: a required argument may be empty, but not missing.
  EXPECT_EQ(read_text(src, "t"), "");
  EXPECT_EQ(read_f64(src, "one"), 1.0);
  EXPECT_EQ(read_f64(src, "h"), 12.5);
  // 4294967295 is the largest value 32 unsigned bits hold, so the upper end of the range is
  // included.
  EXPECT_EQ(read_u32(src, "big"), 4294967295u);
  // For a raw JSON value, a null that is present counts as given; only a missing key is refused,
  // as with "absent" below.
  EXPECT_EQ(read_json_value(src, "null"), json(nullptr));
  EXPECT_EQ(read_text_list(src, "ids"), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(read_text_list(src, "none").empty());
  EXPECT_EQ(error_of([&] { read_bool(src, "b"); }),
            "invalid args `b` for command `cmd`: invalid type: integer `1`, expected a boolean");
  // The message describes the element at fault, the integer 2, but names the key of the whole list
  // and not the position.
  EXPECT_EQ(error_of([&] { read_text_list(src, "mixed"); }),
            "invalid args `mixed` for command `cmd`: invalid type: integer `2`, expected a string");
  EXPECT_EQ(error_of([&] { read_json_value(src, "absent"); }),
            "invalid args `absent` for command `cmd`: command cmd missing required key absent");
  EXPECT_EQ(error_of([&] { read_byte_list(src, "h"); }),
            "invalid args `h` for command `cmd`: invalid type: floating point `12.5`, expected a sequence");
  // An empty key gets its own wording, different from that of a key not found.
  EXPECT_EQ(error_of([&] { read_text(src, ""); }),
            "invalid args `` for command `cmd`: command cmd has an argument with no name with a non-optional value");
}

// Both ends of the range, 0 and 255, are taken. 2.0 is refused although it is a whole number,
// because it was written as floating point.
TEST(ArgReaders, ByteListsTakeIntegersFromZeroTo255Only) {
  Payload p = Payload::of_json(json::parse(R"({"ok":[0,255,7],"f":[1,2.0]})"));
  ArgSource src{"save_export_bytes", p};
  EXPECT_EQ(read_byte_list(src, "ok"), (std::vector<std::uint8_t>{0, 255, 7}));
  EXPECT_EQ(error_of([&] { read_byte_list(src, "f"); }),
            "invalid args `f` for command `save_export_bytes`: invalid type: floating point `2.0`, expected u8");
}

TEST(ArgReaders, RecordsAndChoicesCarryTheirOwnersMessages) {
  Payload p = Payload::of_json(json::parse(R"({"r":{"id":1},"two":{"a":1,"b":2},"num":3,"day":"daily"})"));
  ArgSource src{"reports_sales_figures", p};
  // The record's own reader throws only the bare reason; read_record puts the key and the command
  // in front of it, so a reader need not know where its value came from.
  auto reader = [](const json& v) -> std::string {
    if (!v.is_object()) throw Error("invalid type: " + describe_found(v) + ", expected struct Thing");
    return "ok";
  };
  EXPECT_EQ(read_record(src, "r", reader), "ok");
  EXPECT_EQ(error_of([&] { read_record(src, "num", reader); }),
            "invalid args `num` for command `reports_sales_figures`: invalid type: integer `3`, expected struct "
            "Thing");
  // The reader is given no value when the key is absent: the result is none, where this reader
  // would have thrown on anything but an object.
  EXPECT_EQ(read_opt_record(src, "absent", reader), std::nullopt);

  // A choice is either a bare string, its name, or a map whose single key is the name. "daily"
  // gives "daily"; a map with two keys is ambiguous and refused, and so is a number.
  auto choice = [](const json& v) { return choice_of(v).first; };
  EXPECT_EQ(read_record(src, "day", choice), "daily");
  EXPECT_EQ(error_of([&] { read_record(src, "two", choice); }),
            "invalid args `two` for command `reports_sales_figures`: invalid value: map, expected map with a single "
            "key");
  EXPECT_EQ(error_of([&] { read_record(src, "num", choice); }),
            "invalid args `num` for command `reports_sales_figures`: invalid type: integer `3`, expected string or "
            "map");
}

}  // namespace
}  // namespace kr::app
