#pragma once
// The document a till sale settles: a repair ticket (ids beginning with
// "repair-") is marked returned with the sale; a quote or an order is marked
// converted or fulfilled by it. Inside the sale's transaction; PostgreSQL
// locks the document's row.
#include <string>

#include "db/frame/connection.h"

namespace kr::sales {

// Refusals: "Cette fiche de réparation n’existe plus", "La réparation <number>
// est déjà rendue ou annulée", "kr:document.gone", "kr:document.closed".
void settle_source_document(db::Connection& c, const std::string& document_id, const std::string& sale_id,
                            const std::string& now);

// The same for a sale that already happened elsewhere (a phone selling from
// its copy of the shop): the document is settled when it is still open, and
// left as it is when it is gone or closed by another sale, since the sale
// must be booked whatever became of it. True when it was settled by this
// sale.
bool settle_source_document_if_open(db::Connection& c, const std::string& document_id, const std::string& sale_id,
                                    const std::string& now);

}  // namespace kr::sales
