#pragma once
// How phones and other tills recognise the shop: a stable random shop id,
// made on first use, and the store name shown to them.
#include <string>
#include <string_view>

#include "db/frame/db_state.h"

namespace kr::phone {

inline constexpr std::string_view kShopIdKey = "phone.shop-id";
inline constexpr std::string_view kStoreInfoKey = "kr-store-info";

// The shop id (24 lowercase hex digits once made); made and stored on first
// use, or when the stored value is not a non-empty JSON text. Throws the
// database's error.
std::string phone_shop_id(db::DbState& db);

// The trimmed "name" of the store information when it is a non-blank text;
// else `configured`. Never fails.
std::string store_display_name(db::DbState& db, std::string_view configured);

}  // namespace kr::phone
