#pragma once
// One registration function per area of routes; lan_routes.cpp calls them
// all. A new area adds its file under routes/ and one line in each place.
#include "app/server/router.h"

namespace kr::app::server {

void register_accounting_period_routes(Router& r);  // /accounting-periods
void register_catalogue_routes(Router& r);  // families, brands and aisles, price lists
void register_contact_routes(Router& r);    // /contacts
void register_document_scan_routes(Router& r);  // /document-scan
void register_feed_routes(Router& r);       // GET /events, GET /ws
void register_pair_routes(Router& r);        // /pair/...
void register_phone_view_routes(Router& r);  // /shop-view, /sync/catalogue
void register_product_routes(Router& r);    // /products
void register_purchase_routes(Router& r);  // /purchases, /sync/reorder-suggestions, /sync/purchase-drafts
void register_server_routes(Router& r);     // /server/..., /store, /shop/join
void register_stock_routes(Router& r);  // /stock, /stock/batches
void register_sync_routes(Router& r);   // /sync/changes, /sync/snapshot
void register_sync_write_routes(Router& r);  // /sync/sales, /sync/refunds, /sync/customer-payments
void register_stocktake_assembly_routes(Router& r);  // /stocktakes, /assemblies
void register_till_routes(Router& r);   // /sales, /pos-options, /cash
void register_user_routes(Router& r);       // /auth/..., /users

}  // namespace kr::app::server
