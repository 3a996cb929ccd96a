#pragma once
// Pairing a new PC with the shop's host: the host seals its credentials
// under a fresh code and serves the sealed envelope on its LAN server for ten
// minutes. The code itself is only ever shown on the host's screen.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/shop/join_envelope.h"
#include "app/startup/shop_services.h"

namespace kr::shop {

inline constexpr std::chrono::seconds kShopPairingLifetime{600};

struct ShopPairingShown {
  std::string code;        // 16 symbols in four groups joined by "-"
  std::string expires_at;  // RFC 3339, UTC as "+00:00"
};

// Opens a pairing for the link this process started with (the host's);
// replaces any pairing open before. "shop:not-host" without a host link.
ShopPairingShown shop_pairing_open_for(const std::optional<app::ShopLink>& link, std::string_view store_name);
// Ends the open pairing, if any: the envelope is no longer served.
void shop_pairing_clear();
// The open pairing's envelope while its ten minutes run; an expired pairing
// is cleared by the first reader that finds it so.
std::optional<JoinEnvelope> shop_join_ticket_current();
std::optional<ShopPairingShown> shop_pairing_current();

// The steady clock that decides expiry; tests put their own.
void set_shop_pairing_clock(std::function<std::chrono::steady_clock::time_point()> now);

}  // namespace kr::shop
