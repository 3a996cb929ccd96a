#pragma once
// The connection URLs of the shop database. The host reaches its own server
// in plain TCP over the loopback address; a member reaches the host over TLS,
// trusting the pinned certificate, which names the server "kr-shop" whatever
// address the host has: the URL names that host and gives the address apart
// (hostaddr), so the certificate check and the connection each get theirs.
#include <cstdint>
#include <string>
#include <string_view>

#include "app/startup/shop_services.h"

namespace kr::shop {

// Percent-encodes everything but letters, digits and "-._~".
std::string url_component(std::string_view text);

// "postgresql://kr:<password>@127.0.0.1:<port>/<database>".
std::string local_database_url(std::uint16_t port, std::string_view password, std::string_view database);

// "postgresql://kr:<password>@kr-shop:<port>/kr_shop?hostaddr=<IPv4>&sslmode=require&connect_timeout=10";
// a host name is resolved to its first IPv4 address here. kr::Error when it
// does not resolve.
std::string member_database_url(std::string_view host, std::uint16_t port, std::string_view password);

// The URL of a link's role.
std::string shop_database_url(const app::ShopLink& link);

}  // namespace kr::shop
