#pragma once
// The shop link this process started with, kept in memory for the shop
// commands: a link changes only at the next start.
#include <optional>

#include "app/phone/discovery.h"
#include "app/startup/shop_services.h"

namespace kr::shop {

void record_shop_link(const app::ShopLink& link);
std::optional<app::ShopLink> shop_link_state();

// Pins the host's certificate for this process's TLS connections to the
// shop database (they then trust it alone, under the name "kr-shop"), or
// removes the pin with nothing. A text that is not a PEM certificate leaves
// the pin as it was: "The shop's certificate cannot be read: " + why.
void read_shop_certificate(const std::optional<std::string>& certificate);

// SHA-256 of the certificate text without white space at either end, as 64
// lowercase hexadecimal digits.
std::string shop_certificate_fingerprint(std::string_view certificate);

// What this PC says of its shop in its discovery answers: nothing unless it
// hosts one; whether it accepts a new PC now (a pairing is open) and its
// certificate's fingerprint.
std::optional<phone::ShopHostHello> shop_link_summary();

}  // namespace kr::shop
