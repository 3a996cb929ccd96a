// The sign-in, account, settings, POS options and profile commands through
// the dispatcher, on a fresh data folder set up as at start.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <optional>

#include "app/auth/auth_context.h"
#include "app/command/dispatcher.h"
#include "db/auth/signing_secret.h"
#include "db/events/domain_events.h"
#include "db/frame/db_state.h"
#include "db/open/open_database.h"
#include "db/secrets/fake_sealer.h"
#include "db/settings/app_settings.h"
#include "db/users/accounts_start_step.h"
#include "db/users/user_accounts.h"
#include "tests/app/support/command_fixture.h"
#include "tests/support/scoped_env.h"

namespace kr::app {
namespace {

using Reply = test::CommandReply;

// The shared fresh till, under this file's name.
class AuthCommands : public test::CommandTest {};

TEST_F(AuthCommands, FreshFolderSignInAndModes) {
  EXPECT_EQ(call("users_list").body, "Authentification requise");
  Reply list = call("users_list", {{"authToken", login("9473")}});
  ASSERT_TRUE(list.ok) << list.body;
  auto users = list.json();
  ASSERT_EQ(users.size(), 2u);
  // Both seeded in one step at one time: listed by id.
  EXPECT_EQ(users[0]["id"], "cashier-1");
  EXPECT_EQ(users[0]["name"], "Caissier 1");
  EXPECT_EQ(users[1]["name"], "Admin");
  EXPECT_NE(list.body.find(R"({"id":"manager-1","name":"Admin","role":"manager","badgeCode":null,"permissions":null,"active":true,"createdAt":)"), std::string::npos);
  EXPECT_EQ(list.body.find("passkey"), std::string::npos);
  EXPECT_EQ(call("auth_get_mode").body, R"("required")");
  EXPECT_EQ(call("auth_is_new_installation").body, "true");

  Reply s = call("auth_login", {{"passkey", " 6829 "}});
  ASSERT_TRUE(s.ok) << s.body;
  EXPECT_EQ(s.json()["role"], "manager");
  EXPECT_EQ(call("auth_login", {{"passkey", "0000"}}).body, "Invalid passkey");
  EXPECT_EQ(call("auth_set_mode", {{"mode", "Open"}}).body, "Unknown auth mode: Open");
  EXPECT_EQ(call("auth_open_session").body, "Le mode ouvert n'est pas actif");
  EXPECT_EQ(call("auth_restore_session", {{"authToken", "x.y.z"}}).body, "Session expirée ou invalide");
  Reply restored = call("auth_restore_session", {{"authToken", s.json()["token"]}});
  EXPECT_EQ(restored.json()["token"], s.json()["token"]);

  // The list changes: no longer a new installation; switching now needs a manager.
  const std::string mt = s.json()["token"];
  Reply created = call("users_create", {{"user", {{"name", "Zoé"}, {"role", "cashier"}, {"passkey", "1212"}, {"badgeCode", "Z-1"}}}, {"authToken", mt}});
  ASSERT_TRUE(created.ok) << created.body;
  EXPECT_EQ(call("auth_is_new_installation").body, "false");
  EXPECT_EQ(call("auth_set_mode", {{"mode", "open"}}).body, "Authentification requise");
  EXPECT_EQ(call("auth_set_mode", {{"mode", "open"}, {"authToken", login("9473")}}).body, "Manager role required");
  EXPECT_EQ(call("auth_set_mode", {{"mode", "open"}, {"authToken", mt}}).body, R"("open")");
  // Badge codes only for a manager.
  auto badge = [&](const nlohmann::json& args) {
    for (const auto& u : call("users_list", args).json())
      if (u["name"] == "Zoé") return u["badgeCode"];
    return nlohmann::json("missing");
  };
  EXPECT_EQ(badge({{"authToken", mt}}), "Z-1");
  EXPECT_TRUE(badge({{"authToken", login("9473")}}).is_null());
  EXPECT_EQ(call("auth_login", {{"passkey", "Z-1"}}).json()["name"], "Zoé");
}

TEST_F(AuthCommands, AccountRefusalsAndArgumentErrors) {
  const std::string mt = login("6829");
  auto create = [&](nlohmann::json user) { return call("users_create", {{"user", user}, {"authToken", mt}}).body; };
  EXPECT_EQ(create({{"name", " "}, {"role", "cashier"}, {"passkey", "1234"}}), "Name is required");
  EXPECT_EQ(create({{"name", "A"}, {"role", "Manager"}, {"passkey", "1234"}}), "Unknown role: Manager");
  EXPECT_EQ(create({{"name", "A"}, {"role", "cashier"}, {"passkey", " 123 "}}), "Passkey must be at least 4 characters");
  EXPECT_EQ(create({{"name", "A"}, {"role", "cashier"}, {"passkey", "1234"}, {"photoData", " data:image/png"}}),
            "La photo doit être une image de moins de 2 Mo");
  EXPECT_EQ(create({{"name", "A"}, {"role", "cashier"}, {"passkey", "9473"}}), "Passkey already used by Caissier 1");
  EXPECT_EQ(call("users_update", {{"id", "nobody"}, {"patch", nlohmann::json::object()}, {"authToken", mt}}).body, "User not found");
  // A cashier who picks the manager's code is not told whose it is.
  const std::string ct = login("9473");
  EXPECT_EQ(call("users_update", {{"id", "cashier-1"}, {"patch", {{"passkey", "6829"}}}, {"authToken", ct}}).body,
            "Ce code est déjà pris : choisissez-en un autre.");
  // Nor whose badge it is; and no badge may be another account's code.
  ASSERT_TRUE(call("users_update", {{"id", "manager-1"}, {"patch", {{"badgeCode", "CARTE-77"}}}, {"authToken", mt}}).ok);
  EXPECT_EQ(call("users_update", {{"id", "cashier-1"}, {"patch", {{"passkey", "CARTE-77"}}}, {"authToken", ct}}).body,
            "Ce code est déjà pris : choisissez-en un autre.");
  EXPECT_EQ(call("users_update", {{"id", "manager-1"}, {"patch", {{"badgeCode", "9473"}}}, {"authToken", mt}}).body,
            "Badge already used by Caissier 1");
  EXPECT_EQ(call("users_create", {{"user", "x"}, {"authToken", mt}}).body,
            "invalid args `user` for command `users_create`: invalid type: string \"x\", expected struct UserUpsert");
  EXPECT_EQ(call("users_list", {{"authToken", mt}}).json().size(), 2u);
  EXPECT_EQ(call("users_delete", {{"id", "manager-1"}, {"authToken", mt}}).body, "users:not-yourself");
  EXPECT_EQ(call("users_delete", {{"id", "ghost"}, {"authToken", mt}}).body, "null");
}

// A new account sent again after its reply was lost, under the same request
// id, is the account already made: not a refusal naming it as the holder of
// its own code, and not a second account.
TEST_F(AuthCommands, ANewAccountSentAgainUnderItsRequestIdAnswersTheAccountMade) {
  const std::string mt = login("6829");
  const nlohmann::json user{{"name", "Inès"}, {"role", "cashier"}, {"passkey", "3141"}, {"badgeCode", "I-9"}};
  auto create = [&](const nlohmann::json& u, std::optional<std::string> request) {
    nlohmann::json args{{"user", u}, {"authToken", mt}};
    if (request) args["requestId"] = *request;
    return call("users_create", args);
  };
  Reply first = create(user, "req-user-1");
  ASSERT_TRUE(first.ok) << first.body;
  Reply again = create(user, "req-user-1");
  ASSERT_TRUE(again.ok) << again.body;
  EXPECT_EQ(again.json()["id"], first.json()["id"]);
  EXPECT_EQ(again.json()["badgeCode"], "I-9");
  EXPECT_EQ(count("SELECT COUNT(*) FROM users WHERE name = 'Inès'"), 1);
  // The id with other content is refused, and nothing is made.
  nlohmann::json other = user;
  other["passkey"] = "3142";
  EXPECT_EQ(create(other, "req-user-1").body, "Identifiant de requête déjà utilisé");
  EXPECT_EQ(create(other, std::string(200, 'x')).body, "Identifiant de requête invalide");
  // Without an id the same account is a code already held, as before.
  EXPECT_EQ(create(user, std::nullopt).body, "Passkey already used by Inès");
  EXPECT_EQ(call("users_list", {{"authToken", mt}}).json().size(), 3u);
}

TEST_F(AuthCommands, SettingsKeysAndDocumentRights) {
  EXPECT_EQ(call("settings_get", {{"key", "never"}}).body, "null");
  const std::string ct = login("9473");
  EXPECT_EQ(call("settings_save", {{"key", "kr-settings"}, {"value", {{"theme", "dark"}}}}).body, "Authentification requise");
  Reply saved = call("settings_save", {{"key", "kr-settings"}, {"value", {{"theme", "dark"}}}, {"authToken", ct}});
  ASSERT_TRUE(saved.ok) << saved.body;
  EXPECT_EQ(saved.body.find(R"({"ok":true,"updatedAt":")"), 0u);
  EXPECT_EQ(call("settings_get", {{"key", "kr-settings"}}).body, R"({"theme":"dark"})");
  for (const char* key : {"auth.instance-secret", "auth.mode", "kr-backup-recovery-code", "kr-user-profiles",
                          "pos-options", "phone.shop-id", "migration.sqlite-source-id"}) {
    EXPECT_EQ(call("settings_get", {{"key", key}}).body, std::string("Réglage réservé : ") + key);
    EXPECT_EQ(call("settings_save", {{"key", key}, {"value", std::string(64, 'a')}, {"authToken", ct}}).body,
              std::string("Réglage réservé : ") + key);
    // The same key and one character the store would cut or keep apart.
    for (const std::string tail : {std::string(1, '\0'), std::string("\n")}) {
      EXPECT_EQ(call("settings_get", {{"key", key + tail}}).body, "Clé de réglage invalide : sans caractère de contrôle");
      EXPECT_EQ(call("settings_save", {{"key", key + tail}, {"value", 1}, {"authToken", ct}}).body,
                "Clé de réglage invalide : sans caractère de contrôle");
    }
  }
  const nlohmann::json with_templates = {{"theme", "dark"}, {"documentQr", {{"size", 1}}}};
  EXPECT_EQ(call("settings_save", {{"key", "kr-settings"}, {"value", with_templates}}).body, "Authentification requise");
  EXPECT_EQ(call("settings_save", {{"key", "kr-settings"}, {"value", with_templates}, {"authToken", ct}}).body,
            "La modification des modèles de documents n'est pas autorisée");
  const std::string mt = login("6829");
  EXPECT_TRUE(call("settings_save", {{"key", "kr-settings"}, {"value", with_templates}, {"authToken", mt}}).ok);
  // 1 → 1.0 is a change; the same document again is not.
  EXPECT_TRUE(call("settings_save", {{"key", "kr-settings"}, {"value", with_templates}, {"authToken", ct}}).ok);
  auto as_float = nlohmann::json::parse(R"({"theme":"light","documentQr":{"size":1.0}})");
  EXPECT_EQ(call("settings_save", {{"key", "kr-settings"}, {"value", as_float}, {"authToken", ct}}).body,
            "La modification des modèles de documents n'est pas autorisée");
  EXPECT_EQ(call("settings_save", {{"key", "Kr-settings"}, {"value", as_float}, {"authToken", ct}}).ok, true);
}

// The backup's policy and status and the shop's details are the core's: a
// cashier can neither point the pruning run at another folder nor fake the
// last run's outcome, and nothing changes when refused.
// The checkout takes the shop's offers and loose-sale values as the lowest
// prices it accepts: a cashier with no price right wrote an offer of 0.01
// and sold any article at that price. Only those who may change the
// catalogue write the offers, and only a cashier who may set a free price
// writes the loose values.
TEST_F(AuthCommands, PriceFloorsAreWrittenOnlyByThoseWhoMaySetThePrices) {
  const std::string mt = login("6829");
  ASSERT_TRUE(call("users_update", {{"id", "cashier-1"},
                                    {"patch", {{"permissions", {{"canUsePrixLibre", false}}}}},
                                    {"authToken", mt}})
                  .ok);
  const std::string ct = login("9473");
  const nlohmann::json offer = {{"promotions", {{{"id", "x"}, {"mode", "fixed"}, {"value", 0.01}, {"active", true}}}}};
  const nlohmann::json loose = {{"p1", 0.01}};
  EXPECT_EQ(call("settings_save", {{"key", "sales-rules-v1"}, {"value", offer}, {"authToken", ct}}).body,
            "Modification du catalogue refusée");
  EXPECT_EQ(call("settings_save", {{"key", "loose-sale-values-v1"}, {"value", loose}, {"authToken", ct}}).body,
            "Réglage réservé : loose-sale-values-v1");
  EXPECT_EQ(call("settings_get", {{"key", "sales-rules-v1"}}).body, "null");
  EXPECT_EQ(call("settings_get", {{"key", "loose-sale-values-v1"}}).body, "null");
  EXPECT_TRUE(call("settings_save", {{"key", "sales-rules-v1"}, {"value", offer}, {"authToken", mt}}).ok);
  EXPECT_TRUE(call("settings_save", {{"key", "loose-sale-values-v1"}, {"value", loose}, {"authToken", mt}}).ok);
  // A plan priced per sale lifts the service's price check.
  const nlohmann::json plans = {{"p1", {{"kind", "topup"}}}};
  EXPECT_EQ(call("settings_save", {{"key", "service-plans-v1"}, {"value", plans}, {"authToken", ct}}).body,
            "Modification du catalogue refusée");
  EXPECT_EQ(call("settings_get", {{"key", "service-plans-v1"}}).body, "null");
  EXPECT_TRUE(call("settings_save", {{"key", "service-plans-v1"}, {"value", plans}, {"authToken", mt}}).ok);
  // The new articles' defaults: a free price and no VAT for every article
  // made after, whoever makes it.
  const nlohmann::json defaults = {{"allowPriceOverride", true}, {"vatRate", 0}};
  EXPECT_EQ(call("settings_save", {{"key", "products.newDefaults"}, {"value", defaults}, {"authToken", ct}}).body,
            "Modification du catalogue refusée");
  EXPECT_TRUE(call("settings_save", {{"key", "products.newDefaults"}, {"value", defaults}, {"authToken", mt}}).ok);
}

// Which articles keep serial numbers, and the warranty each prints on the
// customer's receipt, are set in the article's form: a cashier without the
// catalogue right turned tracking off (the till then sold the units without
// recording them) or promised ten years on every article.
TEST_F(AuthCommands, UnitTrackingIsTheCataloguesToSet) {
  const std::string ct = login("9473"), mt = login("6829");
  const nlohmann::json tracking = {{"p1", {{"tracked", false}, {"warrantyMonths", 120}}}};
  EXPECT_EQ(call("settings_save", {{"key", "unit-tracking-v1"}, {"value", tracking}, {"authToken", ct}}).body,
            "Modification du catalogue refusée");
  EXPECT_EQ(call("settings_get", {{"key", "unit-tracking-v1"}}).body, "null");
  ASSERT_TRUE(call("users_update", {{"id", "cashier-1"},
                                    {"patch", {{"permissions", {{"canViewProducts", true}}}}},
                                    {"authToken", mt}})
                  .ok);
  EXPECT_TRUE(call("settings_save", {{"key", "unit-tracking-v1"}, {"value", tracking}, {"authToken", login("9473")}}).ok);
  EXPECT_EQ(call("settings_get", {{"key", "unit-tracking-v1"}}).json(), tracking);
}

TEST_F(AuthCommands, CoreOwnedKeysRefusedThroughTheGenericSave) {
  const std::string ct = login("9473"), mt = login("6829");
  const nlohmann::json policy = {{"enabled", true}, {"directory", "/tmp"}, {"intervalHours", 1}, {"retentionCount", 2}};
  const nlohmann::json status = {{"lastSuccessAt", "2026-01-01T00:00:00+00:00"}, {"error", nullptr}};
  const nlohmann::json store = {{"name", "Autre boutique"}};
  struct Case {
    const char* key;
    nlohmann::json value;
    const std::string* token;
    bool allowed;
  } cases[] = {
      {"kr-automated-backup-policy", policy, &ct, false}, {"kr-automated-backup-policy", policy, &mt, false},
      {"kr-automated-backup-status", status, &ct, false}, {"kr-automated-backup-status", status, &mt, false},
      {"kr-store-info", store, &ct, false},               {"kr-store-info", store, &mt, true},
      // The shop's layouts, and another account's own preferences: a
      // manager's; one's own: anyone's.
      {"products.entryRoute", nlohmann::json::array(), &ct, false},
      {"products.entryRoute", nlohmann::json::array(), &mt, true},
      {"dashboard.shop", nlohmann::json::object(), &ct, false},
      {"kr-screen-prefs:manager-1", nlohmann::json::object(), &ct, false},
      {"kr-appearance:manager-1", nlohmann::json::object(), &ct, false},
      {"kr-screen-prefs:cashier-1", nlohmann::json::object(), &ct, true},
      {"kr-screen-prefs:cashier-1", nlohmann::json::object(), &mt, true},
      {"lists.columns.repairs", nlohmann::json::array(), &ct, false},
      {"kr-views:articles:manager-1", nlohmann::json::array(), &ct, false},
  };
  for (const auto& c : cases) {
    const std::string before = call("settings_get", {{"key", c.key}}).body;
    Reply r = call("settings_save", {{"key", c.key}, {"value", c.value}, {"authToken", *c.token}});
    if (c.allowed) {
      EXPECT_TRUE(r.ok) << c.key << ": " << r.body;
      EXPECT_EQ(call("settings_get", {{"key", c.key}}).json(), c.value);
    } else {
      EXPECT_EQ(r.body, std::string("Réglage réservé : ") + c.key);
      EXPECT_EQ(call("settings_get", {{"key", c.key}}).body, before) << c.key;
    }
  }
  // The policy's own command still stores it for a manager, and only for one.
  EXPECT_EQ(call("backup_policy_save", {{"policy", policy}, {"authToken", ct}}).body,
            "Cette action est reservee au responsable");
}

TEST_F(AuthCommands, PosOptionsReadForAllSavedByManagers) {
  const std::string mt = login("6829"), ct = login("9473");
  EXPECT_EQ(call("pos_options_get", {{"authToken", ct}}).body,
            R"({"skipQuickSaleConfirm":false,"financialOnlyMode":false,"allowNegativeStock":true,"confirmSalesWithoutStock":false,"weightedAveragePricing":false,"enableStampDuty":false})");
  const auto cursor = db::max_domain_event_cursor(*db_);
  EXPECT_EQ(call("pos_options_save", {{"options", {{"enableStampDuty", true}}}, {"authToken", ct}}).body,
            "Seul un responsable peut modifier les options de vente");
  EXPECT_EQ(call("pos_options_save", {{"options", {{"enableStampDuty", nullptr}}}, {"authToken", mt}}).body,
            "invalid args `options` for command `pos_options_save`: invalid type: null, expected a boolean");
  EXPECT_EQ(call("pos_options_save", {{"options", nlohmann::json::array({true, true, true, true, true, true, true})}, {"authToken", mt}}).body,
            "invalid args `options` for command `pos_options_save`: invalid length 7, expected fewer elements in array");
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(db::max_domain_event_cursor(*db_), cursor);
  Reply saved = call("pos_options_save", {{"options", nlohmann::json::array({true})}, {"authToken", mt}});
  ASSERT_TRUE(saved.ok) << saved.body;
  EXPECT_EQ(saved.json()["skipQuickSaleConfirm"], true);
  EXPECT_EQ(events(), std::vector<std::string>{"inventory-update null"});
  auto recorded = db::domain_events_after(*db_, cursor, 10);
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0].domain, "settings");
  EXPECT_EQ(recorded[0].action, "pos_options_changed");
  EXPECT_EQ(recorded[0].actor_id, "manager-1");
  EXPECT_FALSE(recorded[0].entity_id);
}

TEST_F(AuthCommands, StoreProfileSavedByManagersWithinEditableSections) {
  EXPECT_EQ(call("profile_get_active").body, call("profile_get_release").body);
  const std::string mt = login("6829"), ct = login("9473");
  EXPECT_EQ(call("profile_save_active", {{"profile", nlohmann::json::object()}, {"authToken", ct}}).body,
            "Seul un responsable peut modifier l'identité de l'établissement");
  Reply saved = call("profile_save_active", {{"profile", nlohmann::json::object()}, {"authToken", mt}});
  ASSERT_TRUE(saved.ok) << saved.body;
  auto expected = call("profile_get_release").json();
  expected["profileVersion"] = 2;
  EXPECT_EQ(saved.json(), expected);
  const std::string before = call("profile_get_active").body;
  EXPECT_EQ(call("profile_save_active", {{"profile", {{"legalIdentity", {{"nif", "12#"}}}}}, {"authToken", mt}}).body,
            "NIF contient un format non valide");
  EXPECT_EQ(call("profile_get_active").body, before);
  Reply merged = call("profile_save_active",
                      {{"profile", {{"modules", {{"weighted-goods", {{"enabled", false}}}}}, {"layoutProfile", "x"}, {"legalIdentity", {{"legalName", "SARL Kavrelo"}}}}},
                       {"authToken", mt}});
  ASSERT_TRUE(merged.ok) << merged.body;
  auto j = merged.json();
  EXPECT_EQ(j["modules"]["weighted-goods"]["scaleBarcodePrefix"], "20");
  EXPECT_EQ(j["modules"]["weighted-goods"]["enabled"], false);
  EXPECT_EQ(j["layoutProfile"], "standard-retail");
  EXPECT_EQ(j["legalIdentity"]["legalName"], "SARL Kavrelo");
  EXPECT_EQ(j["legalIdentity"]["taxRegime"], "vat");
}

// A new installation as the program leaves it at its first start.
class FirstStart : public test::CommandTest {
 protected:
  FirstStart() { first_start_ = true; }
};

TEST_F(FirstStart, TheSeededManagerChoosesACodeBeforeAnythingElse) {
  // Nobody opens the shop without a manager's session.
  EXPECT_EQ(call("auth_set_mode", {{"mode", "open"}}).body, "Authentification requise");
  EXPECT_EQ(call("auth_open_session").body, "Le mode ouvert n'est pas actif");
  EXPECT_EQ(call("auth_login", {{"passkey", "9473"}}).body, "Ce code doit d'abord être confirmé par un responsable");
  Reply first = call("auth_login", {{"passkey", "6829"}});
  ASSERT_TRUE(first.ok) << first.body;
  EXPECT_EQ(first.json()["mustChangePasskey"], true);
  const std::string t = first.json()["token"];
  EXPECT_EQ(call("auth_set_mode", {{"mode", "open"}, {"authToken", t}}).body, "Choisissez d'abord un nouveau code d'accès");
  EXPECT_EQ(call("users_create", {{"user", {{"name", "X"}, {"role", "manager"}, {"passkey", "4444"}}}, {"authToken", t}}).body,
            "Choisissez d'abord un nouveau code d'accès");
  Reply changed = call("users_update", {{"id", "manager-1"}, {"patch", {{"passkey", "2580"}}}, {"authToken", t}});
  ASSERT_TRUE(changed.ok) << changed.body;
  EXPECT_EQ(call("auth_set_mode", {{"mode", "required"}, {"authToken", t}}).body, R"("required")");
  EXPECT_FALSE(call("auth_login", {{"passkey", "2580"}}).json().contains("mustChangePasskey"));
}

// The seeded cashier still opens with the code every manual prints: made a
// manager as it is, that code would sign anyone in as a manager who only has
// to choose a code of their own. Its promotion must give it a new code.
TEST_F(FirstStart, TheSeededCashierBecomesAManagerOnlyWithANewCode) {
  const std::string first = call("auth_login", {{"passkey", "6829"}}).json()["token"];
  ASSERT_TRUE(call("users_update", {{"id", "manager-1"}, {"patch", {{"passkey", "2580"}}}, {"authToken", first}}).ok);
  const std::string manager = login("2580");
  const std::string still_public = "Ce compte utilise encore le code d'installation : donnez-lui un nouveau code avant "
                                   "d'en faire un responsable";
  struct Case {
    const char* what;
    nlohmann::json patch;
    std::string refusal;  // empty: accepted
  };
  const std::vector<Case> cases = {
      {"the role alone", {{"role", "manager"}}, still_public},
      {"the role padded", {{"role", " manager "}, {"name", "Chef"}}, still_public},
      {"the role with the public code typed again", {{"role", "manager"}, {"passkey", " 9473 "}}, still_public},
      // Rights do not make a manager: the account still waits for its code.
      {"every right", {{"permissions", {{"canCloseDay", true}, {"canRestoreArchives", true}}}}, ""},
  };
  for (const auto& c : cases) {
    Reply r = call("users_update", {{"id", "cashier-1"}, {"patch", c.patch}, {"authToken", manager}});
    EXPECT_EQ(r.ok, c.refusal.empty()) << c.what << ": " << r.body;
    if (!c.refusal.empty()) EXPECT_EQ(r.body, c.refusal) << c.what;
    EXPECT_EQ(count("SELECT COUNT(*) FROM users WHERE id = 'cashier-1' AND name = 'Caissier 1' AND role = 'cashier' "
                    "AND passkey_seeded = 1"),
              1)
        << c.what;
  }
  EXPECT_EQ(call("auth_login", {{"passkey", "9473"}}).body, "Ce code doit d'abord être confirmé par un responsable");
  // The same change with a code of its own goes through in one step.
  Reply promoted = call("users_update", {{"id", "cashier-1"},
                                         {"patch", {{"role", "manager"}, {"passkey", "3141"}}},
                                         {"authToken", manager}});
  ASSERT_TRUE(promoted.ok) << promoted.body;
  EXPECT_EQ(promoted.json()["role"], "manager");
  EXPECT_EQ(call("auth_login", {{"passkey", "9473"}}).body, "Invalid passkey");
  Reply own = call("auth_login", {{"passkey", "3141"}});
  ASSERT_TRUE(own.ok) << own.body;
  EXPECT_FALSE(own.json().contains("mustChangePasskey"));
}

// A wiped shop starts again on the seed list at its next start: the default
// codes are the public ones again, and must be replaced (or confirmed) as on
// the first day, though the first day's marking already ran on this file.
TEST_F(FirstStart, AWipedShopsDefaultCodesWaitAsOnTheFirstDay) {
  const std::string first = call("auth_login", {{"passkey", "6829"}}).json()["token"];
  ASSERT_TRUE(call("users_update", {{"id", "manager-1"}, {"patch", {{"passkey", "2580"}}}, {"authToken", first}}).ok);
  Reply wiped = call("db_wipe", {{"authToken", login("2580")}});
  ASSERT_TRUE(wiped.ok) << wiped.body;
  {
    app::AuthCall again(app_);
    users::accounts_start_step(again.state());
  }
  EXPECT_EQ(call("auth_is_new_installation").body, "true");
  EXPECT_EQ(call("auth_login", {{"passkey", "9473"}}).body, "Ce code doit d'abord être confirmé par un responsable");
  Reply manager = call("auth_login", {{"passkey", "6829"}});
  ASSERT_TRUE(manager.ok) << manager.body;
  EXPECT_EQ(manager.json().value("mustChangePasskey", false), true);
  EXPECT_EQ(call("users_create", {{"user", {{"name", "X"}, {"role", "manager"}, {"passkey", "4444"}}},
                                  {"authToken", manager.json()["token"]}})
                .body,
            "Choisissez d'abord un nouveau code d'accès");
}

// Older data can bring the seed list's manager, still on the public code,
// beside staff with codes of their own. While another active manager holds
// a code of their own, the public code opens nothing (it answers and counts
// as a wrong code), and that manager sets the account's code. Beside
// cashiers only, or a manager since gone, it keeps the first start's flow.
TEST_F(FirstStart, ThePublicManagerCodeOpensNothingBesideAnotherManager) {
  struct Case {
    const char* what;
    std::vector<users::UserUpsert> staff;
    const char* deactivated;  // the name of an added account made inactive, if any
    bool opens;
  };
  const std::vector<Case> cases = {
      {"another manager", {{"Chef", "manager", "2580"}}, nullptr, false},
      {"a cashier only", {{"Nadia", "cashier", "2580"}}, nullptr, true},
      {"a manager since gone", {{"Chef", "manager", "2580"}}, "Chef", true},
  };
  for (const auto& c : cases) {
    sql("DELETE FROM users WHERE id NOT IN ('manager-1', 'cashier-1')");
    {
      AuthCall call(app_);
      for (const auto& u : c.staff) {
        const users::User made = users::handle_users_create(call.state(), u);
        if (c.deactivated && made.name == c.deactivated) sql("UPDATE users SET active = 0 WHERE id = '" + made.id + "'");
      }
    }
    const std::string window = std::string("till-") + std::to_string(&c - cases.data() + 2);
    auto from = [&](const std::string& passkey) {
      std::promise<app::InvokeReply> p;
      dispatcher_.invoke(app::InvokeRequest{"auth_login", nlohmann::json{{"passkey", passkey}}.dump(), window},
                         [&p](app::InvokeReply r) { p.set_value(std::move(r)); });
      return p.get_future().get();
    };
    if (c.opens) {
      const auto first = from("6829");
      ASSERT_TRUE(first.ok) << c.what << ": " << first.body;
      EXPECT_EQ(nlohmann::json::parse(first.body).value("mustChangePasskey", false), true) << c.what;
      continue;
    }
    for (int i = 1; i <= 4; ++i) EXPECT_EQ(from("6829").body, "Invalid passkey") << c.what << " " << i;
    EXPECT_EQ(from("6829").body, "sign-in:paused:30") << c.what;
  }
  // The other manager gives the account a code of its own, which opens it.
  sql("DELETE FROM users WHERE id NOT IN ('manager-1', 'cashier-1')");
  {
    AuthCall call(app_);
    users::handle_users_create(call.state(), {"Chef", "manager", "2580"});
  }
  Reply set = call("users_update", {{"id", "manager-1"}, {"patch", {{"passkey", "1357"}}}, {"authToken", login("2580")}});
  ASSERT_TRUE(set.ok) << set.body;
  Reply own = call("auth_login", {{"passkey", "1357"}});
  ASSERT_TRUE(own.ok) << own.body;
  EXPECT_FALSE(own.json().contains("mustChangePasskey"));
}

// The first code chosen for the seed list's manager that another account
// holds names no one (the code typed with that name is a sign-in) and counts
// as a wrong try of the window and of the person.
TEST_F(FirstStart, AFirstCodeAlreadyTakenNamesNoOneAndCounts) {
  {
    AuthCall call(app_);
    users::handle_users_create(call.state(), {"Nadia", "cashier", "5555"});
  }
  const std::string t = call("auth_login", {{"passkey", "6829"}}).json()["token"];
  auto choose = [&](const std::string& code) {
    return call("users_update", {{"id", "manager-1"}, {"patch", {{"passkey", code}}}, {"authToken", t}});
  };
  EXPECT_EQ(choose("5555").body, "Ce code est déjà pris : choisissez-en un autre.");
  EXPECT_EQ(choose("9473").body, "Ce code est déjà pris : choisissez-en un autre.");
  for (int i = 3; i <= 5; ++i) choose("5555");
  EXPECT_TRUE(choose("2580").body.starts_with("sign-in:paused:"));
  EXPECT_TRUE(call("auth_login", {{"passkey", "6829"}}).body.starts_with("sign-in:paused:"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM users WHERE id = 'manager-1' AND passkey_seeded = 1"), 1);
}

TEST_F(AuthCommands, WrongCodesPauseTheirWindowOnly) {
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(call("auth_login", {{"passkey", "0000"}}).body, "Invalid passkey");
  EXPECT_EQ(call("auth_login", {{"passkey", "0000"}}).body, "sign-in:paused:30");
  EXPECT_EQ(call("auth_login", {{"passkey", "6829"}}).body.rfind("sign-in:paused:", 0), 0u);
  // Another window of the shop signs in meanwhile.
  std::promise<app::InvokeReply> p;
  dispatcher_.invoke(app::InvokeRequest{"auth_login", R"({"passkey":"6829"})", "till-2"},
                     [&p](app::InvokeReply r) { p.set_value(std::move(r)); });
  EXPECT_TRUE(p.get_future().get().ok);
}

// A window's own count forgets it after a quiet quarter hour, and anyone at
// the till can open another: four wrong codes from each window never paused
// any. The PC's windows share one budget of wrong codes.
TEST_F(AuthCommands, WrongCodesFromWindowAfterWindowSpendOneBudget) {
  auto from = [&](const std::string& window, const std::string& passkey) {
    std::promise<app::InvokeReply> p;
    dispatcher_.invoke(app::InvokeRequest{"auth_login", nlohmann::json{{"passkey", passkey}}.dump(), window},
                       [&p](app::InvokeReply r) { p.set_value(std::move(r)); });
    return p.get_future().get().body;
  };
  for (int w = 2; w <= 6; ++w)
    for (int i = 1; i <= 4; ++i) ASSERT_EQ(from("till-" + std::to_string(w), "0000"), "Invalid passkey") << w;
  EXPECT_TRUE(from("till-7", "6829").starts_with("sign-in:paused:"));
  EXPECT_TRUE(from("main", "6829").starts_with("sign-in:paused:"));
}

// "This code is taken" tells a cashier that the code they tried is someone's,
// and a change that goes through that it was no one's: changing one's own
// code again and again swept the codes. Each answer counts as a wrong code
// of the window and of the person, with the window's sign-ins.
TEST_F(AuthCommands, OwnCodeChangesCountAsWrongCodes) {
  auto from = [&](const std::string& window, const std::string& command, const nlohmann::json& args) {
    std::promise<app::InvokeReply> p;
    dispatcher_.invoke(app::InvokeRequest{command, args.dump(), window},
                       [&p](app::InvokeReply r) { p.set_value(std::move(r)); });
    return p.get_future().get().body;
  };
  const std::string ct = nlohmann::json::parse(from("till-2", "auth_login", {{"passkey", "9473"}}))["token"];
  auto change = [&](const std::string& window, const std::string& code) {
    return from(window, "users_update", {{"id", "cashier-1"}, {"patch", {{"passkey", code}}}, {"authToken", ct}});
  };
  // Codes found free and codes found taken, one after the other.
  for (int i = 1; i <= 5; ++i) {
    const std::string answer = change("till-2", i % 2 ? "100" + std::to_string(i) : "6829");
    if (i % 2) EXPECT_EQ(nlohmann::json::parse(answer, nullptr, false).value("id", ""), "cashier-1") << i << answer;
    else EXPECT_EQ(answer, "Ce code est déjà pris : choisissez-en un autre.") << i;
  }
  EXPECT_TRUE(change("till-2", "2002").starts_with("sign-in:paused:"));
  // The window's sign-ins wait with it, and the person's change elsewhere.
  EXPECT_TRUE(from("till-2", "auth_login", {{"passkey", "6829"}}).starts_with("sign-in:paused:"));
  EXPECT_TRUE(change("till-3", "5555").starts_with("sign-in:paused:"));
  // Another window signs in; the manager's own changes are not counted (the
  // cashier's code is 1005 now).
  const std::string mt = nlohmann::json::parse(from("till-3", "auth_login", {{"passkey", "6829"}}))["token"];
  for (int i = 1; i <= 6; ++i)
    EXPECT_EQ(from("till-3", "users_update", {{"id", "manager-1"}, {"patch", {{"passkey", "1005"}}}, {"authToken", mt}}),
              "Passkey already used by Caissier 1")
        << i;
}

// The count is the till's, whatever the spelling of its label, and the
// window's clock-in by code counts with its sign-in.
TEST_F(AuthCommands, WrongCodesCountForTheTillTheLabelNames) {
  auto from = [&](const std::string& window, const std::string& command, const std::string& passkey) {
    std::promise<app::InvokeReply> p;
    dispatcher_.invoke(app::InvokeRequest{command, nlohmann::json{{"passkey", passkey}}.dump(), window},
                       [&p](app::InvokeReply r) { p.set_value(std::move(r)); });
    return p.get_future().get().body;
  };
  for (const char* label : {"till-2", "till-02", "till-002", "till-+2"})
    EXPECT_EQ(from(label, "auth_login", "0000"), "Invalid passkey") << label;
  EXPECT_EQ(from("till-0002", "attendance_self_clock", "0000"), "sign-in:paused:30");
  EXPECT_TRUE(from("till-2", "auth_login", "6829").starts_with("sign-in:paused:"));
  EXPECT_TRUE(from("till-2", "attendance_self_clock", "6829").starts_with("sign-in:paused:"));
  EXPECT_TRUE(nlohmann::json::parse(from("till-3", "auth_login", "6829")).contains("token"));
  EXPECT_TRUE(nlohmann::json::parse(from("main", "auth_login", "6829")).contains("token"));
}

// The seeded passkeys hashed at the shop's own Argon2 cost (the test runs use
// a small one): what makes a sign-in slow enough to be seen not holding up the
// other commands. The variable is cleared before the fixture seeds them.
class AuthCommandsAtShopCost : public AuthCommands {
  test::ScopedEnv shop_cost_{"KR_TEST_PASSKEY_COST", std::nullopt};
};

TEST_F(AuthCommandsAtShopCost, SignInsDoNotHoldUpTheOtherCommands) {
  // Four sign-ins each check an Argon2 hash; a command of the one-at-a-time
  // lane is answered before any of them.
  std::atomic<int> signed_in{0};
  std::vector<std::promise<void>> done(4);
  for (int i = 0; i < 4; ++i)
    dispatcher_.invoke(app::InvokeRequest{"auth_login", R"({"passkey":"6829"})", "w" + std::to_string(i)},
                       [&, i](app::InvokeReply r) {
                         EXPECT_TRUE(r.ok) << r.body;
                         ++signed_in;
                         done[i].set_value();
                       });
  Reply mode = call("auth_get_mode");
  EXPECT_EQ(signed_in.load(), 0);
  EXPECT_EQ(mode.body, R"("required")");
  for (auto& d : done) d.get_future().wait();
}

}  // namespace
}  // namespace kr::app
