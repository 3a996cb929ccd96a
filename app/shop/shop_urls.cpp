#include "app/shop/shop_urls.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <fmt/format.h>

#include "app/shop/local_postgres.h"
#include "app/shop/shop_certificate.h"
#include "db/error.h"

namespace kr::shop {

namespace {

// The IPv4 address of a host text: itself when it is one, else the name's
// first address.
std::string ipv4_of(std::string_view host) {
  const std::string text(host);
  in_addr a{};
  if (inet_pton(AF_INET, text.c_str(), &a) == 1) return text;
  addrinfo hints{};
  // IPv4 only, which makes the cast to sockaddr_in below valid.
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int rc = getaddrinfo(text.c_str(), nullptr, &hints, &found);
  if (rc != 0 || !found) {
    fail("could not translate host name \"" + text + "\" to address: " + (rc ? gai_strerror(rc) : "no address"));
  }
  char buf[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr, buf, sizeof buf);
  freeaddrinfo(found);
  return buf;
}

}  // namespace

// Works byte by byte and keeps only the unreserved characters: "a/b" becomes "a%2Fb", and a
// two-byte UTF-8 letter becomes two escapes.
std::string url_component(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

std::string local_database_url(std::uint16_t port, std::string_view password, std::string_view database) {
  return fmt::format("postgresql://{}:{}@127.0.0.1:{}/{}", kShopUser, url_component(password), port, database);
}

// libpq connects to hostaddr, so kShopServerName needs no DNS entry; the real host text is
// resolved here, and the call fails when it has no IPv4 address.
std::string member_database_url(std::string_view host, std::uint16_t port, std::string_view password) {
  return fmt::format("postgresql://{}:{}@{}:{}/{}?hostaddr={}&sslmode=require&connect_timeout=10", kShopUser,
                     url_component(password), kShopServerName, port, kShopDatabaseName, ipv4_of(host));
}

std::string shop_database_url(const app::ShopLink& link) {
  if (link.role == "host") return local_database_url(link.port, link.password, kShopDatabaseName);
  return member_database_url(link.host, link.port, link.password);
}

}  // namespace kr::shop
