#pragma once
// Posting an assembly document: a "build" consumes the components of the
// recipe's active version (with their waste, oldest layers first) and brings
// the output in as one layer at the consumed cost; a "break" consumes the
// output and brings the components back, sharing its cost among them. One
// transaction; documents and their lines are never changed afterwards.
//
// On PostgreSQL a posting holds the advisory lock of its number's prefix and
// year, then locks the output and component products in id order before it
// reads any stock: two tills posting at once queue, draw stock one after the
// other and get consecutive numbers.
#include <vector>

#include "db/frame/db_state.h"
#include "db/stock/assembly_records.h"

namespace kr::stock {

// Refusals: "Type d'assemblage invalide", "La quantité doit être supérieure
// à zéro", "Recette introuvable" (unknown or archived), "Stock insuffisant
// pour <name>: <stock> disponible, <need> requis" (three decimals), "Seulement
// <stock> unités finies sont disponibles", the stock-in's own refusal. The
// actor is the request's userId and userName (the command puts the caller's
// there). After the commit the ("stock", "assembly-built"/"assembly-broken")
// event is recorded; its failure is only logged. With a request id, the same
// request sent again answers the document it made and writes nothing; the
// id sent with other content is refused ("Identifiant de requête déjà
// utilisé").
AssemblyDocument post_assembly_document(db::DbState& db, AssemblyPostRequest request);

// Every document, newest first (created_at, then id, descending), with its
// lines in line order.
std::vector<AssemblyDocument> load_assembly_documents(db::DbState& db);

// A break's consumed cost X shared among the lines: by each line's weight
// max(current cost, 0) × quantity, else by quantity, else nothing; a line of
// no quantity gets 0. `costs` holds each line's product cost.
void spread_break_cost(std::vector<AssemblyDocumentLine>& lines, const std::vector<double>& costs, double x);

}  // namespace kr::stock
