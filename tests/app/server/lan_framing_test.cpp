// Requests as raw bytes, for what a tidy client never sends: a missing or
// repeated Host, two lengths, unknown transfer codings, oversized headers,
// absolute-form targets, and "Expect: 100-continue".
#include <boost/asio/connect.hpp>
#include <boost/asio/write.hpp>

#include "tests/app/server/lan_fixture.h"

namespace kr::test {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

// Sends bytes exactly as written, since a client library would tidy them. exchange() suits a
// request sent whole; a test that must pause between head and body calls open() and read_reply()
// itself and keeps the connection between the steps.
class LanFraming : public LanServerTest {
 protected:
  // `ioc` is declared before the stream that uses it, so it is destroyed after it. `buffer`
  // belongs to the connection because one read may take in bytes of the next answer, which the
  // next read_reply() then needs.
  struct Connection {
    asio::io_context ioc;
    beast::tcp_stream stream{ioc};
    beast::flat_buffer buffer;
  };

  std::unique_ptr<Connection> open() {
    auto c = std::make_unique<Connection>();
    c->stream.expires_after(20s);
    c->stream.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_));
    return c;
  }

  // The next answer on the connection (an interim "100 Continue" included).
  static HttpReply read_reply(Connection& c) {
    // A parser handles one message, so each call makes its own. A 1xx answer has no body and ends
    // with its head, which lets the final answer be read by a second call.
    http::response_parser<http::string_body> parser;
    c.stream.expires_after(20s);
    http::read(c.stream, c.buffer, parser);
    HttpReply out;
    out.status = parser.get().result_int();
    out.body = parser.get().body();
    for (const auto& f : parser.get()) {
      std::string name(f.name_string());
      // Lower-cased so that header("connection") finds the field however the server spells it; the
      // cast keeps tolower() defined for bytes above 127.
      for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      out.headers[name] = std::string(f.value());
    }
    return out;
  }

  HttpReply exchange(const std::string& raw) {
    auto c = open();
    asio::write(c->stream, asio::buffer(raw));
    return read_reply(*c);
  }
};

TEST_F(LanFraming, BadlyFramedRequestsAreRefusedAndTheirConnectionEnds) {
  start();
  // Stops short of the blank line, so each case can add its own framing fields and end the head
  // itself.
  const std::string login_head = "POST /auth/login HTTP/1.1\r\nHost: shop\r\nContent-Type: application/json\r\n";
  struct Case {
    std::string name;
    std::string raw;
    unsigned status;
  };
  // Two lengths leave the end of the body in doubt: of "{}x", a length of 2 takes "{}" and a
  // length of 3 takes the "x" as well. The filler case passes the header cap with one field of
  // 9000 bytes.
  const std::vector<Case> cases = {
      {"no Host", "GET /server/health HTTP/1.1\r\n\r\n", 400},
      {"two Hosts", "GET /server/health HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", 400},
      {"two lengths", login_head + "Content-Length: 2\r\nContent-Length: 3\r\n\r\n{}x", 400},
      {"two lengths in one field", login_head + "Content-Length: 2, 3\r\n\r\n{}x", 400},
      {"a coding other than chunked", login_head + "Transfer-Encoding: gzip\r\n\r\n", 400},
      {"headers over the cap",
       "GET /server/health HTTP/1.1\r\nHost: a\r\nX-Filler: " + std::string(9000, 'x') + "\r\n\r\n", 431},
  };
  for (const auto& c : cases) {
    auto r = exchange(c.raw);
    EXPECT_EQ(r.status, c.status) << c.name;
    // Once framing is in doubt, the start of a next request cannot be found, so the connection
    // must not be reused. The cross-origin header is expected even on these early refusals, so
    // that a browser page can read them.
    EXPECT_EQ(r.header("connection"), "close") << c.name;
    EXPECT_EQ(r.header("access-control-allow-origin"), "*") << c.name;
  }
}

TEST_F(LanFraming, WellFramedVariantsAreServed) {
  start();
  struct Case {
    std::string name;
    std::string raw;
    unsigned status;
  };
  // The repeated length agrees with itself and with the two bytes of "{}", so the request gets
  // past framing and the 422 comes from the login body instead. The absolute forms must reach the
  // same route as a plain path, whatever host, port or scheme spelling they carry.
  const std::vector<Case> cases = {
      {"HTTP/1.0 needs no Host", "GET /server/health HTTP/1.0\r\n\r\n", 200},
      {"one length said twice",
       "POST /auth/login HTTP/1.1\r\nHost: a\r\nContent-Type: application/json\r\nContent-Length: 2\r\n"
       "Content-Length: 2\r\n\r\n{}",
       422},
      {"absolute form", "GET http://127.0.0.1:8080/server/health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 200},
      {"absolute form with a query, scheme in capitals",
       "GET HTTP://shop.local/server/health?x=1 HTTP/1.1\r\nHost: shop.local\r\n\r\n", 200},
      {"preflight in absolute form",
       "OPTIONS http://127.0.0.1/products HTTP/1.1\r\nHost: a\r\nOrigin: http://phone\r\n"
       "Access-Control-Request-Method: POST\r\n\r\n",
       200},
      {"preflight of the server as a whole", "OPTIONS * HTTP/1.1\r\nHost: a\r\n\r\n", 200},
  };
  for (const auto& c : cases) {
    auto r = exchange(c.raw);
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.body;
    // The full method list is expected for a single path and for "*" alike.
    if (c.raw.starts_with("OPTIONS")) {
      EXPECT_EQ(r.header("access-control-allow-methods"), "GET,POST,PATCH,PUT,DELETE") << c.name;
    }
  }
}

// A path parameter whose bytes are no UTF-8 once decoded is refused on the
// head: the answer comes while the body is still unsent.
TEST_F(LanFraming, APathParameterThatIsNoUtf8IsRefusedBeforeTheBody) {
  start();
  // Three ways to be invalid: FF occurs nowhere in UTF-8, C3 opens a two-byte character that is
  // cut off, and C0 AF is an overlong spelling of "/".
  for (const std::string id : {"%FF", "caf%C3", "%C0%AF"}) {
    auto c = open();
    // Promises 100 bytes and sends none, so a server that read the body first would leave this
    // test waiting. No token is sent either: the path is judged before the sign-in.
    asio::write(c->stream, asio::buffer("PATCH /users/" + id + " HTTP/1.1\r\nHost: a\r\n"
                                        "Content-Type: application/json\r\nContent-Length: 100\r\n\r\n"));
    const auto r = read_reply(*c);
    EXPECT_EQ(r.status, 400u) << id;
    EXPECT_EQ(r.body, "Invalid URL: Invalid UTF-8 in `id`") << id;
  }
  // The refusals above must leave the server able to serve others.
  EXPECT_EQ(exchange("GET /server/health HTTP/1.1\r\nHost: a\r\n\r\n").status, 200u);
}

TEST_F(LanFraming, ExpectContinueIsAnsweredBeforeTheBody) {
  start();
  // Eighteen bytes, the length announced in the head below.
  const std::string body = R"({"passkey":"6829"})";
  auto c = open();
  asio::write(c->stream, asio::buffer("POST /auth/login HTTP/1.1\r\nHost: a\r\nContent-Type: application/json\r\n"
                                      "Expect: 100-continue\r\nContent-Length: " +
                                      std::to_string(body.size()) + "\r\n\r\n"));
  // The client holds its body back until the server says to go on.
  EXPECT_EQ(read_reply(*c).status, 100u);
  asio::write(c->stream, asio::buffer(body));
  // Second answer on the same connection: the interim 100 does not end the exchange.
  auto signed_in = read_reply(*c);
  EXPECT_EQ(signed_in.status, 200u) << signed_in.body;
  EXPECT_NE(signed_in.body.find("\"token\""), std::string::npos);

  // A body the headers already refuse gets its final answer instead.
  auto big = open();
  // The declared 3,000,000 bytes are enough for a refusal; none of them is sent.
  asio::write(big->stream, asio::buffer(std::string_view("POST /auth/login HTTP/1.1\r\nHost: a\r\n"
                                                         "Content-Type: application/json\r\nExpect: 100-continue\r\n"
                                                         "Content-Length: 3000000\r\n\r\n")));
  // This is the first answer read, so a 100 sent ahead of the refusal would fail the check.
  auto refused = read_reply(*big);
  EXPECT_EQ(refused.status, 413u);
  EXPECT_EQ(refused.body, "Failed to buffer the request body: length limit exceeded");
}

}  // namespace
}  // namespace kr::test
