// The VAT a price includes, held to the table of cases the front end's copy
// of the rule is held to as well: the same bits for each case.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "db/vat/vat_included.h"

namespace kr::vat {
namespace {

TEST(VatIncluded, TheCoreAndTheScreensShareOneTableOfCases) {
  const char* src = std::getenv("KR_SOURCE_DIR");
  std::ifstream in(std::string(src ? src : ".") + "/web/src/till/pricing/vat_included_cases.json");
  ASSERT_TRUE(in) << "the table of cases is missing";
  const auto cases = nlohmann::json::parse(in);
  ASSERT_FALSE(cases.empty());
  for (const auto& c : cases)
    EXPECT_EQ(vat_included(c.at("amount").get<double>(), c.at("rate").get<double>()), c.at("vat").get<double>())
        << c.at("case").get<std::string>();
}

}  // namespace
}  // namespace kr::vat
