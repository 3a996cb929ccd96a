/*
 * Counts running moves atomically, so shop_moving stays true until the last overlapping one ends.
 */
#include "app/shop/shop_moving.h"

#include <atomic>

namespace kr::shop {

namespace {
std::atomic<int> moves{0};
}

ShopMoving::ShopMoving() { moves.fetch_add(1); }
ShopMoving::~ShopMoving() { moves.fetch_sub(1); }

bool shop_moving() { return moves.load() > 0; }

}  // namespace kr::shop
