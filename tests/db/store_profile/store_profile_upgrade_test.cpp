// The built-in profile, its upgrade and its category list (no database).
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "db/error.h"
#include "db/store_profile/builtin_profile.h"
#include "db/store_profile/store_profile.h"

namespace kr::db {
namespace {

using nlohmann::json;
using ordered = nlohmann::ordered_json;

// Pins three things without opening a database: the text of the built-in profile, the merge that
// brings a stored profile up to date, and the reading of category names from a manifest. The
// built-in text is both the subject of the first test and the source of the values an upgrade
// fills in, so changing a default there can break the upgrade expectations too. An upgrade returns
// the new profile as text, or an empty result when the stored one is already current.
TEST(BuiltinProfile, IsTheManifestPrettyPrintedInItsOrder) {
  const auto doc = ordered::parse(kBuiltinStoreProfile);
  // Byte equality works because ordered_json keeps members in source order; plain json would sort
  // them. Indentation must stay at two spaces, with no trailing newline.
  EXPECT_EQ(doc.dump(2), kBuiltinStoreProfile);
  std::vector<std::string> keys;
  for (const auto& [k, v] : doc.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"schemaVersion", "releaseManifestVersion", "layoutProfile", "editableSettings",
                                            "defaults", "branding", "legalIdentity", "catalog", "modules"}));
  EXPECT_EQ(doc["modules"]["weighted-goods"], (ordered{{"enabled", true}, {"scaleBarcodePrefix", "20"}}));
  EXPECT_EQ(doc["legalIdentity"]["taxRegime"], "vat");
  EXPECT_FALSE(doc.contains("profileVersion"));
}

TEST(StoreProfileUpgrade, KeepsTheShopsSectionsAndTakesTheRestFromTheBuiltIn) {
  const json stored = {
      {"releaseManifestVersion", 1},
      {"layoutProfile", "old"},
      {"obsolete", true},
      {"branding", {{"appName", "Chez Amine"}}},
      {"catalog", {{"categories", {"Boissons"}}}},
      {"modules", {{"weighted-goods", {{"enabled", false}}}, {"loyalty", {{"x", 1}}}}},
      {"legalIdentity", {{"nif", "123"}, {"legalForm", "SARL"}}},
  };
  // With no profileVersion and a releaseManifestVersion of 1, this profile counts as old.
  const auto out = store_profile_upgrade(stored.dump());
  ASSERT_TRUE(out);
  const json up = json::parse(*out);
  EXPECT_EQ(*out, up.dump());  // compact, members in ascending order
  EXPECT_EQ(up["profileVersion"], 2);
  EXPECT_EQ(up["layoutProfile"], "standard-retail");
  EXPECT_FALSE(up.contains("obsolete"));
  EXPECT_EQ(up["branding"]["appName"], "Chez Amine");
  EXPECT_EQ(up["branding"]["primaryColor"], "#16a34a");
  EXPECT_EQ(up["catalog"]["categories"], json({"Boissons"}));
  // Modules merge member by member: the shop's false wins, while the prefix it never stored comes
  // from the built-in.
  EXPECT_EQ(up["modules"]["weighted-goods"], (json{{"enabled", false}, {"scaleBarcodePrefix", "20"}}));
  EXPECT_EQ(up["modules"]["loyalty"], (json{{"x", 1}}));
  EXPECT_EQ(up["legalIdentity"]["nif"], "123");
  EXPECT_EQ(up["legalIdentity"]["legalForm"], "SARL");
  EXPECT_EQ(up["legalIdentity"]["taxRegime"], "vat");
  EXPECT_EQ(up["defaults"]["currency"], "DA");
}

TEST(StoreProfileUpgrade, LeavesCurrentProfilesAlone) {
  // profileVersion takes precedence: 5 is current despite manifest version 1. Without it, manifest
  // version 3 is enough.
  for (const char* stored : {R"({"profileVersion": 2})", R"({"profileVersion": 5, "releaseManifestVersion": 1})",
                             R"({"releaseManifestVersion": 3})"}) {
    EXPECT_FALSE(store_profile_upgrade(stored)) << stored;
  }
  // A version that is not an integer counts as 0.
  EXPECT_TRUE(store_profile_upgrade(R"({"profileVersion": "2"})"));
  // Truncating 2.5 to 2 would wrongly make this profile current.
  EXPECT_TRUE(store_profile_upgrade(R"({"profileVersion": 2.5})"));
  // The built-in profile itself has no profileVersion but is current.
  EXPECT_FALSE(store_profile_upgrade(kBuiltinStoreProfile));
}

TEST(StoreProfileUpgrade, NonJsonFailsWithTheJsonErrorText) {
  try {
    store_profile_upgrade("{\n  \"a\": nope}");
    FAIL() << "no error";
  } catch (const Error& e) {
    // The library's own message has a comma after the line number, so passing it through unchanged
    // would not match.
    EXPECT_NE(std::string(e.what()).find("at line 2 column"), std::string::npos) << e.what();
  }
}

TEST(ManifestCatalogCategories, ReadsStringsCollapsedAndSkipsTheRest) {
  EXPECT_EQ(manifest_catalog_categories(R"({"catalog":{"categories":["  Fruits   et  légumes ", 4, "", "Boissons"]}})"),
            (std::vector<std::string>{"Fruits et légumes", "Boissons"}));
  EXPECT_EQ(manifest_catalog_categories(R"({"categories":["Top"]})"), (std::vector<std::string>{"Top"}));
  // The top-level list is no fallback once catalog.categories exists, even with the wrong type.
  EXPECT_EQ(manifest_catalog_categories(R"({"catalog":{"categories":"x"},"categories":["Top"]})"),
            std::vector<std::string>{});
  // Unlike the upgrade, bad JSON here gives an empty list instead of throwing.
  EXPECT_EQ(manifest_catalog_categories("not json"), std::vector<std::string>{});
  EXPECT_EQ(manifest_catalog_categories(kBuiltinStoreProfile), std::vector<std::string>{});
}

}  // namespace
}  // namespace kr::db
