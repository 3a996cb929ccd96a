#pragma once
// The host's own TLS identity for its database server: a self-signed
// certificate for the name "kr-shop" on a new P-256 key. Members trust this
// certificate alone (it is pinned from the link), so its PEM text, once
// written, identifies the shop on the network.
#include <string>

namespace kr::shop {

inline constexpr const char* kShopServerName = "kr-shop";

struct ShopCertificate {
  std::string certificate_pem;  // X.509, lines of 64 characters ending in CR LF
  std::string key_pem;          // PKCS #8, unencrypted, same line ends
};

// Subject and issuer CN "Kavrelo shop database", one DNS name "kr-shop",
// valid 2025-01-01 to 2099-12-31, ECDSA with SHA-256. kr::Error "The shop's
// certificate could not be made: " + the library's message.
ShopCertificate make_shop_certificate();

}  // namespace kr::shop
