/*
 * Holds the process's shop link behind a reader-writer lock and derives the discovery answer from
 * it. Readers get a copy, so they work on it without holding the lock.
 */
#include "app/shop/link_state.h"

#include <mutex>
#include <shared_mutex>

#include "app/shop/shop_pairing.h"
#include "db/open/connect_postgres.h"
#include "db/util/sha256.h"
#include "db/util/utf8.h"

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

void read_shop_certificate(const std::optional<std::string>& certificate) {
  // Throws before the pin is replaced, which keeps the previous one in force.
  if (certificate) db::check_shop_certificate(*certificate);
  db::set_shop_certificate(certificate);
}

std::string shop_certificate_fingerprint(std::string_view certificate) {
  // Trimming lets copies that differ only in a final line break share one fingerprint.
  return sha256_digest(trim_unicode_white_space(certificate));
}

std::optional<phone::ShopHostHello> shop_link_summary() {
  const auto link = shop_link_state();
  if (!link || link->role != "host") return std::nullopt;
  return phone::ShopHostHello{shop_pairing_current().has_value(), shop_certificate_fingerprint(link->certificate)};
}

}  // namespace kr::shop
