// The local browser bridge: the same answers as the dispatcher, byte for
// byte; refusals of anyone without the secret or from another address; the
// page's cookie; the front end's files; events as Server-Sent Events.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>
#include <cstdlib>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include "app/bridge/bridge_access.h"
#include "app/bridge/bridge_server.h"
#include "app/command/reply.h"
#include "tests/app/bridge/http_client.h"
#include "tests/app/command/test_commands.h"
#include "tests/app/command/transport_cases.h"

namespace kr::app::bridge {
namespace {

using test::http_request;

// Made of letters, digits and hyphens, so the tests can paste it unescaped into a Bearer header, a
// kr_secret parameter and a cookie value. BridgeSecret also needs it to be acceptable to
// bridge_secret_from_env.
constexpr const char* kSecret = "test-secret-0123456789abcdef";

ServedAsset test_assets(std::string_view path) {
  if (path == "/" || path == "/index.html") return {"<!doctype html><title>Kavrelo</title>", "text/html"};
  throw Error("asset not found: " + std::string(path));
}

// The order of the members matters: the server takes the dispatcher and the bus, so it is declared
// last, built last and destroyed first. Googletest makes a new fixture object for each test, so
// counters and ports are not carried from one to the next.
class BridgeTest : public ::testing::Test {
 protected:
  EventBus events;
  App app{events};
  test::TestCommandStats stats;
  Dispatcher dispatcher{test::make_test_table(stats), app};
  // Port 0 lets the system pick a free port; the real one has to be asked of port() afterwards.
  BridgeServer server{dispatcher, events, BridgeOptions{"127.0.0.1:0", kSecret, test_assets, 1}};

  std::uint16_t port() const { return server.port(); }
  std::string own() const { return "127.0.0.1:" + std::to_string(port()); }
  std::string bearer() const { return std::string("Bearer ") + kSecret; }
};

// Encodes byte by byte, keeping ASCII letters, digits, "_" and "-". A space becomes "%20", a slash
// "%2F" (so a name stays one path segment), and a two-byte UTF-8 "é" becomes "%C3%A9".
std::string percent_encode(const std::string& s) {
  std::string out;
  // The bytes must be unsigned: a negative char is outside what isalnum accepts, and "%02X" would
  // print it as eight digits.
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '_' || c == '-') {
      out += static_cast<char>(c);
    } else {
      // Room for the percent sign, two hex digits and the terminating zero.
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

TEST_F(BridgeTest, GivesTheDispatchersAnswersByteForByte) {
  for (const auto& c : test::transport_cases()) {
    std::map<std::string, std::string> headers{{"Authorization", bearer()}, {"X-KR-Window", c.window}};
    if (c.bytes) headers["Content-Type"] = "application/octet-stream";
    auto r = http_request(port(), "POST", "/__kr/invoke/" + percent_encode(c.name), headers, c.payload);
    if (c.ok) {
      EXPECT_EQ(r.status, 200) << c.name << " " << c.payload;
      EXPECT_EQ(r.body, c.body) << c.name << " " << c.payload;
    } else {
      // The shared cases hold an error text but no HTTP status, so any status from 400 up will do;
      // the body must still match exactly.
      EXPECT_GE(r.status, 400) << c.name << " " << c.payload;
      EXPECT_EQ(r.body, error_json(c.body)) << c.name << " " << c.payload;
    }
    EXPECT_EQ(r.headers["content-type"], "application/json");
  }
}

// Two kinds of refusal are told apart: 401 when the secret is missing or wrong, 403 when the
// secret is right but Origin or Host is not the bridge's own. An empty string in a row means the
// header is not sent, and an empty host means the normal one, because http_request treats them so.
TEST_F(BridgeTest, RefusesCallersWithoutTheSecretOrFromAnotherAddressAndDispatchesNothing) {
  struct Case {
    const char* what;
    std::string authorization, origin, host, cookie;
    int status;
  } cases[] = {
      {"no secret", "", "", "", "", 401},
      {"wrong secret", "Bearer test-secret-0123456789abcdeX", "", "", "", 401},
      {"secret as a prefix", std::string("Bearer ") + kSecret + "0", "", "", "", 401},
      {"another scheme", std::string("Basic ") + kSecret, "", "", "", 401},
      {"wrong cookie", "", "", "", "kr_bridge_" + std::to_string(port()) + "=nope", 401},
      {"another site's page", bearer(), "http://evil.example", "", "", 403},
      {"an opaque origin", bearer(), "null", "", "", 403},
      {"another port's page", bearer(), "http://127.0.0.1:1", "", "", 403},
      {"a rebound name", bearer(), "", "evil.example:" + std::to_string(port()), "", 403},
      {"no host", bearer(), "", " ", "", 403},
  };
  for (const auto& c : cases) {
    // The "no host" row passes a single space, since an empty host would make http_request fill in
    // the correct address.
    auto r = http_request(port(), "POST", "/__kr/invoke/test_count",
                          {{"Authorization", c.authorization}, {"Origin", c.origin}, {"Cookie", c.cookie}}, "{}",
                          c.host);
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_EQ(r.body, "") << c.what;
  }
  // The status alone would not show that the command stayed unrun; the counter does.
  EXPECT_EQ(stats.counted_calls.load(), 0);

  // The same call with the secret, from the bridge's own page, goes through.
  auto ok = http_request(port(), "POST", "/__kr/invoke/test_count",
                         {{"Authorization", bearer()}, {"Origin", "http://" + own()}}, "{}");
  EXPECT_EQ(ok.status, 200);
  auto local = http_request(port(), "POST", "/__kr/invoke/test_count",
                            {{"Authorization", bearer()}, {"Origin", "http://localhost:" + std::to_string(port())}},
                            "{}", "localhost:" + std::to_string(port()));
  EXPECT_EQ(local.status, 200);
  EXPECT_EQ(stats.counted_calls.load(), 2);
}

// Follows a browser's first visit: the address with the secret answers with a redirect and a
// cookie, and the cookie alone then opens the page and calls commands, without an Authorization
// header.
TEST_F(BridgeTest, PageOpenedWithTheSecretKeepsItInAStrictHttpOnlyCookie) {
  auto opened = http_request(port(), "GET", std::string("/?kr_secret=") + kSecret);
  EXPECT_EQ(opened.status, 303);
  EXPECT_EQ(opened.headers["location"], "/");
  const std::string cookie = opened.headers["set-cookie"];
  EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);
  EXPECT_NE(cookie.find("SameSite=Strict"), std::string::npos);
  // A browser sends back the name and value but not the attributes, so the part before the first
  // semicolon is what the later requests carry.
  std::string pair = cookie.substr(0, cookie.find(';'));
  EXPECT_EQ(pair, "kr_bridge_" + std::to_string(port()) + "=" + kSecret);

  // The unrelated cookie in front checks that the bridge finds its own among several.
  auto page = http_request(port(), "GET", "/", {{"Cookie", "other=1; " + pair}});
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.headers["content-type"], "text/html");
  EXPECT_EQ(page.body, "<!doctype html><title>Kavrelo</title>");

  auto info = http_request(port(), "POST", "/__kr/invoke/app_get_info",
                           {{"Cookie", pair}, {"Origin", "http://" + own()}, {"Content-Type", "application/json"}},
                           "{}");
  EXPECT_EQ(info.status, 200);

  EXPECT_EQ(http_request(port(), "GET", "/missing.js", {{"Cookie", pair}}).status, 404);
  EXPECT_EQ(http_request(port(), "GET", "/?kr_secret=wrong").status, 401);
  EXPECT_EQ(http_request(port(), "GET", "/").status, 401);
  // An address that would send the browser elsewhere is not followed.
  EXPECT_EQ(http_request(port(), "GET", std::string("//evil.example/?kr_secret=") + kSecret).headers["location"], "/");
}

// A valid cookie or a valid secret is enough to be let in, and the redirect removes kr_secret in
// both cases. A new cookie is set when the secret in the address is right, so a wrong one beside a
// valid cookie gives 303 with no Set-Cookie, and a wrong one beside a stale cookie gives 401.
TEST_F(BridgeTest, SecretLeavesTheAddressEvenWithACookieAndWinsOverAStaleOne) {
  const std::string pair = "kr_bridge_" + std::to_string(port()) + "=" + kSecret;
  const std::string stale = "kr_bridge_" + std::to_string(port()) + "=an-older-launch";
  struct Case {
    const char* what;
    std::string cookie, target;
    int status;
    bool sets_cookie;
  } cases[] = {
      {"valid cookie, secret again", pair, std::string("/?kr_secret=") + kSecret + "&window=till-2", 303, true},
      {"valid cookie, wrong secret in the address", pair, "/?kr_secret=wrong", 303, false},
      {"stale cookie, valid secret", stale, std::string("/?kr_secret=") + kSecret, 303, true},
      {"stale cookie, wrong secret", stale, "/?kr_secret=wrong", 401, false},
  };
  for (const auto& c : cases) {
    auto r = http_request(port(), "GET", c.target, {{"Cookie", c.cookie}});
    EXPECT_EQ(r.status, c.status) << c.what;
    if (c.status == 303) EXPECT_EQ(r.headers["location"].find("kr_secret"), std::string::npos) << c.what;
    // The count comes first because operator[] would add a missing header to the map; an empty
    // Set-Cookie is taken as none.
    EXPECT_EQ(r.headers.count("set-cookie") > 0 && !r.headers["set-cookie"].empty(), c.sets_cookie) << c.what;
  }
}

// The secret's parameter is cut out and the others keep their order. The rows cover it first, in
// the middle, after an empty piece ("a=1&&" leaves "a=1") and given twice, where nothing remains
// and the "?" goes too. A path starting with "//" would be read by a browser as another host, so
// it comes back as "/".
TEST_F(BridgeTest, RedirectAfterTheSecretKeepsTheRestOfTheAddress) {
  struct Case {
    std::string target;
    std::string location;
  };
  const std::string s = std::string("kr_secret=") + kSecret;
  const Case cases[] = {
      {"/?" + s + "&window=till-2", "/?window=till-2"},
      {"/register?window=till-2&" + s + "&desktop=1", "/register?window=till-2&desktop=1"},
      {"/m?a=1&&" + s, "/m?a=1"},
      {"/?" + s + "&" + s, "/"},
      {"//evil.example/?" + s + "&window=till-3", "/?window=till-3"},
  };
  for (const Case& c : cases) {
    auto opened = http_request(port(), "GET", c.target);
    EXPECT_EQ(opened.status, 303) << c.target;
    EXPECT_EQ(opened.headers["location"], c.location) << c.target;
  }
}

TEST_F(BridgeTest, StreamsEventsToAnEventsClient) {
  boost::asio::io_context ioc;
  boost::asio::ip::tcp::socket s(ioc);
  s.connect({boost::asio::ip::make_address("127.0.0.1"), port()});
  std::string req = "GET /__kr/events HTTP/1.1\r\nHost: " + own() + "\r\nAuthorization: " + bearer() + "\r\n\r\n";
  boost::asio::write(s, boost::asio::buffer(req));
  boost::asio::streambuf buf;
  // Nothing may be emitted before this line has arrived, or the event could go out before the
  // client is registered. A line starting with a colon is a comment in Server-Sent Events, which a
  // browser skips.
  boost::asio::read_until(s, buf, ": connected\n\n");
  std::string head(boost::asio::buffers_begin(buf.data()), boost::asio::buffers_end(buf.data()));
  EXPECT_NE(head.find("200 OK"), std::string::npos);
  EXPECT_NE(head.find("Content-Type: text/event-stream"), std::string::npos);
  // Drops the response head, so that the comparison below covers the events alone.
  buf.consume(buf.size());

  events.emit("kr-live", R"({"domains":["products","sales"]})");
  events.emit("inventory-update", "null");
  // Waiting for the second event means both are in the buffer; the exact comparison then also
  // checks their order and that nothing stands between them.
  boost::asio::read_until(s, buf, "event: inventory-update\ndata: null\n\n");
  std::string got(boost::asio::buffers_begin(buf.data()), boost::asio::buffers_end(buf.data()));
  EXPECT_EQ(got,
            "event: kr-live\ndata: {\"domains\":[\"products\",\"sales\"]}\n\n"
            "event: inventory-update\ndata: null\n\n");
}

// A raw connection for what a well-behaved client never sends.
class RawClient {
 public:
  // Connects at once with a blocking call and throws if that fails.
  explicit RawClient(std::uint16_t port) : socket_(ioc_) {
    socket_.connect({boost::asio::ip::make_address("127.0.0.1"), port});
  }
  // Call it before either read function: they leave the socket non-blocking, and a write that then
  // finds the send buffer full fails instead of waiting.
  void send(const std::string& bytes) { boost::asio::write(socket_, boost::asio::buffer(bytes)); }
  // Everything the server sends until it closes the connection, or what came
  // before `limit` passed (then `closed` is false).
  std::string read_to_close(std::chrono::milliseconds limit, bool& closed) {
    std::string got;
    closed = false;
    const auto until = std::chrono::steady_clock::now() + limit;
    // A blocking read would sit past the limit when the server stays silent, so the loop polls and
    // sleeps between tries.
    socket_.non_blocking(true);
    char buf[4096];
    while (std::chrono::steady_clock::now() < until) {
      boost::system::error_code ec;
      std::size_t n = socket_.read_some(boost::asio::buffer(buf), ec);
      if (ec == boost::asio::error::would_block) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        continue;
      }
      // Any error other than would_block counts as closed. That includes a reset, which a client
      // can see in place of an end of file when the server closes with bytes still unread.
      if (ec) {
        closed = true;
        break;
      }
      got.append(buf, n);
    }
    return got;
  }
  // Reads until `text` came, the server closed or `limit` passed.
  bool read_until(const std::string& text, std::chrono::milliseconds limit) {
    std::string got;
    const auto until = std::chrono::steady_clock::now() + limit;
    socket_.non_blocking(true);
    char buf[4096];
    // The whole text so far is searched again on each round, so a match split over two reads is
    // still found.
    while (got.find(text) == std::string::npos && std::chrono::steady_clock::now() < until) {
      boost::system::error_code ec;
      std::size_t n = socket_.read_some(boost::asio::buffer(buf), ec);
      if (ec == boost::asio::error::would_block) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      // The text was looked for just before this read, so a close here means it did not come.
      if (ec) return false;
      got.append(buf, n);
    }
    return got.find(text) != std::string::npos;
  }
  void close() {
    // The overload with an error code does not throw when the connection is already gone.
    boost::system::error_code ec;
    socket_.close(ec);
  }

 private:
  // Must stay above socket_, which is built on it and has to be destroyed before it.
  boost::asio::io_context ioc_;
  boost::asio::ip::tcp::socket socket_;
};

// "HTTP/1.1 " is nine characters long, so the code is at positions 9 to 11: "HTTP/1.1 401
// Unauthorized" gives 401. An empty or short answer gives 0, which matches no expected status and
// so fails the test with its message.
int status_of(const std::string& response) {
  return response.size() > 12 && response.starts_with("HTTP/1.1 ") ? std::stoi(response.substr(9, 3)) : 0;
}

// A refused caller is answered on its request's head: the 60 MB it announces
// are never read, nor waited for, and the connection is closed after the
// answer. Two Host or Origin headers are refused as such.
TEST_F(BridgeTest, RefusesOnTheHeadBeforeReadingAnyBody) {
  struct Case {
    const char* what;
    std::string head;
    int status;
  };
  const std::string host = "Host: " + own() + "\r\n";
  const std::string auth = "Authorization: " + bearer() + "\r\n";
  // The blank line at the end completes the head; the 60,000,000 bytes it announces are not sent.
  const std::string upload = "Content-Type: application/json\r\nContent-Length: 60000000\r\n\r\n";
  const Case cases[] = {
      {"no secret", "POST /__kr/invoke/test_count HTTP/1.1\r\n" + host + upload, 401},
      {"another host", "POST /__kr/invoke/test_count HTTP/1.1\r\nHost: evil.example\r\n" + auth + upload, 403},
      {"two hosts", "POST /__kr/invoke/test_count HTTP/1.1\r\n" + host + host + auth + upload, 400},
      {"two origins", "POST /__kr/invoke/test_count HTTP/1.1\r\n" + host + "Origin: http://" + own() +
                          "\r\nOrigin: http://" + own() + "\r\n" + auth + upload,
       400},
      {"two hosts on a plain read", "GET / HTTP/1.1\r\n" + host + host + auth + "\r\n", 400},
  };
  for (const Case& c : cases) {
    RawClient client(port());
    // A few bytes of a body that stays unfinished: a server waiting for the rest would not answer
    // within the three seconds below.
    client.send(c.head + "{\"partial\":");
    bool closed = false;
    const std::string got = client.read_to_close(std::chrono::seconds(3), closed);
    EXPECT_EQ(status_of(got), c.status) << c.what << ": " << got;
    EXPECT_TRUE(closed) << c.what;
  }
  EXPECT_EQ(stats.counted_calls.load(), 0);

  // An admitted upload that asks first is told to go on.
  RawClient client(port());
  // "Connection: close" makes the server end the connection after its answer, so read_to_close
  // returns then instead of running into its limit.
  client.send("POST /__kr/invoke/test_count HTTP/1.1\r\n" + host + auth +
              "Expect: 100-continue\r\nContent-Length: 2\r\nConnection: close\r\n\r\n");
  // The pause lets the server handle the head by itself. With the body sent right behind it, the
  // interim answer might not be needed.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  client.send("{}");
  bool closed = false;
  const std::string got = client.read_to_close(std::chrono::seconds(3), closed);
  // Both answers arrive on one connection, the interim one first and then the final one.
  EXPECT_TRUE(got.starts_with("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK")) << got;
  EXPECT_EQ(stats.counted_calls.load(), 1);
}

// The status tells which part was too long: 414 for the request line, 431 for the headers. The
// requests carry the right host and secret, so length is the one reason left to refuse them.
TEST_F(BridgeTest, OverLongRequestLinesAndHeadersAreRefusedWithTheirStatus) {
  struct Case {
    const char* what;
    std::string head;
    int status;
  };
  const std::string host = "Host: " + own() + "\r\n";
  const std::string auth = "Authorization: " + bearer() + "\r\n";
  const Case cases[] = {
      {"line beyond the head's limit", "GET /" + std::string(40000, 'a') + " HTTP/1.1\r\n" + host + auth + "\r\n", 414},
      {"long address", "GET /?q=" + std::string(10000, 'a') + " HTTP/1.1\r\n" + host + auth + "\r\n", 414},
      {"one long header", "GET / HTTP/1.1\r\n" + host + auth + "X-Pad: " + std::string(40000, 'b') + "\r\n\r\n", 431},
      {"many headers", "GET / HTTP/1.1\r\n" + host + auth + [] {
         std::string h;
         // No header is longer than 26 bytes, but the 800 together make 20,690, so it is the sum
         // that is refused.
         for (int i = 0; i < 800; ++i) h += "X-H" + std::to_string(i) + ": 0123456789abcdef\r\n";
         return h;
       }() + "\r\n",
       431},
  };
  for (const Case& c : cases) {
    RawClient client(port());
    client.send(c.head);
    bool closed = false;
    const std::string got = client.read_to_close(std::chrono::seconds(3), closed);
    EXPECT_EQ(status_of(got), c.status) << c.what << ": " << got.substr(0, 200);
    EXPECT_TRUE(closed) << c.what;
  }
}

// The open connections have a cap: past it a new one is closed at once, and
// once some close, calls go through again.
TEST_F(BridgeTest, CapsOpenConnections) {
  // Held by pointer because a RawClient contains an io_context, which can be neither copied nor
  // moved.
  std::vector<std::unique_ptr<RawClient>> streams;
  // Event streams are used because they stay open after the answer. Waiting for each one's first
  // line makes sure it is admitted before the next connects, so exactly 256 places are taken when
  // the extra client comes.
  for (int i = 0; i < 256; ++i) {
    streams.push_back(std::make_unique<RawClient>(port()));
    streams.back()->send("GET /__kr/events HTTP/1.1\r\nHost: " + own() + "\r\nAuthorization: " + bearer() + "\r\n\r\n");
    ASSERT_TRUE(streams.back()->read_until(": connected", std::chrono::seconds(30))) << i;
  }
  RawClient extra(port());
  bool closed = false;
  extra.read_to_close(std::chrono::seconds(3), closed);
  EXPECT_TRUE(closed);

  for (int i = 0; i < 8; ++i) streams[i]->close();
  test::HttpResult r;
  // The server learns of the closed streams in its own time, so the call is repeated for a while.
  // An attempt that is cut off makes http_request throw and leaves r at status 0, which keeps the
  // loop going.
  for (int tries = 0; tries < 100 && r.status != 200; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    try {
      r = http_request(port(), "POST", "/__kr/invoke/test_count", {{"Authorization", bearer()}}, "{}");
    } catch (const std::exception&) {
    }
  }
  EXPECT_EQ(r.status, 200);
}

// Sockets that never show the secret, from several addresses and from the
// page's own: each only until its first request is due, and a new
// connection takes the place of the oldest of them, so that the page is
// answered at once however many are kept open.
TEST(BridgeUnproven, IdleSocketsWithoutTheSecretLeaveThePageServed) {
  namespace asio = boost::asio;
  // Built by hand instead of by the fixture, because the time allowed for the first request has to
  // be set before the server is made.
  EventBus events;
  App app{events};
  test::TestCommandStats stats;
  Dispatcher dispatcher{test::make_test_table(stats), app};
  BridgeOptions options{"127.0.0.1:0", kSecret, test_assets, 1};
  // Long enough that no idle socket runs out during the test: the page can be served only if newer
  // connections displace older ones.
  options.first_request_within = std::chrono::minutes(10);
  BridgeServer server{dispatcher, events, options};

  asio::io_context ioc;
  std::vector<std::unique_ptr<asio::ip::tcp::socket>> idle;
  // More sockets than the 256 connections that fill the server in CapsOpenConnections.
  for (int i = 0; i < 300; ++i) {
    auto s = std::make_unique<asio::ip::tcp::socket>(ioc);
    s->open(asio::ip::tcp::v4());
    s->bind({asio::ip::make_address("127.0.0." + std::to_string(1 + i % 10)), 0});
    s->connect({asio::ip::make_address("127.0.0.1"), server.port()});
    idle.push_back(std::move(s));
  }
  for (int call = 0; call < 3; ++call) {
    const auto r = http_request(server.port(), "POST", "/__kr/invoke/test_count",
                                {{"Authorization", std::string("Bearer ") + kSecret}}, "{}");
    EXPECT_EQ(r.status, 200) << call;
  }
  // A request without the secret is answered and its connection closed.
  RawClient guess(server.port());
  // The request does not ask for a close, so the close seen below is the server's own decision.
  guess.send("POST /__kr/invoke/test_count HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
             "\r\nAuthorization: Bearer wrong\r\nContent-Length: 2\r\n\r\n{}");
  bool closed = false;
  const std::string answer = guess.read_to_close(std::chrono::seconds(30), closed);
  EXPECT_EQ(status_of(answer), 401);
  EXPECT_TRUE(closed);
  for (auto& s : idle) s->close();

  // A socket that sends nothing is closed once its first request is due.
  options.first_request_within = std::chrono::milliseconds(300);
  BridgeServer quick{dispatcher, events, options};
  RawClient silent(quick.port());
  // read_to_close first sets closed to false, so the true left by the guess above does not count
  // here.
  silent.read_to_close(std::chrono::seconds(30), closed);
  EXPECT_TRUE(closed);
}

// Out of descriptors, the server cannot accept what waits in the backlog; it
// waits a moment between tries instead of burning a core, and serves again
// once descriptors are free.
TEST_F(BridgeTest, BacksOffWhenOutOfDescriptors) {
  namespace asio = boost::asio;
  asio::io_context ioc;
  std::vector<std::unique_ptr<asio::ip::tcp::socket>> waiting;
  for (int i = 0; i < 3; ++i) {
    waiting.push_back(std::make_unique<asio::ip::tcp::socket>(ioc));
    // Opened while descriptors are still free; connecting later needs no further one on this side.
    waiting.back()->open(asio::ip::tcp::v4());
  }
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
  // RLIMIT_NOFILE bounds the descriptor's number, not how many are open, so the new limit is
  // reckoned from the highest in use. With 20 as the highest, the limit is 36 and the last usable
  // descriptor is 35.
  int highest = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd"))
    highest = std::max(highest, std::stoi(e.path().filename().string()));
  rlimit low = old;
  // Only the soft limit goes down; the hard one is untouched, so the old value can be set again
  // without privileges.
  low.rlim_cur = static_cast<rlim_t>(highest + 16);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  std::vector<int> filler;
  // Takes every descriptor left under the limit; dup fails once none remains.
  for (int fd; (fd = ::dup(0)) >= 0;) filler.push_back(fd);
  // The kernel completes these connections in the listen backlog, so connect succeeds although the
  // server cannot accept them.
  for (auto& s : waiting) s->connect({asio::ip::make_address("127.0.0.1"), port()});

  // RUSAGE_SELF adds up all threads of the process, the server's included. This thread sleeps
  // meanwhile, so a server retrying without a pause would show close to 600 ms, well over the 200
  // allowed.
  rusage before{}, after{};
  getrusage(RUSAGE_SELF, &before);
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  getrusage(RUSAGE_SELF, &after);
  auto cpu_ms = [](const rusage& u) {
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
  };
  const double spent = cpu_ms(after) - cpu_ms(before);

  // Descriptors and limit are given back before anything is checked, so that a failure can be
  // reported and later tests can open files.
  for (int fd : filler) ::close(fd);
  setrlimit(RLIMIT_NOFILE, &old);
  EXPECT_LT(spent, 200.0) << "CPU time while out of descriptors, in ms";

  test::HttpResult r;
  for (int tries = 0; tries < 100 && r.status != 200; ++tries) {
    try {
      r = http_request(port(), "POST", "/__kr/invoke/test_count", {{"Authorization", bearer()}}, "{}");
    } catch (const std::exception&) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  EXPECT_EQ(r.status, 200);
}

// Accepted are 127.x.x.x, ::1 in brackets and the name localhost, which becomes 127.0.0.1. The
// port must be present and within 0 to 65535, so 65536 and -1 are refused.
TEST(BridgeAddress, ListensOnLoopbackAddressesOnly) {
  struct Case {
    const char* text;
    const char* ip;  // null: refused
    int port;
  } cases[] = {
      {"127.0.0.1:8686", "127.0.0.1", 8686}, {"127.0.0.1:0", "127.0.0.1", 0}, {"127.4.5.6:1", "127.4.5.6", 1},
      {"localhost:9", "127.0.0.1", 9},        {"[::1]:9", "::1", 9},         {"0.0.0.0:8686", nullptr, 0},
      {"192.168.1.20:80", nullptr, 0},        {"example.com:80", nullptr, 0}, {"127.0.0.1", nullptr, 0},
      {"127.0.0.1:65536", nullptr, 0},        {"127.0.0.1:-1", nullptr, 0},   {"[::]:80", nullptr, 0},
  };
  for (const auto& c : cases) {
    if (c.ip) {
      auto a = parse_bind_address(c.text);
      EXPECT_EQ(a.ip, c.ip) << c.text;
      EXPECT_EQ(a.port, c.port) << c.text;
    } else {
      EXPECT_THROW(parse_bind_address(c.text), Error) << c.text;
    }
  }
  EventBus events;
  App app(events);
  test::TestCommandStats stats;
  Dispatcher d(test::make_test_table(stats), app);
  // The constructor applies the same rule itself, so a caller cannot get round it by not parsing
  // the address first.
  EXPECT_THROW(BridgeServer(d, events, BridgeOptions{"0.0.0.0:0", kSecret, {}, 1}), Error);
}

TEST(BridgeSecret, DrawsARandomSecretUnlessOneIsGivenAndRefusesAWeakOne) {
  // The variable may be set in the shell that runs the tests, which would hide the random draw.
  unsetenv("KR_BRIDGE_SECRET");
  auto a = bridge_secret_from_env(), b = bridge_secret_from_env();
  EXPECT_EQ(a.value.size(), 64u);
  EXPECT_NE(a.value, b.value);
  EXPECT_FALSE(a.from_environment);
  setenv("KR_BRIDGE_SECRET", kSecret, 1);
  EXPECT_EQ(bridge_secret_from_env().value, kSecret);
  setenv("KR_BRIDGE_SECRET", "short", 1);
  EXPECT_THROW(bridge_secret_from_env(), Error);
  // At 30 characters it is longer than kSecret, which was accepted, so the space and not the
  // length is the reason for refusal.
  setenv("KR_BRIDGE_SECRET", "has a space in it, long enough", 1);
  EXPECT_THROW(bridge_secret_from_env(), Error);
  // The environment belongs to the whole process; a value left behind would reach tests that run
  // later.
  unsetenv("KR_BRIDGE_SECRET");
}

}  // namespace
}  // namespace kr::app::bridge
