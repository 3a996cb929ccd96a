/*
 * Runs a real LAN server inside the test process and speaks to it over loopback sockets. A test
 * prepares its data, moves to PostgreSQL first if it wants to, then calls start(), which sets the
 * port that the HTTP and WebSocket clients are given. Both clients block until an answer comes,
 * and what they receive can gather in one list that the test inspects at the end. Teardown runs
 * the other way: the server stops before the database beneath it is released.
 */
#include "tests/app/server/lan_fixture.h"

#include <boost/asio/connect.hpp>
#include <boost/beast/version.hpp>

#include "db/events/domain_events.h"
#include "db/phone/phone_devices.h"
#include "db/open/open_database.h"
#include "db/sync/change_journal.h"
#include "db/users/accounts_start_step.h"

namespace kr::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

void LanServerTest::SetUp() {
  CommandTest::SetUp();
  // Has to follow the base set-up, which opens db_. Raw sql() writes in a test then reach the
  // change journal too.
  db_->run([](db::Connection& c) { db::sync_triggers_install_sqlite(c); });
}

void LanServerTest::TearDown() {
  // The server goes first because its state points at app_, and db_ is released before the
  // PostgreSQL database it was opened on.
  server_.reset();
  CommandTest::TearDown();
  db_.reset();
  pg_.reset();
}

bool LanServerTest::use_postgres(const std::string& shown) {
  // A missing test server normally means a skip; where pg_required() holds it is also recorded as
  // a failure.
  if (!pg_server_url()) {
    if (pg_required()) ADD_FAILURE() << "PostgreSQL test server missing";
    return false;
  }
  pg_ = std::make_unique<PgDatabase>();
  db::DatabaseTarget target = db::PostgresTarget{pg_->url()};
  // `shown` changes just the configured target that the state carries; the connection below is
  // opened on the real test database either way.
  db::DatabaseTarget configured = shown.empty() ? target : db::DatabaseTarget(db::PostgresTarget{shown});
  db_ = std::make_shared<db::DbState>(db::ResolvedDbConfig{{}, configured, db::DatabaseConfigSource::Environment},
                                      db::open_database(target));
  app_.manage(db_);
  auto sources = std::make_shared<app::AuthSources>();
  sources->sealer = &sealer_;
  // A shop database needs its secret from the environment.
  sources->auth_secret_env = [] { return std::optional<std::string>(std::string(64, 'a')); };
  sources->data_dir = dir_.path();
  app_.manage(sources);
  app::AuthCall call(app_);
  // The accounts must exist before the UPDATE clears passkey_seeded on every row. The journal
  // triggers come last, so these preparatory writes happen before any trigger is there to see
  // them.
  users::accounts_start_step(call.state());
  sql("UPDATE users SET passkey_seeded = 0");
  db_->run([](db::Connection& c) { db::sync_triggers_install_pg(c); });
  return true;
}

void LanServerTest::start(std::optional<app::server::Router> routes, std::chrono::milliseconds ws_recheck) {
  app::AuthCall call(app_);
  state_.app = &app_;
  state_.signing_secret = std::make_shared<const auth::Bytes>(auth::auth_signing_secret(call.state()));
  app::server::LanServerOptions options;
  // Port 0 lets the system pick a free port, so the real number can be read back after the server
  // has started.
  options.endpoint = tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0);
  options.io_threads = 1;
  options.pool_threads = 4;
  options.ws_recheck = ws_recheck;
  // Runs after the defaults above, so a test's hook can override any of them.
  if (tune_options_) tune_options_(options);
  server_ = std::make_unique<app::server::LanServer>(state_, routes ? std::move(*routes) : app::server::build_lan_routes(),
                                                     options);
  server_->start();
  port_ = server_->port();
}

HttpReply LanServerTest::http(const std::string& method, const std::string& target,
                              const std::vector<std::pair<std::string, std::string>>& headers,
                              const std::string& body) {
  asio::io_context ioc;
  beast::tcp_stream stream(ioc);
  stream.expires_after(client_timeout_);
  // Opened and bound by hand before connecting, so that the server sees source_ip_ as the peer;
  // port 0 leaves the client port to the system.
  stream.socket().open(tcp::v4());
  stream.socket().bind(tcp::endpoint(asio::ip::make_address(source_ip_), 0));
  stream.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_));
  http::request<http::string_body> req{http::string_to_verb(method), target, 11};
  if (req.method() == http::verb::unknown) req.method_string(method);
  req.set(http::field::host, "127.0.0.1");
  // set() replaces a field of the same name: a caller's Host overrides the one above, and a name
  // given twice keeps its last value.
  for (const auto& [k, v] : headers) req.set(k, v);
  req.body() = body;
  // Gives an empty POST a "Content-Length: 0"; a GET without a body gets no length at all.
  if (!body.empty() || method == "POST" || method == "PUT" || method == "PATCH") req.prepare_payload();
  http::write(stream, req);
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  parser.body_limit(64 << 20);
  // A HEAD answer may state a length with no body behind it; without skip the read would wait for
  // those bytes.
  if (method == "HEAD") parser.skip(true);
  http::read(stream, buffer, parser);
  auto res = parser.release();
  HttpReply out;
  out.status = res.result_int();
  out.body = res.body();
  for (const auto& f : res) {
    std::string name(f.name_string());
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    out.headers[name] = std::string(f.value());
  }
  {
    // Tests may send from several threads at once, as several tills do.
    std::lock_guard hold(received_mutex_);
    received_.push_back(out.body);
  }
  // The reply is already complete, so an error from a connection the server has closed first is
  // ignored.
  beast::error_code ec;
  stream.socket().shutdown(tcp::socket::shutdown_both, ec);
  return out;
}

// Writes the row directly, with the token's digest in place of the token. Without `last_seen` the
// column is null.
std::string LanServerTest::link_phone(const std::string& device_id, const std::string& user_id,
                                      const std::optional<std::string>& last_seen) {
  const std::string token = "krd1." + device_id + "-secret";
  db_->run([&](db::Connection& c) {
    c.execute(
        c.render("INSERT INTO phone_devices (id, name, token_digest, user_id, user_name, linked_at, last_seen_at) "
                 "VALUES ({p1}, {p2}, {p3}, {p4}, '', '2024-01-01T00:00:00Z', {p5})"),
        {device_id, "Phone " + device_id, phone::token_digest(token), user_id,
         last_seen ? db::Value(*last_seen) : db::Value()});
  });
  return token;
}

// Entity ids restart at p-0 on each call, so add_events(3) gives p-0, p-1 and p-2, and a later
// add_events(1) gives p-0 again as a new event.
void LanServerTest::add_events(int n) {
  for (int i = 0; i < n; ++i)
    db::record_domain_event(*db_, {db::event_kind::kStockAdjusted, "p-" + std::to_string(i), std::nullopt});
}

WsClient::WsClient(std::uint16_t port, const std::string& target, std::vector<std::string>* received,
                   int receive_buffer)
    : received_(received) {
  if (receive_buffer > 0) {
    auto& socket = beast::get_lowest_layer(ws_).socket();
    // A small buffer has to be set before connecting to shape the window the peer is offered,
    // hence the early open.
    socket.open(tcp::v4());
    socket.set_option(asio::socket_base::receive_buffer_size(receive_buffer));
  }
  beast::get_lowest_layer(ws_).connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  ws_.handshake("127.0.0.1", target);
}

std::optional<std::string> WsClient::next(std::chrono::milliseconds wait) {
  if (closed_) return std::nullopt;
  beast::flat_buffer buffer;
  // Serves as "not finished yet": the handler overwrites it with success or the real error, so
  // finding it unchanged means the wait ran out.
  beast::error_code result = asio::error::would_block;
  ws_.async_read(buffer, [&](beast::error_code ec, std::size_t) { result = ec; });
  ioc_.restart();
  ioc_.run_for(wait);
  if (result == asio::error::would_block) {
    // No frame in time: drop the pending read with the connection.
    beast::get_lowest_layer(ws_).cancel();
    // The cancelled read still refers to `buffer` and `result`; running the context until its
    // handler has finished keeps it from touching them after return.
    ioc_.restart();
    ioc_.run();
    closed_ = true;
    return std::nullopt;
  }
  if (result) {
    closed_ = true;
    // Set when the read itself fails, not on a timeout, so a test can tell the two apart. A close
    // frame without a code gives close_code::none.
    reason_ = ws_.reason();
    return std::nullopt;
  }
  std::string text = beast::buffers_to_string(buffer.data());
  if (received_) received_->push_back(text);
  return text;
}

void WsClient::send(const std::string& text) { ws_.write(asio::buffer(text)); }

HttpReply ws_refusal(std::uint16_t port, const std::string& target) {
  asio::io_context ioc;
  beast::websocket::stream<beast::tcp_stream> ws(ioc);
  beast::get_lowest_layer(ws).connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  beast::websocket::response_type res;
  beast::error_code ec;
  // The error_code overload does not throw on a refusal and leaves the server's HTTP answer in
  // `res`; an accepted handshake would show as status 101.
  ws.handshake(res, "127.0.0.1", target, ec);
  HttpReply out;
  out.status = res.result_int();
  out.body = res.body();
  return out;
}

}  // namespace kr::test
