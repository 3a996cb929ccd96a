#pragma once
// Marking the serial-numbered units of a sale each time the sale is
// written (new sale, refund, exchange, sale on account, legacy import): the
// sale's units are first released, then the serials its remaining lines
// carry are marked sold to it. Runs on the caller's connection: inside the
// sale writer's transaction (so release, marking and sale row commit
// together), or on a plain connection for the legacy import, where each
// statement stands on its own. Changes neither stock nor layers.
#include <optional>
#include <string>
#include <vector>

#include "db/frame/connection.h"
#include "db/sales/sale.h"

namespace kr::stock {

// What the marking reads of a sale and its lines.
struct UnitSaleLine {
  std::string product_id;  // the line's `id`
  std::string name;
  double quantity = 0;
  std::vector<std::string> serials;
  std::optional<std::string> warranty_until;
};
struct UnitSale {
  std::string id;
  std::string timestamp;
  std::optional<std::string> client_id;
  std::vector<UnitSaleLine> lines;
  std::optional<std::vector<std::string>> refunded_items;
  bool fully_refunded = false;
};

// Does nothing at all when no line carries a serial. A serial already sold
// (to another sale, or earlier in this one) fails with
// "<SERIAL> est déjà vendu : il ne peut pas l'être deux fois". The sold
// status is taken by a conditional update (or an insert that yields to an
// existing row), never from an unlocked read, so two tills selling one
// serial at once cannot both succeed.
void mark_units_sold(db::Connection& c, const UnitSale& sale);

// The same for a sale as the sale writers hold it.
UnitSale unit_sale_of(const sales::Sale& sale);
inline void mark_units_sold(db::Connection& c, const sales::Sale& sale) { mark_units_sold(c, unit_sale_of(sale)); }

}  // namespace kr::stock
