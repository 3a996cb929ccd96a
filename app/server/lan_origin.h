#pragma once
// Where this program's own pages reach its LAN server: the window's pages
// (served under a scheme of their own) and the browser bridge's both talk to
// the LAN server of the same process. A server bound to every address
// ("0.0.0.0", "::") is reached through loopback.
#include <optional>
#include <string>

#include <boost/asio/ip/tcp.hpp>

namespace kr::app::server {

// Called by the LAN server's start once it is bound.
void note_lan_server_bound(const char* scheme, const boost::asio::ip::tcp::endpoint& at);

// "http://127.0.0.1:8080": the bound address once the server is bound, else
// the configured one (none while a server asked to take any free port has
// not bound yet). None in phone mode, which runs no LAN server.
std::optional<std::string> own_lan_origin();

// The origin as pages reach a server bound at `at`.
std::string page_origin_of(const char* scheme, const boost::asio::ip::tcp::endpoint& at);

}  // namespace kr::app::server
