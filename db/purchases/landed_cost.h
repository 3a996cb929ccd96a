#pragma once
// Spreading an invoice's landed charges (freight, customs, handling, other)
// over its lines by value, quantity or weight, in whole cents, so that the
// shares of every charge add up to it exactly. Pure: reads and writes no
// database. The result, one amount per line, becomes the terms'
// `allocated_landed_costs` and goes into the cost of each line's batch.
#include <cstdint>
#include <vector>

#include "db/purchases/purchase_records.h"

namespace kr::purchases {

// Integer cents of an amount. Refusals: "Frais d'approche invalides" (not
// finite, negative or above 1000000000), "Les frais d'approche doivent être
// saisis au centime".
std::int64_t landed_amount_to_cents(double amount);

// One landed amount per line (currency units). Refusals, the first one
// ending the allocation: "Ajoutez des articles avant de répartir les frais",
// "Trop de lignes de frais d'approche" (above 32 charges), "Nature des frais
// d'approche invalide", the two of landed_amount_to_cents, "Total des frais
// d'approche invalide", "Base de répartition invalide", "Renseignez le poids
// total de chaque ligne à réceptionner", "La base de répartition doit
// contenir des valeurs positives", "Le détail des frais d'approche doit
// égaler les frais supplémentaires de la facture".
std::vector<double> landed_cost_allocate(const std::vector<PurchaseLinePayload>& lines, const InvoiceTerms& terms);

}  // namespace kr::purchases
