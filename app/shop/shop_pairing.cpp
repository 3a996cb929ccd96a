/*
 * Keeps at most one open pairing in memory: a slot with the shown code, the sealed envelope and a
 * deadline, under one mutex. Opening seals the link's credentials and overwrites the slot. The
 * readers go through live_slot, whose pointer is valid only under the lock, so they return copies.
 */
#include "app/shop/shop_pairing.h"

#include <mutex>

#include "app/phone/pairing.h"
#include "db/error.h"
#include "db/util/clock.h"
#include "db/util/utf8.h"

namespace kr::shop {

namespace {

struct Slot {
  ShopPairingShown shown;
  JoinEnvelope envelope;
  std::chrono::steady_clock::time_point deadline;
};

std::mutex g_mutex;
std::optional<Slot> g_slot;
std::function<std::chrono::steady_clock::time_point()> g_now = [] { return std::chrono::steady_clock::now(); };

// With the lock held: the slot when still open, else empties it.
const Slot* live_slot() {
  if (!g_slot) return nullptr;
  // The deadline itself is already too late: opened at 0 s, the slot is served at 599 s and
  // emptied at 600 s.
  if (g_now() >= g_slot->deadline) {
    g_slot.reset();
    return nullptr;
  }
  return &*g_slot;
}

}  // namespace

void set_shop_pairing_clock(std::function<std::chrono::steady_clock::time_point()> now) {
  std::lock_guard lock(g_mutex);
  g_now = std::move(now);
}

ShopPairingShown shop_pairing_open_for(const std::optional<app::ShopLink>& link, std::string_view store_name) {
  if (!link || link->role != "host") fail("shop:not-host");
  const std::string code = phone::pairing_code_new(16);
  JoinTicket ticket{std::string(trim_unicode_white_space(store_name)), link->port, link->password, link->auth_secret,
                    link->certificate};
  // The slow key stretching runs before the slot is locked.
  JoinEnvelope envelope = seal_join_envelope(ticket, code);
  ShopPairingShown shown{code, phone::pairing_expiry_text(kr::now() + kShopPairingLifetime)};
  std::lock_guard lock(g_mutex);
  // By default the deadline is on the steady clock, so setting the PC's time neither lengthens nor
  // shortens the pairing.
  g_slot = Slot{shown, std::move(envelope), g_now() + kShopPairingLifetime};
  return shown;
}

void shop_pairing_clear() {
  std::lock_guard lock(g_mutex);
  g_slot.reset();
}

std::optional<JoinEnvelope> shop_join_ticket_current() {
  std::lock_guard lock(g_mutex);
  if (const Slot* s = live_slot()) return s->envelope;
  return std::nullopt;
}

std::optional<ShopPairingShown> shop_pairing_current() {
  std::lock_guard lock(g_mutex);
  if (const Slot* s = live_slot()) return s->shown;
  return std::nullopt;
}

}  // namespace kr::shop
