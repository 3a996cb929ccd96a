#include "app/shop/link_state.h"

#include <mutex>
#include <shared_mutex>

namespace kr::shop {

namespace {
std::shared_mutex g_mutex;
std::optional<app::ShopLink> g_link;
}  // namespace

void record_shop_link(const app::ShopLink& link) {
  std::unique_lock lock(g_mutex);
  g_link = link;
}

std::optional<app::ShopLink> shop_link_state() {
  std::shared_lock lock(g_mutex);
  return g_link;
}

}  // namespace kr::shop
