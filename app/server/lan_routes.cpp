// The one place where the LAN server's routes are registered, area by area.
// route_names.txt lists every route of the API; a test checks that each
// registered route is on it.
#include "app/server/routes/route_areas.h"

namespace kr::app::server {

Router build_lan_routes() {
  Router r;
  register_accounting_period_routes(r);
  register_catalogue_routes(r);
  register_contact_routes(r);
  register_document_scan_routes(r);
  register_feed_routes(r);
  register_product_routes(r);
  register_server_routes(r);
  register_user_routes(r);
  register_pair_routes(r);
  register_phone_view_routes(r);
  register_purchase_routes(r);
  register_stock_routes(r);
  register_sync_routes(r);
  register_sync_write_routes(r);
  register_stocktake_assembly_routes(r);
  register_till_routes(r);
  return r;
}

}  // namespace kr::app::server
