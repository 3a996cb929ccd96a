/*
 * Sends one request over a connection of its own and blocks until the whole reply is read, then
 * copies status, headers and body into a plain struct. A failure to connect, write or read is
 * thrown as an exception, which callers that poll the server catch.
 */
#include "tests/app/bridge/http_client.h"

#include <algorithm>
#include <cctype>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace kr::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

HttpResult http_request(std::uint16_t port, const std::string& method, const std::string& target,
                        const std::map<std::string, std::string>& headers, const std::string& body,
                        const std::string& host) {
  asio::io_context ioc;
  beast::tcp_stream stream(ioc);
  stream.expires_after(std::chrono::seconds(10));
  stream.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  http::request<http::string_body> req{http::string_to_verb(method), target, 11};
  req.set(http::field::host, host.empty() ? "127.0.0.1:" + std::to_string(port) : host);
  for (const auto& [k, v] : headers)
    if (!v.empty()) req.set(k, v);
  req.body() = body;
  req.prepare_payload();
  http::write(stream, req);
  beast::flat_buffer buffer;
  // Replies as large as the bridge accepts (documents travel as byte lists).
  http::response_parser<http::string_body> parser;
  // 64 << 20 is 67,108,864 bytes; without this the parser would stop at Beast's much lower
  // default.
  parser.body_limit(std::uint64_t{64} << 20);
  http::read(stream, buffer, parser);
  http::response<http::string_body> res = parser.release();
  HttpResult out;
  out.status = static_cast<int>(res.result_int());
  for (const auto& f : res) {
    std::string name(f.name_string());
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    // A header that comes twice keeps its last value.
    out.headers[name] = std::string(f.value());
  }
  out.body = res.body();
  // The reply is complete by now, so an error because the server closed first is ignored.
  beast::error_code ec;
  stream.socket().shutdown(asio::ip::tcp::socket::shutdown_both, ec);
  return out;
}

}  // namespace kr::test
