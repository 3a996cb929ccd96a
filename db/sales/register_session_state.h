#pragma once
// A till's work in progress on its register: the open client carts side by
// side, the client shown, the global discount and who is serving. Stored one
// per register (table register_sessions) and carried by the checkout.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/sales/cart_item.h"

namespace kr::sales {

// Client key (the till's tab, "1" to "6") → that client's cart lines. The
// keys carry no order of their own.
using ClientCarts = std::map<std::string, std::vector<CartItem>>;

struct RegisterSessionState {
  std::string registerId;
  std::int32_t activeClient = 0;
  double discount = 0;
  std::optional<std::string> discountType;
  ClientCarts clientCarts;
  std::string updatedAt;
  nlohmann::json assignedClients;  // any JSON, kept as given; null by default
  std::string ownerUserId;
  std::string ownerUserName;
  // Client key → the checkout attempt id of that cart's lines, so a checkout
  // whose reply was lost is sent again under it after the till reopens. Any
  // JSON, kept as given; null (left out) in states saved without it.
  nlohmann::json attemptIds;
  // Client key → the quote or order ({id, kind, label}) that cart was taken
  // from, so paying it after the till reopens still converts the document.
  // Any JSON, kept as given; null (left out) in states saved without it.
  nlohmann::json sources;

  bool operator==(const RegisterSessionState&) const = default;
};

// A state holds a sale in progress when one of its carts has a line.
bool holds_sale_in_progress(const RegisterSessionState& state);

}  // namespace kr::sales
