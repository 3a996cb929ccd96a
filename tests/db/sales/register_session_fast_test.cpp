// The one-pass read of a saved session must give exactly what the record
// reader and writer give: the same fields and the same stored carts text, or
// step aside (none) so that the record path answers, errors included.
#include <gtest/gtest.h>

#include "db/error.h"
#include "db/sales/cart_json.h"
#include "db/sales/register_session_fast.h"
#include "db/util/bounds.h"

namespace kr::test {
namespace {

using nlohmann::json;

// Builds a session whose cart "1" holds `lines` and whose cart "2" is empty, then lays the keys of
// `extra` over the top level.
json session_with(json lines, json extra = json::object()) {
  json s = {{"registerId", "register-main"}, {"activeClient", 2},   {"discount", 5},
            {"discountType", "percent"},     {"updatedAt", "2025-01-01T10:00:00.000Z"},
            {"clientCarts", {{"1", lines}, {"2", json::array()}}}};
  // A key already there is replaced whole, not merged: `{"clientCarts", json::object()}` in
  // `extra` drops both carts and the lines with them.
  for (auto it = extra.begin(); it != extra.end(); ++it) s[it.key()] = it.value();
  return s;
}

// The name carries an accent, quotes, a backslash and a newline, so a case built from it also
// compares how the carts text escapes them. `extra` replaces keys the same way as in session_with.
json line(json extra = json::object()) {
  json l = {{"id", "p1"}, {"name", "Thé \"vert\" \\ 250 g\n"}, {"quantity", 2}, {"price", 12.5}};
  for (auto it = extra.begin(); it != extra.end(); ++it) l[it.key()] = it.value();
  return l;
}

// Either `state` is set and `error` is empty, or `state` is none and `error` holds the message
// raised.
struct Outcome {
  std::optional<sales::RegisterSessionState> state;  // carts cleared
  std::string text;
  std::string error;
};

// Gives the reference answer: the value is read into records, and the records are written back as
// text.
Outcome by_records(const json& v) {
  Outcome o;
  try {
    auto s = sales::read_register_session_value(v);
    o.text = sales::client_carts_json(s.clientCarts);
    // The carts must go only after their text is taken, since the state is compared with one that
    // keeps its carts as text alone.
    s.clientCarts.clear();
    o.state = std::move(s);
  } catch (const Error& e) {
    // Only Error counts as an answer. An exception of another type leaves this function and fails
    // the test.
    o.error = e.what();
  }
  return o;
}

TEST(RegisterSessionFast, SameFieldsAndTextAsTheRecordPath) {
  struct Case {
    const char* name;
    json value;
    // False says only that the one-pass read must answer none. The record path may then read the
    // value or raise its error, and the entry point has to do the same.
    bool fast;  // the one-pass read takes it
  };
  // Several numbers sit on an edge. 9007199254740993 is 2^53 + 1, which a double cannot hold: its
  // neighbour is 9007199254740992. 18446744073709551615 is the largest unsigned 64-bit integer.
  // 4294967296 is 2^32: accepted as a price, but as a pack index it makes the one-pass read step
  // aside.
  const Case cases[] = {
      {"plain lines, extra keys ignored", session_with({line({{"productId", "x"}, {"discount", 0}}), line()}), true},
      {"every optional field set",
       session_with({line({{"barcode", "613"},
                           {"packVariantIndex", 1},
                           {"packSize", 6},
                           {"originalName", "Thé"},
                           {"originalPrice", 13},
                           {"productType", "service"},
                           {"vatRate", 0.19},
                           {"serials", {"S1", "S2"}}})}),
       true},
      {"optional fields null", session_with({line({{"barcode", nullptr}, {"packVariantIndex", nullptr},
                                                   {"originalName", nullptr}, {"originalPrice", nullptr},
                                                   {"productType", nullptr}, {"vatRate", nullptr},
                                                   {"serials", nullptr}})}),
       true},
      {"numbers of every form", session_with({line({{"quantity", 0.001}, {"price", 1e17}, {"packSize", -0.0}})}),
       true},
      {"fractions around the plain range's edges",
       session_with({line({{"quantity", 0.00001}, {"price", 0.1}, {"packSize", 123456.789},
                           {"originalPrice", 999999999999999.9}, {"vatRate", 0.0000099}})}),
       true},
      {"whole numbers near the written forms' limits",
       session_with({line({{"quantity", -3}, {"price", 999999999999999.0}, {"packSize", 1e15},
                           {"originalPrice", 4294967296ULL}, {"vatRate", 1e16}})}),
       true},
      {"integers past what a double holds exactly, and zeros of each kind",
       session_with({line({{"quantity", 9007199254740993LL}, {"price", 18446744073709551615ULL},
                           {"packSize", -9007199254740993LL}, {"originalPrice", 0}, {"vatRate", 0U}})}),
       true},
      {"long texts with a byte to escape near their end",
       session_with({line({{"id", "ligne-0123456789-\t"}, {"barcode", "0123456789012\x01"},
                           {"originalName", "Café moulu, paquet de 250 grammes \"bio\""}})}),
       true},
      {"owner, assigned clients, no discount type",
       session_with({line()}, {{"ownerUserId", "u1"}, {"ownerUserName", "Ana"}, {"assignedClients", {{"1", "c1"}}},
                               {"discountType", nullptr}}),
       true},
      {"no carts at all", session_with(json::array(), {{"clientCarts", json::object()}}), true},
      {"bundle components go the long way", session_with({line({{"bundleComponents", {{"a", 1}}}})}), false},
      {"a line as an array", session_with({json::array({"p1", "n", 1, 2})}), false},
      {"quantity as text", session_with({line({{"quantity", "2"}})}), false},
      {"missing price", session_with({json{{"id", "p1"}, {"name", "n"}, {"quantity", 1}}}), false},
      {"pack index beyond i32", session_with({line({{"packVariantIndex", 4294967296LL}})}), false},
      {"a serial that is no text", session_with({line({{"serials", {1}}})}), false},
      {"active client 1.5", session_with({line()}, {{"activeClient", 1.5}}), false},
      {"carts not a map", session_with({line()}, {{"clientCarts", json::array()}}), false},
      {"not an object", json(nullptr), false},
  };
  for (const auto& c : cases) {
    const Outcome slow = by_records(c.value);
    const auto fast = sales::read_register_session_fast(c.value);
    EXPECT_EQ(fast.has_value(), c.fast) << c.name;
    if (fast) {
      // The one-pass read may not accept what the record path refuses. The assertion also guards
      // the dereference of `slow.state` below.
      ASSERT_TRUE(slow.state) << c.name << ": " << slow.error;
      EXPECT_EQ(fast->state, *slow.state) << c.name;
      EXPECT_EQ(fast->carts_text, slow.text) << c.name;
    }
    // The entry point always agrees with the record path, errors included.
    try {
      const auto save = sales::read_register_session_save(c.value);
      ASSERT_TRUE(slow.state) << c.name << ": " << slow.error;
      EXPECT_EQ(save.state, *slow.state) << c.name;
      EXPECT_EQ(save.carts_text, slow.text) << c.name;
    } catch (const Error& e) {
      // If the entry point throws where the record path succeeded, `slow.error` is empty and this
      // comparison fails, so a needless refusal is caught too.
      EXPECT_EQ(e.what(), slow.error) << c.name;
    }
  }
}

// The held carts keep the bounds of a sale, checked as the record path
// checks them: the discount first, then the first line in the carts' order,
// its quantity before its price, and a session of another shape answers its
// own shape's error before any bound.
TEST(RegisterSessionFast, HeldCartsRefuseTheFirstBoundMissed) {
  // The limits themselves are allowed: -1e6 as a quantity and -1e9 as a price are read, while 1e6
  // + 1 and 1e9 + 1 are refused.
  const std::string amount(kAmountOutOfBounds), quantity(kQuantityOutOfBounds);
  struct Case {
    const char* name;
    json value;
    // The "another shape" row leaves this empty as well, but there the expected message comes from
    // by_records.
    std::string error;  // empty: read
  };
  const Case cases[] = {
      {"within bounds", session_with({line(), line({{"quantity", -1e6}, {"price", -1e9}})}), ""},
      {"a price out", session_with({line(), line({{"price", 1e9 + 1}})}), amount},
      {"a quantity out", session_with({line({{"quantity", 1e6 + 1}})}), quantity},
      {"quantity before price on one line", session_with({line({{"quantity", 2e6}, {"price", 2e9}})}), quantity},
      {"the first line's price before the second's quantity",
       session_with({line({{"price", 2e9}}), line({{"quantity", 2e6}})}), amount},
      {"the discount before any line", session_with({line({{"quantity", 2e6}})}, {{"discount", 2e9}}), amount},
      {"another shape: its error first",
       session_with({line({{"quantity", 2e6}}), line({{"quantity", "2"}})}), ""},
  };
  for (const auto& c : cases) {
    std::string error;
    try {
      sales::read_held_session_save(c.value);
    } catch (const Error& e) {
      error = e.what();
    }
    // The row is picked by the start of its name. Renamed, it would be compared with its empty
    // `error` and fail, because its second line holds the quantity as text.
    if (std::string(c.name).starts_with("another shape")) {
      EXPECT_EQ(error, by_records(c.value).error) << c.name;
      // Without this check, two empty messages would agree and the case would pass with nothing
      // refused.
      EXPECT_FALSE(error.empty()) << c.name;
    } else {
      EXPECT_EQ(error, c.error) << c.name;
    }
  }
}

}  // namespace
}  // namespace kr::test
