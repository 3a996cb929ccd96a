#pragma once
// The shop link this process started with, kept in memory for the shop
// commands: a link changes only at the next start.
#include <optional>

#include "app/phone/discovery.h"
#include "app/startup/shop_services.h"

namespace kr::shop {

void record_shop_link(const app::ShopLink& link);
std::optional<app::ShopLink> shop_link_state();

// SHA-256 of the certificate text without white space at either end, as 64
// lowercase hexadecimal digits.
std::string shop_certificate_fingerprint(std::string_view certificate);

// What this PC says of its shop in its discovery answers: nothing unless it
// hosts one; whether it accepts a new PC now (a pairing is open) and its
// certificate's fingerprint.
std::optional<phone::ShopHostHello> shop_link_summary();

}  // namespace kr::shop
