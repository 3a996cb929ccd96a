// One-row reads of a shop on PostgreSQL answered by the pool: with one I/O
// thread none is answered where it was read, so every one queues for the
// readers and its answer is sent by the pool thread that made it. Keep-alive
// connections, more of them than there are readers, and pipelined requests
// must each get their own answers, in order, whole, and the connection must
// go on (or close when asked) as after any answer.
#include <sys/socket.h>

#include <sstream>
#include <thread>

#include "db/read/reader.h"
#include "tests/app/server/lan_fixture.h"

namespace kr::test {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

class LanPgReads : public LanServerTest {
 protected:
  void SetUp() override {
    LanServerTest::SetUp();
    if (!use_postgres()) GTEST_SKIP() << "no PostgreSQL test server";
    tune_options_ = [](app::server::LanServerOptions& o) { o.io_threads = 1; };
    start();
    sql("INSERT INTO products (id, name, price, stock, cost, barcodes) SELECT 'p-' || i, 'Article ' || i, 4, 10, 2, "
        "'[]' FROM generate_series(0, 39) i");
    token_ = manager_token();
  }

  // A keep-alive connection to the server, its receive buffer `buffer`
  // bytes when given.
  tcp::socket connect(asio::io_context& ioc, int buffer = 0) {
    tcp::socket s(ioc);
    s.open(tcp::v4());
    if (buffer > 0) s.set_option(asio::socket_base::receive_buffer_size(buffer));
    s.connect({asio::ip::make_address("127.0.0.1"), port_});
    return s;
  }

  std::string request(const std::string& target, bool close = false) {
    http::request<http::string_body> req{http::verb::get, target, 11};
    req.set(http::field::host, "127.0.0.1");
    req.set(http::field::authorization, "Bearer " + token_);
    req.keep_alive(!close);
    std::ostringstream out;
    out << req;
    return out.str();
  }

  static http::response<http::string_body> read(tcp::socket& s, beast::flat_buffer& buffer) {
    http::response_parser<http::string_body> parser;
    parser.body_limit(16 << 20);
    http::read(s, buffer, parser);
    return parser.release();
  }

  static bool names(const http::response<http::string_body>& res, int product) {
    return res.result_int() == 200 &&
           res.body().find("\"id\":\"p-" + std::to_string(product) + "\"") != std::string::npos;
  }

  std::string token_;
};

// More connections than readers, each asking for its own articles in turn:
// every answer is its own request's, and a request that asks to close is
// answered before the server closes.
TEST_F(LanPgReads, EveryConnectionGetsItsOwnAnswersPastTheReadersCount) {
  constexpr int kConnections = static_cast<int>(db::kMaxPgReaders) * 2 + 4, kRequests = 12;
  std::vector<std::string> faults(kConnections);
  std::vector<std::thread> clients;
  for (int c = 0; c < kConnections; ++c) {
    clients.emplace_back([&, c] {
      try {
        asio::io_context ioc;
        auto s = connect(ioc);
        beast::flat_buffer buffer;
        for (int i = 0; i < kRequests; ++i) {
          const int product = (c * 7 + i) % 40;
          const bool last = i == kRequests - 1;
          asio::write(s, asio::buffer(request("/products/p-" + std::to_string(product), last)));
          auto res = read(s, buffer);
          if (!names(res, product)) faults[c] += "request " + std::to_string(i) + " answered " + res.body() + "; ";
          if (last && res.keep_alive()) faults[c] += "the last answer keeps the connection; ";
        }
        char byte;
        beast::error_code ec;
        s.read_some(asio::buffer(&byte, 1), ec);
        if (ec != asio::error::eof) faults[c] += "not closed after the last answer: " + ec.message();
      } catch (const std::exception& e) {
        faults[c] += e.what();
      }
    });
  }
  for (auto& t : clients) t.join();
  for (int c = 0; c < kConnections; ++c) EXPECT_EQ(faults[c], "") << "connection " << c;
}

// Requests sent back to back on one connection, to a client that reads
// through a small buffer: the answers, some larger than that buffer, come
// whole and in the order asked, whether the server's socket took each at
// once or only in part.
TEST_F(LanPgReads, PipelinedAnswersComeWholeAndInOrder) {
  add_events(100);
  std::string expected_page;
  {
    asio::io_context ioc;
    auto s = connect(ioc);
    beast::flat_buffer buffer;
    asio::write(s, asio::buffer(request("/events?limit=100")));
    auto res = read(s, buffer);
    ASSERT_EQ(res.result_int(), 200u);
    expected_page = res.body();
  }
  ASSERT_GT(expected_page.size(), 8000u);
  asio::io_context ioc;
  auto s = connect(ioc, 2048);
  std::string all;
  constexpr int kPairs = 40;
  for (int i = 0; i < kPairs; ++i)
    all += request("/events?limit=100") + request("/products/p-" + std::to_string(i % 40));
  // Sent from a thread of its own: the server reads the requests only as it
  // answers them, and the answers are read here.
  std::thread sender([&] { asio::write(s, asio::buffer(all)); });
  beast::flat_buffer buffer;
  std::string faults;
  for (int i = 0; i < kPairs; ++i) {
    if (read(s, buffer).body() != expected_page) faults += "page " + std::to_string(i) + "; ";
    if (!names(read(s, buffer), i % 40)) faults += "article " + std::to_string(i) + "; ";
  }
  sender.join();
  EXPECT_EQ(faults, "");
}

}  // namespace
}  // namespace kr::test
