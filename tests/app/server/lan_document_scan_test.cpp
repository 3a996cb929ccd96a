// POST /document-scan: a phone or a till reads a supplier document through
// the core, which adds the shop's key. Who may, how large a body may be, and
// how many large bodies the server reads at once.
#include <cstdlib>

#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include "app/document_scan/scan_transport.h"
#include "app/server/auth_layer.h"
#include "db/phone/phone_devices.h"
#include "db/util/ids.h"
#include "tests/app/document_scan/fake_scan_service.h"
#include "tests/app/server/lan_fixture.h"

namespace kr::test {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

class LanDocumentScan : public LanServerTest {
 protected:
  void SetUp() override {
    LanServerTest::SetUp();
    ::setenv("KR_DOCUMENT_SCAN_URL", fake_.base().c_str(), 1);
    ASSERT_TRUE(call("document_scan_settings_save", {{"apiKey", "sk-or-v1-secret-4242"}, {"authToken", manager_token()}}).ok);
    start();
  }
  void TearDown() override {
    ::unsetenv("KR_DOCUMENT_SCAN_URL");
    LanServerTest::TearDown();
  }
  HttpReply scan(const std::string& body_text, const std::vector<std::pair<std::string, std::string>>& auth,
                 const std::string& id = "r1", const std::string& target = "chat") {
    auto headers = auth;
    headers.emplace_back("Content-Type", "application/json");
    return http("POST", "/document-scan", headers,
                nlohmann::json{{"requestId", id}, {"target", target}, {"body", body_text}}.dump());
  }
  static std::vector<std::pair<std::string, std::string>> bearer(const std::string& token) {
    return {{"Authorization", "Bearer " + token}};
  }

  FakeScanService fake_;
};

TEST_F(LanDocumentScan, WhoMayReadADocument) {
  fake_.answer(200, R"({"choices":[]})");
  const std::string body = R"({"model":"m","messages":[]})";
  sql("UPDATE users SET permissions = '{\"canViewPurchases\":true}' WHERE id = 'cashier-1'");
  const std::string allowed = cashier_token();

  // A till's person with the right: the service's answer comes back, the
  // key went to the service and never back.
  auto ok = scan(body, bearer(allowed));
  ASSERT_EQ(ok.status, 200u) << ok.body;
  EXPECT_EQ(ok.body, R"({"status":200,"body":"{\"choices\":[]}"})");
  ASSERT_EQ(fake_.requests().size(), 1u);
  EXPECT_EQ(fake_.requests()[0].body, body);
  EXPECT_NE(fake_.requests()[0].head.find("Bearer sk-or-v1-secret-4242"), std::string::npos);

  // A phone acts for its person once that person signed in on it lately.
  const std::string phone = link_phone("ph-1", "cashier-1");
  auto unconfirmed = scan(body, {{"Authorization", "Bearer " + phone}, {"X-KR-Person", "cashier-1"}}, "r2");
  EXPECT_EQ(unconfirmed.status, 403u);
  phone::phone_device_person_signed_in(*db_, "ph-1", "cashier-1", now_timestamp_text());
  auto confirmed = scan(body, {{"Authorization", "Bearer " + phone}, {"X-KR-Person", "cashier-1"}}, "r3");
  EXPECT_EQ(confirmed.status, 200u) << confirmed.body;

  sql("UPDATE users SET permissions = '{\"canViewPurchases\":false}' WHERE id = 'cashier-1'");
  const std::string refused = cashier_token();
  const std::size_t sent = fake_.requests().size();
  struct Case {
    std::string label;
    HttpReply reply;
    unsigned status;
    std::string text;
  } cases[] = {
      {"no right", scan(body, bearer(refused), "r4"), 403, "Permission denied: canViewPurchases"},
      {"phone, person without the right",
       scan(body, {{"Authorization", "Bearer " + phone}, {"X-KR-Person", "cashier-1"}}, "r5"), 403,
       "Permission denied: canViewPurchases"},
      {"no token", scan(body, {}, "r6"), 401, ""},
      {"unknown target", scan(body, bearer(manager_token()), "r7", "https://x"), 422, ""},
      {"body not an object", scan("[1]", bearer(manager_token()), "r8"), 400, "Corps de requête invalide"},
      {"no request id", scan(body, bearer(manager_token()), ""), 400, "Identifiant de lecture invalide"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.reply.status, c.status) << c.label << ": " << c.reply.body;
    if (!c.text.empty()) {
      EXPECT_EQ(c.reply.body, c.text) << c.label;
    }
  }
  EXPECT_NE(cases[3].reply.body.find("target"), std::string::npos) << cases[3].reply.body;
  EXPECT_EQ(fake_.requests().size(), sent);
}

TEST_F(LanDocumentScan, PhotosPassWhereOtherRoutesKeepTheirCap) {
  fake_.answer(200, "{}");
  const std::string token = manager_token();
  // Twenty MiB of photo in the request the phone built.
  const std::string photo(20u << 20, 'A');
  const std::string body = R"({"model":"m","image":")" + photo + R"("})";
  auto big = scan(body, bearer(token));
  ASSERT_EQ(big.status, 200u) << big.body.substr(0, 200);
  ASSERT_EQ(fake_.requests().size(), 1u);
  EXPECT_EQ(fake_.requests()[0].body.size(), body.size());

  // Over the cap, the answer comes from the head: the client that waits
  // for it sends no body.
  auto declared = [&](const std::string& path, std::size_t length) {
    asio::io_context ioc;
    tcp::socket s(ioc);
    s.connect({asio::ip::make_address("127.0.0.1"), port_});
    asio::write(s, asio::buffer("POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                                "Authorization: Bearer " + token + "\r\nExpect: 100-continue\r\nContent-Length: " +
                                std::to_string(length) + "\r\n\r\n"));
    boost::beast::flat_buffer buf;
    boost::beast::http::response<boost::beast::http::string_body> res;
    boost::beast::http::read(s, buf, res);
    return std::pair{res.result_int(), res.body()};
  };
  const auto over = declared("/document-scan", app::scan::kSendCap + 1);
  EXPECT_EQ(over.first, 413u);
  EXPECT_EQ(over.second, "Failed to buffer the request body: length limit exceeded");
  EXPECT_EQ(declared("/contacts", (2u << 20) + 1).first, 413u);
  EXPECT_EQ(fake_.requests().size(), 1u);
}

// Four large bodies at once at most, whoever sends them: a fifth is turned
// away from its head, before its body is read.
TEST_F(LanDocumentScan, AFifthLargeBodyAtOnceIsTurnedAway) {
  asio::io_context ioc;
  const std::string head = "POST /document-scan HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                           "Authorization: Bearer " + manager_token() + "\r\n"
                           "Expect: 100-continue\r\nContent-Length: 10485760\r\n\r\n";
  auto open = [&] {
    auto s = std::make_unique<tcp::socket>(ioc);
    s->connect({asio::ip::make_address("127.0.0.1"), port_});
    asio::write(*s, asio::buffer(head));
    asio::streambuf answer;
    asio::read_until(*s, answer, "\r\n\r\n");
    std::string line(asio::buffers_begin(answer.data()), asio::buffers_end(answer.data()));
    return std::pair{std::move(s), line.substr(0, line.find("\r\n"))};
  };
  std::vector<std::unique_ptr<tcp::socket>> held;
  for (int i = 0; i < 4; ++i) {
    auto [s, status] = open();
    EXPECT_EQ(status, "HTTP/1.1 100 Continue") << i;
    held.push_back(std::move(s));
  }
  auto [fifth, status] = open();
  EXPECT_EQ(status, "HTTP/1.1 503 Service Unavailable");
  // The other routes are not held up meanwhile.
  EXPECT_EQ(get("/server/health").status, 200u);

  // Once the four go away, the slots come back.
  held.clear();
  fifth.reset();
  std::string again;
  for (int tries = 0; tries < 2000; ++tries) {
    auto [s, line] = open();
    again = line;
    if (again == "HTTP/1.1 100 Continue") break;
  }
  EXPECT_EQ(again, "HTTP/1.1 100 Continue");
}

}  // namespace
}  // namespace kr::test
