#pragma once
// One registration function per area of routes; lan_routes.cpp calls them
// all. A new area adds its file under routes/ and one line in each place.
#include "app/server/router.h"

namespace kr::app::server {

void register_catalogue_routes(Router& r);  // families, brands and aisles, price lists
void register_contact_routes(Router& r);    // /contacts
void register_feed_routes(Router& r);       // GET /events, GET /ws
void register_product_routes(Router& r);    // /products
void register_server_routes(Router& r);     // /server/..., /store, /shop/join
void register_user_routes(Router& r);       // /auth/..., /users

}  // namespace kr::app::server
