// The phone pages at the PC's own address: the entry document for "/m" and
// below, the built files as they are, each with the pages' policy and no
// token asked; the API's routes keep their answers. And where this
// program's own window reaches its LAN server.
#include "app/assets/assets.h"
#include "app/phone/phone_mode.h"
#include "app/server/lan_origin.h"
#include "tests/app/server/lan_fixture.h"
#include "tests/support/scoped_env.h"

namespace kr::test {
namespace {

class LanFrontEnd : public LanServerTest {};

TEST_F(LanFrontEnd, PhonePagesAndTheirFilesNeedNoToken) {
  start();
  const HttpReply entry = get("/m");
  ASSERT_EQ(entry.status, 200u) << entry.body;
  EXPECT_NE(entry.body.find("<div id=\"root\">"), std::string::npos);
  EXPECT_EQ(entry.header("content-type").rfind("text/html", 0), 0u) << entry.header("content-type");
  EXPECT_EQ(entry.header("content-security-policy"), std::string(app::assets::kContentSecurityPolicy));
  EXPECT_EQ(entry.header("cache-control"), "no-store");
  // Marked as the LAN server's page: it asks here for no bridge call.
  EXPECT_NE(entry.body.find("<head><meta name=\"kr-lan-page\" content=\"1\">"), std::string::npos);
  for (const char* path : {"/m/", "/m/sell", "/m/login?next=1", "/m/plus/clients/c-1"}) {
    const HttpReply page = get(path);
    EXPECT_EQ(page.status, 200u) << path;
    EXPECT_EQ(page.body, entry.body) << path;
  }

  // The script the entry document names, byte for byte as built.
  const auto at = entry.body.find("/assets/");
  ASSERT_NE(at, std::string::npos);
  const std::string script = entry.body.substr(at, entry.body.find('"', at) - at);
  const HttpReply file = get(script);
  EXPECT_EQ(file.status, 200u) << script;
  EXPECT_FALSE(file.body.empty());
  EXPECT_NE(file.header("cache-control").find("immutable"), std::string::npos);
  EXPECT_EQ(get("/favicon.svg").status, 200u);

  // A file that is not built is not the entry document: like every path the
  // API does not know, it asks for a token first. The rest of the address
  // space stays the API's.
  const HttpReply missing = get("/assets/nothing-here.js");
  EXPECT_EQ(missing.status, 401u);
  EXPECT_EQ(missing.body.find("<div id=\"root\">"), std::string::npos);
  EXPECT_EQ(get("/").status, 401u);
  EXPECT_EQ(get("/index.html").status, 401u);
  EXPECT_EQ(get("/products").status, 401u);
  EXPECT_EQ(http("POST", "/m").status, 401u);
  EXPECT_EQ(get("/server/health").status, 200u);
}

TEST(WindowPolicy, ConnectsToItsOwnLanServerOrOnAPhoneToAnyPc) {
  const std::string pc = app::assets::window_content_security_policy("http://127.0.0.1:8080", false);
  EXPECT_NE(pc.find("connect-src 'self' http://127.0.0.1:8080 ws://127.0.0.1:8080;"), std::string::npos) << pc;
  const std::string tls = app::assets::window_content_security_policy("https://192.168.1.20:8443", false);
  EXPECT_NE(tls.find("connect-src 'self' https://192.168.1.20:8443 wss://192.168.1.20:8443;"), std::string::npos);
  EXPECT_EQ(app::assets::window_content_security_policy(std::nullopt, false), std::string(app::assets::kContentSecurityPolicy));
  const std::string phone = app::assets::window_content_security_policy(std::nullopt, true);
  EXPECT_NE(phone.find("connect-src 'self' http: https: ws: wss:;"), std::string::npos) << phone;
  EXPECT_NE(phone.find("script-src 'self';"), std::string::npos);
}

TEST(OwnLanOrigin, FollowsTheConfigurationThenTheBoundServer) {
  namespace ip = boost::asio::ip;
  {
    ScopedEnv host("SERVER_HOST", "0.0.0.0");
    ScopedEnv port("SERVER_PORT", "8181");
    EXPECT_EQ(app::server::own_lan_origin(), "http://127.0.0.1:8181");
    ScopedEnv any("SERVER_PORT", "0");
    EXPECT_EQ(app::server::own_lan_origin(), std::nullopt);
  }
  EXPECT_EQ(app::server::page_origin_of("https", ip::tcp::endpoint(ip::make_address("::"), 9)), "https://[::1]:9");
  EXPECT_EQ(app::server::page_origin_of("http", ip::tcp::endpoint(ip::make_address("192.168.1.20"), 8080)),
            "http://192.168.1.20:8080");
  phone::set_phone_mode(true);
  EXPECT_EQ(app::server::own_lan_origin(), std::nullopt);
  phone::set_phone_mode(false);
}

}  // namespace
}  // namespace kr::test
