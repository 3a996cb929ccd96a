#pragma once
// Whether this process is moving the shop's data right now (hosting's move
// into PostgreSQL, the merge into another PC's database). A copy of the shop
// made meanwhile would be of data on its way elsewhere, built beside the
// move's own reads of every table: the LAN server tells a phone that asks
// for one to come back later instead.
namespace kr::shop {

// Held for the length of a move; moves may overlap.
class ShopMoving {
 public:
  ShopMoving();
  ~ShopMoving();
  ShopMoving(const ShopMoving&) = delete;
  ShopMoving& operator=(const ShopMoving&) = delete;
};

bool shop_moving();

}  // namespace kr::shop
