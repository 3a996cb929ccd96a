// The common reading of LAN bodies: one table of bodies and the exact reply
// each gets, over a small sale-like record with a nested list of lines.
#include <gtest/gtest.h>

#include <functional>

#include "app/server/body_reader.h"
#include "tests/support/comma_numbers.h"

namespace kr::app::server {

namespace {
struct Line {
  std::string product_id;
  double quantity = 0;
  std::optional<std::string> note;
};
// Together the members cover the kinds a body can hold: an optional integer, a text, a nested
// list, a float, then four that a sender may leave out. The array form follows the order in the
// spec below, not the order here.
struct Sale {
  std::optional<std::int64_t> expected_cursor;
  std::string user_id;
  std::vector<Line> items;
  double total = 0;
  bool confirmed = false;
  std::int32_t count = 0;
  std::map<std::string, double> prices;
  nlohmann::json extra;
};
struct Patch {
  std::optional<std::string> name;
  std::optional<bool> active;
};
// Records the core reads with its own reader, inside a body and whole.
struct Charge {
  std::string kind;
  double amount = 0;
};
struct Terms {
  std::vector<Charge> charges;
  std::optional<double> total;
};
// A body record with a core record inside it, so a refusal raised within `terms` has to be worded
// with the path and position of the whole body.
struct Order {
  Terms terms;
  std::string note;
};
// It has both a Schema and a record_spec, so one body can go through either reader and the two
// refusals can be compared.
struct Single {
  std::string id;
};
}  // namespace
}  // namespace kr::app::server

// These specialisations need the namespace closed above: a template of kr::json can only be
// specialised from a namespace that encloses it, and kr::app::server does not.
template <>
struct kr::json::Schema<kr::app::server::Charge> {
  using R = kr::app::server::Charge;
  // This text reaches the sender, in refusals such as "expected struct Charge with 2 elements";
  // the 2 is the number of entries in `fields`.
  static constexpr std::string_view name = "Charge";
  static constexpr std::array fields = {field<&R::kind>("kind"), field<&R::amount>("amount")};
};
template <>
struct kr::json::Schema<kr::app::server::Terms> {
  using R = kr::app::server::Terms;
  static constexpr std::string_view name = "Terms";
  // With Absent::Keep the list may be left out, and `total` is optional, so `{}` is a whole Terms:
  // the body `{"terms":{}}` is refused for its missing `note` and not for its terms.
  static constexpr std::array fields = {field<&R::charges>("charges", {.absent = Absent::Keep}),
                                        field<&R::total>("total")};
};
template <>
struct kr::json::Schema<kr::app::server::Single> {
  using R = kr::app::server::Single;
  static constexpr std::string_view name = "Single";
  static constexpr std::array fields = {field<&R::id>("id")};
};

namespace kr::app::server {

// The record_spec specialisations stand ahead of the tests that read these records, because a
// specialisation declared after a use that would instantiate the template is ill-formed. Each spec
// is built on the first call, and later calls return the same object.
template <>
const RecordSpec<Line>& record_spec<Line>() {
  // `productId` is a second name for the same field, not another field. Either name fills it, and
  // both in one object count as a duplicate, reported under the first name, `product_id`.
  static const RecordSpec<Line> spec{"RestSaleItem",
                                     {field("product_id", &Line::product_id, {"productId"}),
                                      field("quantity", &Line::quantity), field("note", &Line::note)}};
  return spec;
}
template <>
const RecordSpec<Sale>& record_spec<Sale>() {
  // The order here is the order of the array form: `[null,"u",[],1]` fills expected_cursor,
  // user_id, items and total. The four field_or_default entries come last so that such an array
  // may stop before them. Adding, removing or moving a field changes the "8 elements" and the
  // `[3]` paths expected below.
  static const RecordSpec<Sale> spec{"RestSalePayload",
                                     {field("expected_cursor", &Sale::expected_cursor), field("user_id", &Sale::user_id),
                                      field("items", &Sale::items), field("total", &Sale::total),
                                      field_or_default("confirmed", &Sale::confirmed),
                                      field_or_default("count", &Sale::count),
                                      field_or_default("prices", &Sale::prices),
                                      field_or_default("extra", &Sale::extra)}};
  return spec;
}
template <>
const RecordSpec<Order>& record_spec<Order>() {
  // The core's reader takes over for `terms` only. It may be absent, while `note` is required,
  // unlike the optional `note` of Line.
  static const RecordSpec<Order> spec{"Order",
                                      {core_field_or_default("terms", &Order::terms), field("note", &Order::note)}};
  return spec;
}
template <>
const RecordSpec<Single>& record_spec<Single>() {
  static const RecordSpec<Single> spec{"Single", {field("id", &Single::id)}};
  return spec;
}
template <>
const RecordSpec<Patch>& record_spec<Patch>() {
  // Both fields have defaults, so `{}` and `[]` are accepted. The content type and size tests use
  // this record to keep the shape of the body out of the result.
  static const RecordSpec<Patch> spec{"UserPatch", {field_or_default("name", &Patch::name),
                                                    field_or_default("active", &Patch::active)}};
  return spec;
}

namespace {

// An empty content type adds no header at all, which is how the test of a request without
// Content-Type is made.
LanRequest json_request(std::string body, std::string content_type = "application/json") {
  LanRequest r;
  r.method = "POST";
  if (!content_type.empty()) r.headers.emplace_back("Content-Type", content_type);
  r.body = std::move(body);
  return r;
}

// Turns a refusal, which is thrown, into the reply it carries, so that a table can compare
// accepted and refused bodies alike. The value read is dropped. An exception of another type
// passes through and fails the test.
template <class R>
LanResponse outcome(const LanRequest& req) {
  try {
    read_json_body<R>(req);
    return empty_reply(200);
  } catch (const LanRefusal& r) {
    return r.response;
  }
}

// The same for the reader that works from a kr::json::Schema instead of a record_spec.
template <class R>
LanResponse core_outcome(const LanRequest& req) {
  try {
    read_core_json_body<R>(req);
    return empty_reply(200);
  } catch (const LanRefusal& r) {
    return r.response;
  }
}

// Accepted, and varied on purpose: both names of the product field, integers where floats are
// expected, a note left out and a note given as null, and none of the fields that have defaults.
const std::string kGood =
    R"({"user_id":"u","items":[{"product_id":"a","quantity":1},{"productId":"b","quantity":2.5,"note":null}],"total":3})";

// Broken JSON gets 400, and JSON that parses but has the wrong shape gets 422. The path of the
// member comes before the message, and there is none when the fault is in the record itself.
TEST(BodyReader, RefusalTable) {
  const std::string p400 = "Failed to parse the request body as JSON: ";
  const std::string p422 = "Failed to deserialize the JSON body into the target type: ";
  struct Case {
    std::string body;
    unsigned status;
    std::string text;  // "" for accepted
  };
  // Columns count from 1 and name the last byte read. In `{"items":[],"total":1}` the missing
  // user_id is only known at the closing brace, column 22; a repeated key is refused at its own
  // closing quote, before its value. An integer one past the range, such as 2147483648 for an i32,
  // is an invalid value, not an invalid type. In the last row the object is one level and the
  // brackets start at column 12, so the 127th bracket, at column 138, opens level 128.
  const std::vector<Case> cases = {
      {kGood, 200, ""},
      {kGood + "\n", 200, ""},
      {"", 400, p400 + "EOF while parsing a value at line 1 column 0"},
      {"  \n ", 400, p400 + "EOF while parsing a value at line 2 column 1"},
      {"null", 422, p422 + "invalid type: null, expected struct RestSalePayload at line 1 column 4"},
      {R"({"user_id":"u","items":[{"product_id":"a","quantity":1},{"product_id":"a","quantity":1},{"product_id":"c","quantity":"2"}],"total":1})",
       422, p422 + R"(items[2].quantity: invalid type: string "2", expected f64 at line 1 column 120)"},
      {R"({"user_id":"u","items":[{"quantity":1}],"total":1})", 422,
       p422 + "items[0]: missing field `product_id` at line 1 column 38"},
      {R"({"items":[],"total":1})", 422, p422 + "missing field `user_id` at line 1 column 22"},
      {R"({"user_id":"u","user_id":"v","items":[],"total":1})", 422,
       p422 + "duplicate field `user_id` at line 1 column 24"},
      {R"({"user_id":"u","items":[{"product_id":"a","productId":"b","quantity":1}],"total":1})", 422,
       p422 + "items[0]: duplicate field `product_id` at line 1 column 53"},
      {R"({"user_id":12,"items":[],"total":1})", 422, p422 + "user_id: invalid type: integer `12`, expected a string at line 1 column 13"},
      {R"({"user_id":"u","items":null,"total":1})", 422, p422 + "items: invalid type: null, expected a sequence at line 1 column 27"},
      {R"({"user_id":"u","items":[{"product_id":"a","quantity":1},],"total":1})", 400, p400 + "items: trailing comma at line 1 column 57"},
      {R"({"user_id":"u","items":["x"],"total":1})", 422,
       p422 + R"(items[0]: invalid type: string "x", expected struct RestSaleItem at line 1 column 27)"},
      {R"({"user_id":"u","items":[],"total":1e400})", 400, p400 + "total: number out of range at line 1 column 39"},
      {R"({"user_id":"u","items":[],"total":1,"expected_cursor":2.0})", 422,
       p422 + "expected_cursor: invalid type: floating point `2.0`, expected i64 at line 1 column 57"},
      {R"({"user_id":"u","items":[],"total":1,"expected_cursor":9223372036854775808})", 422,
       p422 + "expected_cursor: invalid value: integer `9223372036854775808`, expected i64 at line 1 column 73"},
      {R"({"user_id":"u","items":[],"total":1,"count":2147483648})", 422,
       p422 + "count: invalid value: integer `2147483648`, expected i32 at line 1 column 54"},
      {R"({"user_id":"u","items":[],"total":1,"confirmed":1})", 422,
       p422 + "confirmed: invalid type: integer `1`, expected a boolean at line 1 column 49"},
      {R"({"user_id":"u","items":[],"total":1,"prices":{"a":1,"b":"x"}})", 422,
       p422 + R"(prices.b: invalid type: string "x", expected f64 at line 1 column 59)"},
      {R"({"user_id":"u","items":[],"total":1,"Unknown":{"deep":[1,2,{"x":null}]}})", 200, ""},
      {R"({"user_id":"u","items":[],"total":1,"Unknown":[1,}})", 400, p400 + "Unknown: expected value at line 1 column 50"},
      {R"({"user_id":"u","items":[],"total":1} {})", 400, p400 + "trailing characters at line 1 column 38"},
      {R"([null])", 422, p422 + "invalid length 1, expected struct RestSalePayload with 8 elements at line 1 column 6"},
      {R"(["u"])", 422, p422 + R"([0]: invalid type: string "u", expected i64 at line 1 column 4)"},
      {R"([null,"u",[],1])", 200, ""},
      {R"([null,"u",[],1,true,1,{},null,9])", 400, p400 + "trailing characters at line 1 column 30"},
      {R"([null,"u",[],"1"])", 422, p422 + R"([3]: invalid type: string "1", expected f64 at line 1 column 16)"},
      // A text is UTF-8, wherever it stands: bytes that are not would be
      // stored as sent and break every reply and feed that writes them.
      {"[null,\"u\",[],\"\xff\"]", 400, p400 + "[3]: invalid unicode code point at line 1 column 15"},
      {"{\"user_id\":\"c-\xff\xfe\",\"items\":[],\"total\":1}", 400,
       p400 + "user_id: invalid unicode code point at line 1 column 16"},
      {"{\"user_id\":\"\xc3\",\"items\":[],\"total\":1}", 400,
       p400 + "user_id: invalid unicode code point at line 1 column 13"},
      {"{\"user_id\":\"\xed\xa0\x80\",\"items\":[],\"total\":1}", 400,
       p400 + "user_id: invalid unicode code point at line 1 column 15"},
      {"{\"user_id\":\"u\",\"items\":[],\"total\":1,\"Unknown\":[\"a\\n\xc0\xaf\"]}", 400,
       p400 + "Unknown: invalid unicode code point at line 1 column 53"},
      {"{\"user_id\":\"Caf\xc3\xa9 \\u00e9 \xf0\x9f\x98\x80\",\"items\":[],\"total\":1}", 200, ""},
      // Values read only to be named are bounded like the others.
      {R"({"user_id":)" + std::string(200, '[') + "}", 400, p400 + "user_id: recursion limit exceeded at line 1 column 138"},
  };
  for (const auto& c : cases) {
    auto r = outcome<Sale>(json_request(c.body));
    EXPECT_EQ(r.status, c.status) << c.body;
    // For an accepted body only the status is checked.
    if (!c.text.empty()) {
      EXPECT_EQ(r.body, c.text) << c.body;
      EXPECT_EQ(r.content_type, "text/plain; charset=utf-8");
    }
  }
}

// The core's records give the same refusals as the body's own fields: the
// member's path, the position in the whole body, a repeated field refused.
TEST(BodyReader, CoreRecordsRefuseAsTheBodyDoes) {
  const std::string p400 = "Failed to parse the request body as JSON: ";
  const std::string p422 = "Failed to deserialize the JSON body into the target type: ";
  struct Case {
    // The reader is part of the row, so one table covers the body's reader and the core's.
    std::function<LanResponse(const LanRequest&)> read;
    std::string body;
    unsigned status;
    std::string text;
  };
  const auto order = outcome<Order>;
  const auto terms = core_outcome<Terms>;
  const std::vector<Case> cases = {
      {order, R"({"note":"n"})", 200, ""},
      {order, R"({"note":"n","terms":{"charges":[{"kind":"x","amount":1}],"total":2}})", 200, ""},
      {order, R"({"note":"n","terms":{"charges":[{"kind":"x"}]}})", 422,
       p422 + "terms.charges[0]: missing field `amount` at line 1 column 44"},
      {order, "{\"note\":\"n\",\n \"terms\":{\"charges\":[],\"charges\":[]}}", 422,
       p422 + "terms: duplicate field `charges` at line 2 column 32"},
      {order, R"({"note":"n","terms":null})", 422, p422 + "terms: invalid type: null, expected struct Terms at line 1 column 24"},
      {order, R"({"note":"n","terms":{"charges":[1,]}})", 400, p400 + "terms: trailing comma at line 1 column 35"},
      {order, R"({"terms":{}})", 422, p422 + "missing field `note` at line 1 column 12"},
      {terms, R"({"charges":[{"kind":"x","amount":1},{"kind":"y","amount":"2"}]})", 422,
       p422 + R"(charges[1].amount: invalid type: string "2", expected f64 at line 1 column 60)"},
      {terms, R"([[["x"]]])", 422, p422 + "[0][0]: invalid length 1, expected struct Charge with 2 elements at line 1 column 7"},
      {terms, R"({"total":1} x)", 400, p400 + "trailing characters at line 1 column 13"},
      {core_outcome<Single>, "[]", 422, p422 + "invalid length 0, expected struct Single with 1 element at line 1 column 2"},
      {outcome<Single>, "[]", 422, p422 + "invalid length 0, expected struct Single with 1 element at line 1 column 2"},
  };
  for (const auto& c : cases) {
    auto r = c.read(json_request(c.body));
    EXPECT_EQ(r.status, c.status) << c.body;
    if (!c.text.empty()) EXPECT_EQ(r.body, c.text) << c.body;
  }
}

TEST(BodyReader, ValuesAreReadStrictlyAndIntegersBecomeFloats) {
  auto sale = read_json_body<Sale>(json_request(kGood));
  ASSERT_EQ(sale.items.size(), 2u);
  EXPECT_EQ(sale.items[1].product_id, "b");
  EXPECT_DOUBLE_EQ(sale.items[1].quantity, 2.5);
  EXPECT_DOUBLE_EQ(sale.total, 3.0);
  // This note was an explicit null, which reads as no value.
  EXPECT_FALSE(sale.items[1].note);
  auto patch = read_json_body<Patch>(json_request("{}"));
  EXPECT_FALSE(patch.name);
  // An array shorter than the record is accepted when the fields it leaves out have defaults; for
  // Single the same `[]` is refused.
  EXPECT_FALSE(read_json_body<Patch>(json_request("[]")).active);
  // An empty body is not an empty record: it is refused even though no field of Patch is required.
  EXPECT_EQ(outcome<Patch>(json_request("")).status, 400u);
}

// The body's numbers are JSON's, with a decimal point, whatever language the
// desktop runs in: a phone's 2.5 kg at 12.75 is not 2 at 12.
TEST(BodyReader, NumbersKeepTheirDecimalsUnderAFrenchDesktop) {
  test::CommaNumbers french;
  KR_REQUIRE_COMMA_NUMBERS(french);
  // The price 1.5e1 has an exponent after its decimals, so a conversion that stopped at the point
  // would give 1 and not 15.
  auto sale = read_json_body<Sale>(json_request(
      R"({"user_id":"u","items":[{"product_id":"a","quantity":2.5}],"total":12.75,"prices":{"a":1.5e1}})"));
  ASSERT_EQ(sale.items.size(), 1u);
  EXPECT_DOUBLE_EQ(sale.items[0].quantity, 2.5);
  EXPECT_DOUBLE_EQ(sale.total, 12.75);
  EXPECT_DOUBLE_EQ(sale.prices.at("a"), 15.0);
  EXPECT_EQ(outcome<Sale>(json_request(R"({"user_id":"u","items":[],"total":1e400})")).status, 400u);
}

TEST(BodyReader, ContentTypeAndSize) {
  // Case and parameters do not matter, and a subtype ending in `+json` counts as JSON.
  for (const char* ok : {"application/json", "application/json; charset=utf-8", "Application/JSON",
                         "application/merge-patch+json", "application/vnd.shop+json"})
    EXPECT_EQ(outcome<Patch>(json_request("{}", ok)).status, 200u) << ok;
  // The refused ones come close: no header at all, a subtype that merely begins with `json`, and a
  // `+json` suffix with nothing before it.
  for (const char* bad : {"", "text/plain", "application/jsonx", "application/+json"}) {
    auto r = outcome<Patch>(json_request("{}", bad));
    EXPECT_EQ(r.status, 415u) << bad;
    EXPECT_EQ(r.body, "Expected request with `Content-Type: application/json`");
  }
  // The key and punctuation take 11 bytes, so with kBodyLimitBytes - 12 letters the object is one
  // byte under the limit, and the space added below brings it exactly there.
  std::string at_limit = "{\"name\":\"" + std::string(kBodyLimitBytes - 12, 'x') + "\"}";
  at_limit.resize(kBodyLimitBytes - 1, ' ');
  at_limit += ' ';
  ASSERT_EQ(at_limit.size(), kBodyLimitBytes);
  EXPECT_EQ(outcome<Patch>(json_request(at_limit)).status, 200u);
  // One more space is enough: the limit counts the bytes of the body, white space included, not
  // the size of the value.
  auto over = outcome<Patch>(json_request(at_limit + " "));
  EXPECT_EQ(over.status, 413u);
  EXPECT_EQ(over.body, "Failed to buffer the request body: length limit exceeded");
  // The flag alone refuses the request, however short the body that came with it.
  auto cut = json_request("{}");
  cut.body_too_large = true;
  EXPECT_EQ(outcome<Patch>(cut).status, 413u);
}

TEST(BodyReader, NestingStopsAt127Levels) {
  auto nested = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  EXPECT_NO_THROW(read_free_json_body(json_request(nested(127))));
  try {
    // The refusal comes at the opening bracket that goes too deep, hence column 128, before any
    // closing bracket is read.
    read_free_json_body(json_request(nested(128)));
    FAIL() << "128 levels were read";
  } catch (const LanRefusal& r) {
    EXPECT_EQ(r.response.status, 400u);
    EXPECT_EQ(r.response.body, "Failed to parse the request body as JSON: recursion limit exceeded at line 1 column 128");
  }
  // Free JSON keeps the last of a repeated key, where a typed record refuses it. The keys come out
  // sorted, so `a` is written before `b`.
  auto free = read_free_json_body(json_request(R"({"b":1,"a":2,"b":3})"));
  EXPECT_EQ(free.dump(), R"({"a":2,"b":3})");
}

// Strings are read a run of plain bytes at a time: an escape or a control
// character anywhere in a word, after a short run or after a photo's worth,
// reads as the library reads it, and a refusal names its column.
TEST(BodyReader, LongStringsReadAsTheLibraryReadsThem) {
  const std::string inserts[] = {"\\\"", "\\\\", "\\n", "\\u00e9", "\\ud83d\\ude00", "\xC3\xA9"};
  for (std::size_t lead : {std::size_t{0}, std::size_t{70000}}) {
    for (const std::string& insert : inserts) {
      // Twenty offsets in a row put the insert at every place within a block of up to twenty
      // bytes, after both the short and the long lead.
      for (std::size_t at = 0; at < 20; ++at) {
        const std::string text = "\"" + std::string(lead + at, 'x') + insert + std::string(33, 'y') + "\"";
        BodyParser p(text);
        EXPECT_EQ(p.read_string(nullptr), nlohmann::json::parse(text).get<std::string>()) << lead << " " << at;
        // The closing quote must have been consumed too, with nothing left behind it.
        EXPECT_TRUE(p.at_end());
      }
    }
    for (std::size_t at = 0; at < 20; ++at) {
      // The opening quote is column 1, so the control character stands at lead + at + 2: after
      // three letters, at column 5.
      const std::string text = "\"" + std::string(lead + at, 'x') + "\x1f" + std::string(9, 'y') + "\"";
      BodyParser p(text);
      try {
        p.read_string(nullptr);
        FAIL() << "a control character was read";
      } catch (const BodyError& e) {
        // BodyParser is used directly here, so the text lacks the "Failed to parse" prefix that
        // the replies carry.
        EXPECT_EQ(e.text, "control character (\\u0000-\\u001F) found while parsing a string at line 1 column " +
                              std::to_string(lead + at + 2));
      }
    }
  }
}

}  // namespace
}  // namespace kr::app::server
