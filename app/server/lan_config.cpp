/*
 * Builds the server's settings from environment variables, then turns host and port into an
 * address to bind and an address into a URL. A variable that is absent, blank or not UTF-8 leaves
 * the default of LanServerConfig in place, and so does a port that parse_port() refuses. Only
 * server_bind_address() reports failure, by throwing.
 */
#include "app/server/lan_config.h"

#include "app/phone/lan_addresses.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <fstream>
#include <sstream>

#include <cstdlib>

#include <boost/asio/io_context.hpp>
#include <fmt/format.h>

#include "db/error.h"

namespace kr::app::server {
namespace {

// Set means present and not blank; the value itself is used untrimmed. The
// spaces tested are the ASCII ones and the common Unicode ones of the
// Latin-1 range; a value that is not UTF-8 does not count as set.
bool blank(std::string_view v) {
  std::size_t i = 0;
  while (i < v.size()) {
    unsigned char c = v[i];
    if (c == ' ' || (c >= 0x09 && c <= 0x0D)) {
      ++i;
    } else if (c == 0xC2 && i + 1 < v.size() && (static_cast<unsigned char>(v[i + 1]) == 0x85 ||
                                                  static_cast<unsigned char>(v[i + 1]) == 0xA0)) {
      // C2 85 and C2 A0 are the two-byte UTF-8 forms of U+0085 (next line) and U+00A0 (no-break
      // space).
      i += 2;
    } else {
      return false;
    }
  }
  return true;
}

bool valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = s[i];
    // The lead byte's high bits give the number of continuation bytes: C3 >> 5 is 6, so one
    // follows; E2 >> 4 is 14, so two. A continuation byte in the lead's place gives -1.
    int n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    if (n < 0) return false;
    for (int k = 1; k <= n; ++k)
      if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
    i += static_cast<std::size_t>(n) + 1;
  }
  return true;
}

std::optional<std::string> set_var(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  std::string_view s(v);
  if (!valid_utf8(s) || blank(s)) return std::nullopt;
  return std::string(s);
}

}  // namespace

std::optional<std::uint16_t> parse_port(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint32_t>(c - '0');
    // Tested at every digit, so v is at most 65535 before the next multiplication and cannot
    // overflow, however long the text is. "65536" fails at its last digit; "0" passes.
    if (v > 65535) return std::nullopt;
  }
  return static_cast<std::uint16_t>(v);
}

LanServerConfig lan_server_config() {
  LanServerConfig c;
  if (auto h = set_var("SERVER_HOST")) c.host = *h;
  if (auto s = set_var("STORE_NAME")) c.store_name = *s;
  c.tls_cert_path = set_var("KR_TLS_CERT_PATH");
  c.tls_key_path = set_var("KR_TLS_KEY_PATH");
  // No blank test is needed, as parse_port() refuses spaces and empty text itself.
  if (const char* p = std::getenv("SERVER_PORT"))
    if (auto port = parse_port(p)) c.port = *port;
  return c;
}

std::uint16_t lan_server_port() { return lan_server_config().port; }

boost::asio::ip::tcp::endpoint server_bind_address(const LanServerConfig& config) {
  namespace asio = boost::asio;
  boost::system::error_code ec;
  // A literal address is taken as it is; only a host name goes on to the resolver, which blocks
  // the caller until it answers.
  auto ip = asio::ip::make_address(config.host, ec);
  if (!ec) return {ip, config.port};
  asio::io_context ioc;
  asio::ip::tcp::resolver resolver(ioc);
  auto results = resolver.resolve(config.host, std::to_string(config.port), ec);
  if (ec) fail(ec.message());
  if (results.empty()) fail("No socket address resolved for server binding");
  return results.begin()->endpoint();
}

std::string listening_url(const char* scheme, const boost::asio::ip::tcp::endpoint& at) {
  auto a = at.address();
  // Without the brackets, the colons of an IPv6 address would run into the one before the port.
  if (a.is_v6()) return fmt::format("{}://[{}]:{}", scheme, a.to_string(), at.port());
  return fmt::format("{}://{}:{}", scheme, a.to_string(), at.port());
}

std::string lan_ip_text() {
  // The same default-route address that phones are told first.
  return phone::system_network_adapters().default_route_address().value_or("127.0.0.1");
}

}  // namespace kr::app::server
