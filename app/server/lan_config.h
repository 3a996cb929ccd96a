#pragma once
// The LAN server's configuration, read from the environment at every call
// (nothing is cached): SERVER_HOST, SERVER_PORT, STORE_NAME and the TLS pair
// KR_TLS_CERT_PATH / KR_TLS_KEY_PATH. Missing or unusable values take their
// defaults; reading never fails.
#include <cstdint>
#include <optional>
#include <string>

#include <boost/asio/ip/tcp.hpp>

namespace kr::app::server {

struct LanServerConfig {
  std::string host = "0.0.0.0";
  std::string store_name = "Magasin Principal";
  std::optional<std::string> tls_cert_path;
  std::optional<std::string> tls_key_path;
  std::uint16_t port = 8080;

  // TLS is on exactly when both paths are set.
  bool tls() const { return tls_cert_path && tls_key_path; }
  const char* scheme() const { return tls_cert_path ? "https" : "http"; }
};

LanServerConfig lan_server_config();
std::uint16_t lan_server_port();

// The PC's own IPv4 address: the first IPv4 address of the adapter that
// carries the default route; "127.0.0.1" when there is none.
std::string lan_ip_text();

// "+8081" → 8081; anything but an optional "+" and digits up to 65535 → none.
std::optional<std::uint16_t> parse_port(std::string_view text);

// host:port resolved, first address. Throws kr::Error with the resolver's
// text, or "No socket address resolved for server binding".
boost::asio::ip::tcp::endpoint server_bind_address(const LanServerConfig& config);

// "scheme://host:port" of a bound or resolved address (IPv6 in brackets).
std::string listening_url(const char* scheme, const boost::asio::ip::tcp::endpoint& at);

}  // namespace kr::app::server
