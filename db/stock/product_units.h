#pragma once
// Registering, finding, listing and withdrawing serial-numbered units. Each
// takes the database lock itself. None of them changes a product's stock or
// its layers, and none records a domain event.
#include <optional>
#include <string>
#include <vector>

#include "db/frame/db_state.h"
#include "db/stock/product_unit.h"

namespace kr::stock {

// Records the serials (normalised, blanks dropped) as in-stock units of the
// product, all or none, and returns them in the order given. Refusals, in
// order: "Numéro saisi deux fois : <SERIAL>", "Aucun numéro de série à
// enregistrer", "Product does not exist", "Un service n'a pas de numéro de
// série", "Déjà enregistré : <serials already recorded, joined by ', '>".
std::vector<ProductUnit> register_product_units(db::DbState& db, const std::string& product_id,
                                                const std::vector<std::string>& serials,
                                                const std::optional<std::string>& purchase_id);

// At most 20 units of any product and status: with a normalised query of 1
// to 3 characters the serial equal to it, from 4 characters every serial
// containing it (%, _ and \ match themselves); an exact match first, then by
// serial. A blank query gives an empty list without touching the database.
std::vector<ProductUnit> search_product_units(db::DbState& db, const std::string& query);

// The units of one product (or of every product when none is given), in
// stock first, each group newest first, ties by serial.
std::vector<ProductUnit> load_product_units(db::DbState& db, const std::optional<std::string>& product_id);

// Deletes the product's in-stock unit with that (normalised) serial; a sold
// or unknown one is refused with "Ce numéro est vendu ou inconnu : il ne peut
// pas être retiré".
void remove_product_unit_row(db::DbState& db, const std::string& product_id, const std::string& serial);

}  // namespace kr::stock
