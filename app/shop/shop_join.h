#pragma once
// Joining a hosted shop from another PC: the host's sealed envelope (given,
// or fetched from the host's LAN server), opened with the code shown on the
// host, its database tried over TLS with the host's own certificate, and the
// link file written with the role "member". The running process keeps its
// database; the link is used from the next start.
#include <filesystem>
#include <string>
#include <string_view>

#include "app/shop/join_envelope.h"
#include "app/startup/shop_services.h"

namespace kr::shop {

// How long the host's LAN server may take to hand out its envelope.
inline constexpr long kEnvelopeFetchSeconds = 8;

// GET http://<host>:<port>/shop/join (the port 8080 unless one is typed),
// and over TLS when the server answers plain HTTP with nothing (a LAN server
// that speaks TLS only; its certificate is not checked, the envelope proving
// itself by the code): "shop:bad-address" for an address that does not read, "shop:no-pairing"
// for 404 (no pairing open), "shop:host-silent: " + why when the host does
// not answer well, "shop:bad-envelope" for an answer that is not one.
JoinEnvelope fetch_join_envelope(std::string_view address);

// Opens a connection with the process's TLS rules and reads the schema level
// the database records (writing nothing).
int postgres_connection_check(const std::string& url);

struct JoinedShop {
  app::ShopLink link;
  std::string store_name;
};

// The steps after the caller's checks, in order: the link file, the address,
// the envelope, the certificate (pinned only for the test connection), the
// connection ("shop:unreachable: " + why), the link file written.
JoinedShop shop_join_run(const std::filesystem::path& folder, std::string_view address, std::string_view code,
                         const JoinEnvelope& envelope);

}  // namespace kr::shop
