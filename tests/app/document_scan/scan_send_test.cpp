// Requests to the reading service through the core, against a stand-in
// service on this machine.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "app/document_scan/scan_transport.h"
#include "tests/app/document_scan/fake_scan_service.h"
#include "tests/app/support/command_fixture.h"

namespace kr::app {
namespace {

using Reply = test::CommandReply;

constexpr const char* kKey = "sk-or-v1-secret-4242";

class ScanSend : public test::CommandTest {
 protected:
  void SetUp() override {
    test::CommandTest::SetUp();
    ::setenv("KR_DOCUMENT_SCAN_URL", fake_.base().c_str(), 1);
    sql("UPDATE users SET permissions = '{\"canViewPurchases\":true}' WHERE id = 'cashier-1'");
    mt_ = login("6829");
    ct_ = login("9473");
  }
  void TearDown() override { ::unsetenv("KR_DOCUMENT_SCAN_URL"); }
  Reply send(const std::string& id, const std::string& target, const std::string& body, const std::string& token,
             std::optional<std::string> key = std::nullopt) {
    nlohmann::json a = {{"requestId", id}, {"target", target}, {"body", body}, {"authToken", token}};
    if (key) a["apiKey"] = *key;
    return call("document_scan_send", a);
  }
  void store_key() {
    ASSERT_TRUE(call("document_scan_settings_save", {{"apiKey", kKey}, {"authToken", mt_}}).ok);
  }
  bool has_header(const std::string& head, const std::string& line) {
    return head.find("\r\n" + line + "\r\n") != std::string::npos;
  }

  test::FakeScanService fake_;
  std::string mt_, ct_;
};

TEST_F(ScanSend, ChatTestAndModelsReachTheServiceWithTheKeyOnlyWhereDue) {
  store_key();
  const std::string body = R"({"model":"m:free","messages":[{"role":"user","content":"OK"}]})";
  fake_.answer(402, R"({"error":{"code":402}})");
  Reply r = send("r1", "chat", body, ct_);
  ASSERT_TRUE(r.ok) << r.body;
  EXPECT_EQ(r.json(), nlohmann::json({{"status", 402}, {"body", R"({"error":{"code":402}})"}}));
  auto seen = fake_.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(seen[0].head.starts_with("POST /api/v1/chat/completions HTTP/1.1"));
  EXPECT_EQ(seen[0].body, body);
  for (const char* h : {"Authorization: Bearer sk-or-v1-secret-4242", "Content-Type: application/json",
                        "HTTP-Referer: https://kavrelo.app", "X-Title: Kavrelo"})
    EXPECT_TRUE(has_header(seen[0].head, h)) << h;
  EXPECT_EQ(r.body.find("4242"), std::string::npos);

  // A manager tests a key before saving it; the stored one is used otherwise.
  fake_.answer(200, "{}");
  EXPECT_EQ(send("r2", "test", body, mt_, " sk-typed ").body, R"({"status":200,"body":"{}"})");
  EXPECT_TRUE(has_header(fake_.requests()[1].head, "Authorization: Bearer sk-typed"));
  EXPECT_TRUE(send("r3", "test", body, ct_).ok);
  EXPECT_TRUE(has_header(fake_.requests()[2].head, "Authorization: Bearer sk-or-v1-secret-4242"));

  // The model list is public: no key goes with it.
  fake_.answer(200, R"({"data":[]})");
  EXPECT_EQ(send("r4", "models", "", ct_).json()["body"], R"({"data":[]})");
  seen = fake_.requests();
  EXPECT_TRUE(seen[3].head.starts_with("GET /api/v1/models HTTP/1.1"));
  EXPECT_EQ(seen[3].head.find("Authorization"), std::string::npos);
}

TEST_F(ScanSend, RefusalsSendNothing) {
  store_key();
  sql("UPDATE users SET permissions = '{\"canViewPurchases\":false}' WHERE id = 'cashier-1'");
  const std::string ok_body = R"({"model":"x"})";
  struct Case {
    std::string id, target, body, token;
    std::optional<std::string> key;
    std::string error;
  } cases[] = {
      {"a", "chat", "[1]", mt_, {}, "Corps de requête invalide"},
      {"a", "chat", "{", mt_, {}, "Corps de requête invalide"},
      {"a", "chat", R"({"model":"x"} x)", mt_, {}, "Corps de requête invalide"},
      {"a", "chat", R"({"model":"x",})", mt_, {}, "Corps de requête invalide"},
      {"a", "chat", "{\"m\":" + std::string(200, '[') + std::string(200, ']') + "}", mt_, {},
       "Corps de requête invalide"},
      {"a", "chat", ok_body, ct_, {}, "Lecture de documents refusée"},
      {"a", "test", ok_body, login("9473"), "sk-x", "Lecture de documents refusée"},
      {"a", "test", ok_body, mt_, "sk bad\r\nX: y", "Clé de lecture invalide"},
      {"a", "chat", ok_body, "x.y.z", {}, "Session expirée ou invalide"},
      {"", "chat", ok_body, mt_, {}, "Identifiant de lecture invalide"},
  };
  for (const auto& c : cases) EXPECT_EQ(send(c.id, c.target, c.body, c.token, c.key).body, c.error) << c.body;
  EXPECT_TRUE(send("a", "https://x", ok_body, mt_).body.starts_with(
      "invalid args `target` for command `document_scan_send`"));
  // Over the send cap: not sent, the service's own "too large" status.
  EXPECT_EQ(send("big", "chat", std::string(scan::kSendCap + 1, ' '), mt_).body, R"({"status":413,"body":""})");
  EXPECT_TRUE(fake_.requests().empty());
}

TEST_F(ScanSend, CashierTestingAKeyIsRefused) {
  store_key();
  EXPECT_EQ(send("a", "test", R"({"model":"x"})", ct_, "sk-x").body, "Seul un responsable peut tester une clé");
  EXPECT_TRUE(fake_.requests().empty());
}

TEST_F(ScanSend, NoKeyAndRefusedAddresses) {
  // Without a key nothing leaves, not even the model list, and the address
  // is not looked at.
  ::setenv("KR_DOCUMENT_SCAN_URL", "not a url", 1);
  for (const char* target : {"chat", "models"})
    EXPECT_TRUE(send("a", target, "{}", mt_).body.starts_with("La lecture de documents n’est pas configurée")) << target;
  EXPECT_TRUE(fake_.requests().empty());
  ::setenv("KR_DOCUMENT_SCAN_URL", fake_.base().c_str(), 1);
  store_key();
  for (const char* url : {"http://192.0.2.1/", "ftp://127.0.0.1/", "https://user@host/", "not a url", "file:///etc"}) {
    ::setenv("KR_DOCUMENT_SCAN_URL", url, 1);
    EXPECT_EQ(send("a", "chat", "{}", mt_).body, "Adresse du service de lecture refusée") << url;
  }
  EXPECT_NO_THROW(scan::check_base_url("https://openrouter.ai/api/v1"));
  EXPECT_NO_THROW(scan::check_base_url("http://localhost:9/x"));
  EXPECT_TRUE(fake_.requests().empty());
}

// A manager's key typed before it is saved lets the list be asked; the list
// goes without it.
TEST_F(ScanSend, ATypedKeyLetsTheModelListBeAsked) {
  fake_.answer(200, R"({"data":[]})");
  EXPECT_EQ(send("m", "models", "", mt_, "sk-typed").json()["body"], R"({"data":[]})");
  ASSERT_EQ(fake_.requests().size(), 1u);
  EXPECT_EQ(fake_.requests()[0].head.find("Authorization"), std::string::npos);
}

TEST_F(ScanSend, CancelEndsTheRunningRequest) {
  store_key();
  fake_.hang(true);
  std::promise<InvokeReply> p;
  auto f = p.get_future();
  nlohmann::json a = {{"requestId", "long"}, {"target", "chat"}, {"body", "{}"}, {"authToken", mt_}};
  dispatcher_.invoke(InvokeRequest{"document_scan_send", a.dump(), "main"},
                     [&p](InvokeReply r) { p.set_value(std::move(r)); });
  fake_.wait_requests(1);
  EXPECT_EQ(send("long", "chat", "{}", mt_).body, "Lecture déjà en cours");
  EXPECT_EQ(call("document_scan_cancel", {{"requestId", "long"}, {"authToken", ct_}}).body, "true");
  InvokeReply r = f.get();
  EXPECT_EQ(r.body, R"({"status":0,"cancelled":true})");
  fake_.wait_client_closed();
  EXPECT_EQ(call("document_scan_cancel", {{"requestId", "long"}, {"authToken", ct_}}).body, "false");
}

// A service that never answers holds nobody for ever: the model list gives
// up after its 8 seconds with the client's "busy".
TEST_F(ScanSend, AHungServiceEndsAtItsTimeLimit) {
  store_key();
  fake_.hang(true);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(send("models", "models", "", ct_).body, R"({"status":503,"body":""})");
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(scan::timeout_ms(scan::Target::Models)));
  fake_.wait_client_closed();
  EXPECT_EQ(scan::running_scan_requests(), 0u);
}

TEST_F(ScanSend, ReplyOverTheCapIsNotKept) {
  store_key();
  fake_.answer(200, std::string(scan::kReplyCap + 10, 'x'));
  EXPECT_EQ(send("a", "chat", "{}", mt_).body, R"({"status":200,"truncated":true})");
}

}  // namespace
}  // namespace kr::app
