// The POS options record: stored text, command argument, read and write.
#include <gtest/gtest.h>

#include "db/pos_options/pos_options.h"
#include "db/settings/app_settings.h"
#include "tests/db/auth/auth_fixture.h"

namespace kr::pos {
namespace {

using test::error_of;

// Checks the POS options record from three sides: stored text, a command's JSON argument, and the
// saved setting. Both parsers feed the same writer, so results are compared as written text or as
// error text. The defaults below are the expected answer when nothing is stored, and fields left
// out of an input keep these values.
const char* kDefaults =
    R"({"skipQuickSaleConfirm":false,"financialOnlyMode":false,"allowNegativeStock":true,)"
    R"("confirmSalesWithoutStock":false,"weightedAveragePricing":false,"enableStampDuty":false})";

// A bare array fills the fields by position: "[true,true]" sets the first two, and the third stays
// true because that is its default. An unknown key such as "other" is skipped, while a repeated
// known key is an error. Stored "null" is refused, unlike an absent setting.
TEST(PosOptionsRecord, StoredTexts) {
  struct Case {
    std::optional<std::string> stored;
    std::string answer;  // written form, or the start of the error
  } cases[] = {
      {std::nullopt, kDefaults},
      {"{}", kDefaults},
      {R"( {"enableStampDuty":true,"other":[1,{"a":"]"}]} )", std::string(kDefaults).replace(std::string(kDefaults).find("\"enableStampDuty\":false"), 23, "\"enableStampDuty\":true")},
      {R"({"allowNegativeStock":false})", R"({"skipQuickSaleConfirm":false,"financialOnlyMode":false,"allowNegativeStock":false,"confirmSalesWithoutStock":false,"weightedAveragePricing":false,"enableStampDuty":false})"},
      {"[true,true]", R"({"skipQuickSaleConfirm":true,"financialOnlyMode":true,"allowNegativeStock":true,"confirmSalesWithoutStock":false,"weightedAveragePricing":false,"enableStampDuty":false})"},
      {R"({"allowNegativeStock":null})", "Options POS invalides: invalid type: null, expected a boolean at line 1 column 26"},
      {R"({"enableStampDuty":1})", "Options POS invalides: invalid type: integer `1`, expected a boolean"},
      {R"({"enableStampDuty":true,"enableStampDuty":true})", "Options POS invalides: duplicate field `enableStampDuty`"},
      {"null", "Options POS invalides: invalid type: null, expected struct PosOptions"},
      {"", "Options POS invalides: EOF while parsing a value"},
      {"{} x", "Options POS invalides: trailing characters"},
      {"[true,true,true,true,true,true,true]", "Options POS invalides: trailing characters"},
  };
  // The value and the error message land in the same string, so one table covers both outcomes.
  for (const auto& c : cases) {
    std::string got;
    try {
      got = pos_options_json_text(pos_options_from_value(c.stored));
    } catch (const Error& e) {
      got = e.what();
    }
    // Only the start is compared, so most error rows can leave out the position. The row that
    // gives it counts from 1: in {"allowNegativeStock":null} the last letter of null is column 26.
    EXPECT_TRUE(got.starts_with(c.answer)) << (c.stored ? *c.stored : "<none>") << " → " << got;
  }
}

// Messages here carry no prefix and are compared whole. Seven elements give a length error, where
// the same array as stored text gives "trailing characters".
TEST(PosOptionsRecord, CommandArgument) {
  EXPECT_EQ(pos_options_json_text(pos_options_from_json(nlohmann::json::parse("[true]"))).substr(0, 28),
            R"({"skipQuickSaleConfirm":true)");
  struct Case {
    const char* json;
    const char* answer;
  } cases[] = {
      {R"({"enableStampDuty":null})", "invalid type: null, expected a boolean"},
      {R"({"enableStampDuty":"yes"})", "invalid type: string \"yes\", expected a boolean"},
      {"[true,true,true,true,true,true,true]", "invalid length 7, expected fewer elements in array"},
      {"5", "invalid type: integer `5`, expected struct PosOptions"},
      {R"("x")", "invalid type: string \"x\", expected struct PosOptions"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(error_of([&] { pos_options_from_json(nlohmann::json::parse(c.json)); }), c.answer) << c.json;
}

class PosOptionsStore : public test::AuthTest {};

TEST_P(PosOptionsStore, WriteThenReadBothWays) {
  EXPECT_EQ(pos_options_read(db()), PosOptions{});
  // Differs from the defaults in allowNegativeStock, so a read that fell back to them would fail
  // below.
  PosOptions all_false{false, false, false, false, false, false};
  pos_options_write(db(), all_false);
  EXPECT_EQ(setting("pos-options"), std::optional<std::string>(pos_options_json_text(all_false)));
  EXPECT_EQ(pos_options_read(db()), all_false);
  EXPECT_EQ(db().run([](db::Connection& c) { return pos_options_read(c); }), all_false);
  // Text that does not parse must surface as an error on read, not turn into defaults.
  db::settings_put(db(), "pos-options", "null", "t");
  EXPECT_TRUE(error_of([&] { pos_options_read(db()); }).starts_with("Options POS invalides: "));
}

KR_BOTH_DIALECTS(PosOptionsStore);

}  // namespace
}  // namespace kr::pos
