#pragma once
// One-time step "product-families-v1" with a lasting tail. The first run
// seeds families from the store profile's categories, then from the
// products' distinct categories, and settles every product's family; every
// later opening settles only the products whose family is missing. After it,
// every settled product's category text equals its family's name.
//
// One transaction; on PostgreSQL under the advisory key 4812007002 with the
// registry tested inside it, so two tills opening together run it one after
// the other and the second finds the id.
#include "db/frame/connection.h"

namespace kr::db {

void product_families_migration(Connection& c);

}  // namespace kr::db
