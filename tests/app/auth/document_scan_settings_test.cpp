// The document reading settings: the service key kept sealed, shown to no
// window, saved by managers only.
#include <gtest/gtest.h>

#include <thread>

#include "app/auth/auth_context.h"
#include "db/auth/signing_secret.h"
#include "db/document_scan/scan_settings.h"
#include "db/frame/pg_connection.h"
#include "db/settings/app_settings.h"
#include "tests/app/server/lan_fixture.h"
#include "tests/support/dialects.h"
#include "tests/support/pg.h"

namespace kr::app {
namespace {

using Reply = test::CommandReply;

constexpr const char* kKey = "sk-or-v1-0123456789abcdef";

// On this PC's SQLite file and on a shop's PostgreSQL database, whose
// signing secret comes from the environment.
class DocumentScanSettings : public test::LanServerTest, public ::testing::WithParamInterface<db::Dialect> {
 protected:
  void SetUp() override {
    test::LanServerTest::SetUp();
    if (GetParam() == db::Dialect::Postgres && !use_postgres()) GTEST_SKIP() << "no PostgreSQL test server";
  }
  std::string raw() { return db::app_setting_read(*db_, scan::kDocumentScanKey).value_or(""); }
  std::string stored_key() { return nlohmann::json::parse(raw())["apiKey"]; }
  Reply save(const nlohmann::json& args, const std::string& token) {
    nlohmann::json a = args;
    a["authToken"] = token;
    return call("document_scan_settings_save", a);
  }
};

TEST_P(DocumentScanSettings, KeySealedAtRestAndNeverReturned) {
  const std::string mt = login("6829"), ct = login("9473");
  EXPECT_EQ(call("document_scan_settings_get", {{"authToken", ct}}).body, R"({"configured":false,"model":"auto"})");

  Reply saved = save({{"apiKey", std::string("  ") + kKey + " "}, {"model", " google/gemini-3.8-flash "}}, mt);
  ASSERT_TRUE(saved.ok) << saved.body;
  EXPECT_EQ(saved.body, R"({"configured":true,"model":"google/gemini-3.8-flash"})");
  EXPECT_EQ(call("document_scan_settings_get", {{"authToken", ct}}).body, saved.body);
  // Stored sealed: neither the key nor a piece of it is in the row.
  EXPECT_EQ(raw().find("0123456789"), std::string::npos) << raw();
  EXPECT_TRUE(stored_key().starts_with("aes256-gcm:"));
  AuthCall c(app_);
  EXPECT_EQ(scan::load_scan_settings(c.state()).api_key, kKey);
  // Two seals of one key differ (fresh nonce), both open.
  const std::string first = stored_key();
  ASSERT_TRUE(save({{"apiKey", kKey}, {"model", "auto"}}, mt).ok);
  EXPECT_NE(stored_key(), first);
  EXPECT_EQ(scan::open_api_key(c.state(), first), kKey);

  // A null key keeps the stored one, "" clears it; a blank model is "auto".
  EXPECT_EQ(save({{"apiKey", nullptr}, {"model", "  "}}, mt).body, R"({"configured":true,"model":"auto"})");
  EXPECT_EQ(scan::load_scan_settings(c.state()).api_key, kKey);
  EXPECT_EQ(save({{"apiKey", ""}}, mt).body, R"({"configured":false,"model":"auto"})");
  EXPECT_EQ(scan::load_scan_settings(c.state()).api_key, "");

  // The generic settings commands never reach the record.
  for (const char* cmd : {"settings_get", "settings_save"})
    EXPECT_EQ(call(cmd, {{"key", "document-scan-v1"}, {"value", {{"apiKey", "x"}}}, {"authToken", mt}}).body,
              "Réglage réservé : document-scan-v1");
}

TEST_P(DocumentScanSettings, RefusalsWriteNothing) {
  const std::string mt = login("6829"), ct = login("9473");
  ASSERT_TRUE(save({{"apiKey", kKey}, {"model", "auto"}}, mt).ok);
  const std::string before = raw();
  struct Case {
    nlohmann::json args;
    std::string token;
    std::string error;
  } cases[] = {
      {{{"apiKey", "other-key"}}, ct, "Seul un responsable peut modifier ce réglage"},
      {{{"apiKey", "other-key"}}, "x.y.z", "Session expirée ou invalide"},
      {{{"apiKey", "abc\r\nX-Evil: 1"}}, mt, "Clé de lecture invalide"},
      {{{"apiKey", "two words"}}, mt, "Clé de lecture invalide"},
      {{{"apiKey", std::string(513, 'k')}}, mt, "Clé de lecture invalide"},
      {{{"apiKey", 42}}, mt, "Clé de lecture invalide"},
      {{{"apiKey", kKey}, {"model", "vision model\n"}}, mt, "Modèle de lecture invalide"},
      {{{"apiKey", kKey}, {"model", std::string(201, 'm')}}, mt, "Modèle de lecture invalide"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(save(c.args, c.token).body, c.error) << c.args.dump();
    EXPECT_EQ(raw(), before);
  }
  EXPECT_EQ(call("document_scan_settings_save", {{"apiKey", "k"}}).body, "Authentification requise");
  EXPECT_EQ(call("document_scan_settings_get").body, "Authentification requise");
  EXPECT_EQ(raw(), before);
}

TEST_P(DocumentScanSettings, ClearRecordSealedAndStaleSealReadsAsNoKey) {
  AuthCall c(app_);
  // A record of an earlier front end, key in clear, members in any shape.
  db::settings_put(*db_, scan::kDocumentScanKey, R"({"apiKey":" sk-clear-1234 ","model":5})", "2026-01-01");
  EXPECT_TRUE(scan::seal_clear_scan_key(c.state()));
  EXPECT_EQ(raw().find("sk-clear"), std::string::npos);
  EXPECT_FALSE(scan::seal_clear_scan_key(c.state()));
  EXPECT_EQ(scan::load_scan_settings(c.state()).api_key, "sk-clear-1234");
  EXPECT_EQ(scan::load_scan_settings(c.state()).model, "auto");

  // Not an object: nothing set.
  db::settings_put(*db_, scan::kDocumentScanKey, R"("sk-bare")", "2026-01-01");
  EXPECT_EQ(call("document_scan_settings_get", {{"authToken", login("9473")}}).body,
            R"({"configured":false,"model":"auto"})");

  // Sealed under another signing secret (the shop's secret was replaced): no key.
  ASSERT_TRUE(save({{"apiKey", kKey}}, login("6829")).ok);
  if (GetParam() == db::Dialect::Postgres) {
    app_.try_state<app::AuthSources>()->auth_secret_env = [] { return std::optional<std::string>(std::string(64, 'b')); };
  } else {
    auth::store_instance_secret(*db_, sealer_, auth::new_instance_secret());
  }
  auth::forget_instance_secret();
  AuthCall after(app_);
  EXPECT_EQ(scan::load_scan_settings(after.state()).api_key, "");
  db::settings_put(*db_, scan::kDocumentScanKey, R"({"apiKey":"aes256-gcm:zz","model":"auto"})", "2026-01-01");
  EXPECT_EQ(scan::load_scan_settings(after.state()).api_key, "");
}

// A manager changes only the model while another manager's new key, on
// another till, is written but not yet committed: the key kept is the one
// stored when the change is written, not the one read before.
TEST_P(DocumentScanSettings, AKeyAnotherTillStoresMeanwhileIsKept) {
  if (GetParam() == db::Dialect::Sqlite) GTEST_SKIP() << "two writers at once are PostgreSQL's";
  const std::string mt = login("6829");
  ASSERT_TRUE(save({{"apiKey", kKey}, {"model", "auto"}}, mt).ok);
  AuthCall c(app_);
  const nlohmann::json theirs = {{"apiKey", scan::seal_api_key(c.state(), "sk-their-new-key")}, {"model", "auto"}};
  auto other_till = db::PgConnection::connect(pg_->url());
  other_till->batch("BEGIN");
  db::settings_put(*other_till, scan::kDocumentScanKey, theirs.dump(), "2026-01-01T00:00:00.000Z");
  Reply mine;
  std::thread till([&] { mine = save({{"apiKey", nullptr}, {"model", "vision-2"}}, mt); });
  EXPECT_EQ(test::wait_for_lock_waiters(pg_->url(), 1), "");
  other_till->batch("COMMIT");
  till.join();
  EXPECT_EQ(mine.body, R"({"configured":true,"model":"vision-2"})");
  const auto stored = scan::load_scan_settings(c.state());
  EXPECT_EQ(stored.api_key, "sk-their-new-key");
  EXPECT_EQ(stored.model, "vision-2");
}

KR_BOTH_DIALECTS(DocumentScanSettings);

}  // namespace
}  // namespace kr::app
