#pragma once
// The shop link this process started with, kept in memory for the shop
// commands: a link changes only at the next start.
#include <optional>

#include "app/startup/shop_services.h"

namespace kr::shop {

void record_shop_link(const app::ShopLink& link);
std::optional<app::ShopLink> shop_link_state();

}  // namespace kr::shop
