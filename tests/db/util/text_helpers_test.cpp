// Small text helpers: name normalising, SQL quoting, the posting-day
// expression, receipt status, coded refusals, JSON merge, SHA-256 and the
// index of positions by text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/util/coded_refusal.h"
#include "db/util/merge_json.h"
#include "db/util/normalize_name.h"
#include "db/util/receipt_status.h"
#include "db/util/sha256.h"
#include "db/util/sql_quote.h"
#include "db/util/table_date_column.h"
#include "db/util/text_positions.h"
#include "db/util/utf8.h"

namespace kr {
namespace {

using nlohmann::json;

// Checks small helpers that need no database, mostly through tables of input and exact expected
// output. The tests share no state and can run in any order. Many rows hold the edge of a rule:
// bytes that are not UTF-8, empty text, a quote inside a quoted name, an amount exactly half a
// cent short. Where a helper edits its argument or gathers entries, the test checks the state it
// leaves rather than a returned text.
TEST(NormalizeName, CollapsesUnicodeWhiteSpaceAndLowerCases) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"  Café   Noir\t", "café noir"},
      {"", ""},
      {" \t\n ", ""},
      {"ÉCLAIR\u00A0AU\u2003CHOCOLAT\u3000", "éclair au chocolat"},  // no-break, em and ideographic spaces
      {"ŒUF ÀÇÑ", "œuf àçñ"},                                          // Latin-1 and Extended-A
      {"ΟΔΟΣ Σ", "οδος σ"},                                             // final sigma at a word's end only
      {"МОЛОКО Хлеб", "молоко хлеб"},
      {"حليب ١٢", "حليب ١٢"},       // no case: unchanged
      {"İstanbul", "i̇stanbul"},     // full mapping: dotted capital I becomes two characters
      {"a\u200Bb", "a\u200Bb"},       // zero-width space is not white space
      {"Zoé\xFF Bar", "zoé\xFF bar"},  // a byte that is not UTF-8 stays
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_name(c.in), c.out) << c.in;
}

TEST(Utf8, ValidityAndTrimming) {
  struct Case {
    // A std::string with an explicit length, because one row starts with a zero byte and a plain C
    // string would end there.
    std::string in;
    bool valid;
    std::string trimmed;
    std::string ascii_trimmed;
  } cases[] = {
      {"  abc\r\n", true, "abc", "abc"},
      {"\u2028\u00A0a b\u3000", true, "a b", "\u2028\u00A0a b\u3000"},
      {"\t\v\f \u00A0x\u00A0 \n", true, "x", "\u00A0x\u00A0"},
      {" \t ", true, "", ""},
      {"\xC3\xA9", true, "\xC3\xA9", "\xC3\xA9"},
      {"\xC0\xAF", false, "\xC0\xAF", "\xC0\xAF"},          // overlong "/"
      {"\xED\xA0\x80", false, "\xED\xA0\x80", "\xED\xA0\x80"},  // surrogate
      {"\xF4\x90\x80\x80", false, "\xF4\x90\x80\x80", "\xF4\x90\x80\x80"},
      {"ab\xE2\x82", false, "ab\xE2\x82", "ab\xE2\x82"},  // cut short
      {std::string("\0x", 2), true, std::string("\0x", 2), std::string("\0x", 2)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.in), c.valid) << c.in;
    // Unicode trimming also removes the line separator, the no-break space and the ideographic
    // space. On the rows that are not valid UTF-8 it returns the bytes unchanged rather than
    // failing.
    EXPECT_EQ(trim_unicode_white_space(c.in), c.trimmed) << c.in;
    // The ASCII form stops at the first character beyond ASCII: in the third row the no-break
    // spaces around x stay, and only what lies outside them goes.
    EXPECT_EQ(trim_ascii_white_space(c.in), c.ascii_trimmed) << c.in;
  }
}

TEST(SqlQuote, DoublesTheQuoteCharacter) {
  EXPECT_EQ(quote_sql_identifier("sales"), "\"sales\"");
  EXPECT_EQ(quote_sql_identifier("we\"ird"), "\"we\"\"ird\"");
  EXPECT_EQ(quote_sql_identifier("it's"), "\"it's\"");
  // Each name is quoted on its own and the order is kept.
  EXPECT_EQ(quote_sql_identifiers({"a", "b\"c"}), (std::vector<std::string>{"\"a\"", "\"b\"\"c\""}));
  EXPECT_EQ(sql_quote_literal("l'eau"), "'l''eau'");
  EXPECT_EQ(sql_quote_literal(""), "''");
  // Two quotes are doubled to four, and the enclosing pair makes six.
  EXPECT_EQ(sql_quote_literal("''"), "''''''");
  EXPECT_EQ(sql_quote_literal("say \"hi\""), "'say \"hi\"'");
}

TEST(TableDateColumn, EachDatedTableAndTheRest) {
  struct Case {
    const char* table;
    const char* expr;
  } cases[] = {
      {"sales", "COALESCE(posting_day, business_date, substr(timestamp, 1, 10))"},
      {"expenses", "COALESCE(posting_day, business_date, substr(timestamp, 1, 10))"},
      {"supplier_payments", "COALESCE(posting_day, business_date, substr(timestamp, 1, 10))"},
      {"cash_movements", "COALESCE(posting_day, business_date, substr(timestamp, 1, 10))"},
      {"shifts", "COALESCE(posting_day, business_date, substr(opened_at, 1, 10))"},
      {"work_sessions", "COALESCE(posting_day, business_date, substr(start_time, 1, 10))"},
      {"purchase_receipts", "COALESCE(posting_day, document_date, substr(created_at, 1, 10))"},
      {"purchase_returns", "COALESCE(posting_day, NULLIF(document_date, ''), substr(created_at, 1, 10))"},
      {"products", "COALESCE(posting_day, NULL, substr(NULL, 1, 10))"},
      {"Sales", "COALESCE(posting_day, NULL, substr(NULL, 1, 10))"},
      {"sales; DROP TABLE x", "COALESCE(posting_day, NULL, substr(NULL, 1, 10))"},
  };
  // Names match exactly, case included: "Sales" gets the fallback with NULL in place of the
  // columns. An unknown name is never copied into the expression, as the row holding a whole
  // statement shows.
  for (const auto& c : cases) EXPECT_EQ(table_date_column(c.table), c.expr) << c.table;
}

TEST(ReceiptStatus, HalfACentDecides) {
  struct Case {
    double total, paid;
    const char* label;
  } cases[] = {
      {100, 99.996, "received"}, {100, 99.995, "partial"}, {100, 0, "partial"}, {0.3, 0.295, "partial"},
      {0.3, 0.2951, "received"},
      {100, 100, "received"},    {100, 120, "received"},   {0, 0, "received"},
  };
  // What counts is the amount still owed. With 99.996 paid of 100, 0.004 is left and the receipt
  // is received; with 99.995 paid, 0.005 is left and it is partial. Paying too much, or owing
  // nothing at all, counts as received.
  for (const auto& c : cases) EXPECT_EQ(receipt_status_label(c.total, c.paid), c.label) << c.total << " " << c.paid;
}

TEST(CodedRefusal, DetailsOnlyWhenAnObjectWithMembers) {
  struct Case {
    json details;
    const char* text;
  } cases[] = {
      {json::object(), "kr:stock.confirm-required"},
      {json(nullptr), "kr:stock.confirm-required"},
      {json::array({1}), "kr:stock.confirm-required"},
      {json{{"zeta", 1}, {"alpha", "é"}, {"mid", {{"b", 2.5}, {"a", nullptr}}}},
       R"(kr:stock.confirm-required {"alpha":"é","mid":{"a":null,"b":2.5},"zeta":1})"},
      {json{{"name", "bad\xFF"}}, "kr:stock.confirm-required {\"name\":\"bad\xEF\xBF\xBD\"}"},
  };
  // An empty object, null and an array all leave the bare code. Members are written in key order
  // at every depth, and a byte that is not UTF-8 becomes the replacement character (EF BF BD)
  // instead of making the dump throw.
  for (const auto& c : cases) EXPECT_EQ(coded_refusal("stock.confirm-required", c.details), c.text);
  EXPECT_EQ(coded_refusal("session.required"), "kr:session.required");
}

TEST(MergeJsonObjects, MergesObjectsAndReplacesEverythingElse) {
  struct Case {
    const char* name;
    json target, overlay, want;
  } cases[] = {
      {"nested objects merge, new members added",
       json::parse(R"({"a":{"b":1,"c":2},"e":true})"), json::parse(R"({"a":{"b":3},"d":[1]})"),
       json::parse(R"({"a":{"b":3,"c":2},"d":[1],"e":true})")},
      {"arrays are replaced whole", json::parse(R"({"a":[1,2,3]})"), json::parse(R"({"a":[9]})"),
       json::parse(R"({"a":[9]})")},
      {"an object replaces a scalar", json::parse(R"({"a":1})"), json::parse(R"({"a":{"x":1}})"),
       json::parse(R"({"a":{"x":1}})")},
      {"a scalar replaces an object", json::parse(R"({"a":{"x":1}})"), json::parse(R"({"a":null})"),
       json::parse(R"({"a":null})")},
      {"deep merge", json::parse(R"({"a":{"b":{"c":1,"d":2}}})"), json::parse(R"({"a":{"b":{"d":3}}})"),
       json::parse(R"({"a":{"b":{"c":1,"d":3}}})")},
      {"overlay not an object", json::parse(R"({"a":1})"), json::parse("[1]"), json::parse(R"({"a":1})")},
      {"target not an object", json::parse("[1]"), json::parse(R"({"a":1})"), json::parse("[1]")},
  };
  // Taken by non-const reference, since the merge writes into the target.
  for (auto& c : cases) {
    merge_json_objects(c.target, c.overlay);
    // A null in the overlay is stored as a value; it does not remove the member, as a JSON merge
    // patch would. When either side is not an object the target stays as it was.
    EXPECT_EQ(c.target, c.want) << c.name;
  }
}

// Found across the index's growth from its smallest size, a text given twice
// at its first position, a text never given nowhere (the empty one too).
TEST(TextPositions, EachTextAtItsFirstPosition) {
  std::vector<std::string> ids;
  // Only 700 of the 1000 texts differ: numbers 0 to 299 come round a second time.
  for (int i = 0; i < 1000; ++i) ids.push_back("obl-ch-" + std::to_string(i % 700) + "-2025-01-01");
  TextPositions index;
  for (const auto& id : ids) index.add(id);
  // For i = 750 the text is that of number 50, so position 50 is wanted, not 750.
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(index.find(ids[i]), static_cast<std::size_t>(i % 700)) << ids[i];
  EXPECT_EQ(index.find("obl-ch-700-2025-01-01"), TextPositions::npos);
  // Nothing empty has been added yet, so an unused place in the index must not pass for the empty
  // text. Below, once added, it is found at 0.
  EXPECT_EQ(index.find(""), TextPositions::npos);
  // Three texts go into an index built with 2, so that number must not act as a ceiling.
  TextPositions sized(2);
  sized.add("");
  sized.add("a");
  sized.add("b");
  EXPECT_EQ(sized.find(""), 0u);
  EXPECT_EQ(sized.find("b"), 2u);
}

TEST(Sha256, KnownDigests) {
  EXPECT_EQ(sha256_digest(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_digest("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  const unsigned char bytes[] = {0x00, 0xFF};
  EXPECT_EQ(sha256_digest(std::span<const unsigned char>(bytes)).size(), 64u);
  // The length is given because the first byte is zero; without it the view would be empty and the
  // digests would differ.
  EXPECT_EQ(sha256_digest(std::string_view("\0\xFF", 2)), sha256_digest(std::span<const unsigned char>(bytes)));
}

}  // namespace
}  // namespace kr
