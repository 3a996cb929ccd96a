// Coded refusals and notes: their written form and finding the code in a text.
#include <gtest/gtest.h>

#include "db/util/coded_text.h"

namespace kr {
namespace {

using nlohmann::json;

// Covers the written form of coded refusals and notes, "kr:" then a code and perhaps a JSON
// detail, and the way back from a text to its code. An empty detail adds nothing, not even a
// space, and keys come out sorted: "name" precedes "sale" although given after it.
TEST(CodedText, DetailIsCompactWithKeysSortedAndLeftOutWhenEmpty) {
  EXPECT_EQ(coded_error("session.required"), "kr:session.required");
  EXPECT_EQ(coded_refusal("stock.confirm-required", json::object()), "kr:stock.confirm-required");
  EXPECT_EQ(coded_refusal("sale.not-found"), "kr:sale.not-found");
  EXPECT_EQ(coded_refusal("checkout.total-changed", json{{"total", 10.25}}),
            R"(kr:checkout.total-changed {"total":10.25})");
  EXPECT_EQ(coded_note_text("credit-payment", json{{"sale", "S-1"}, {"name", "Amine"}}),
            R"(kr:note.credit-payment {"name":"Amine","sale":"S-1"})");
}

// A code runs up to the next white space, so a closing bracket stays in it. A marker stuck to a
// letter or an underscore is skipped and the search goes on, which is how the last "kr:" of a text
// can still be found.
TEST(CodedText, FindsTheCodeOnlyAfterANonWordCharacter) {
  struct Case {
    const char* text;
    std::optional<std::string> code;
  } cases[] = {
      {"kr:day.closed", "day.closed"},
      {"Refus: kr:stock.confirm-required {\"x\":1}", "stock.confirm-required"},
      {"(kr:day.closed)", "day.closed)"},
      {"xkr:day.closed", std::nullopt},
      {"_kr:day.closed", std::nullopt},
      {"ékr:day.closed", std::nullopt},   // a letter outside ASCII is a letter too
      {"-kr:a.b\tc", "a.b"},
      {"text ends with kr:", std::nullopt},
      {"kr:\u00a0x", std::nullopt},        // no-break space ends the (empty) code
      {"xkr:no then kr:yes.code", "yes.code"},
      {"no marker", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(error_code_of(c.text), c.code) << c.text;
}

TEST(CodedText, NormalisesTheDayGuardTextButNeverRewritesACode) {
  EXPECT_EQ(refusal_normalize("journee close ou en cours de cloture"), "kr:day.closed");
  EXPECT_EQ(refusal_normalize("trigger: journee close ou en cours de cloture (2024-01-02)"), "kr:day.closed");
  // The text already carries a code, so it comes back whole, even though it also contains the day
  // guard's words.
  EXPECT_EQ(refusal_normalize("kr:session.required journee close ou en cours de cloture"),
            "kr:session.required journee close ou en cours de cloture");
  EXPECT_EQ(refusal_normalize("UNIQUE constraint failed"), "UNIQUE constraint failed");
}

}  // namespace
}  // namespace kr
