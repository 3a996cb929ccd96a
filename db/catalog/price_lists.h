#pragma once
// Price lists: other prices than the catalogue's for chosen customers. A
// save checks the list, replaces its items and customers as a whole and
// appends a numbered snapshot; archiving hides a list, and saving its id
// again brings it back with the next version.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/frame/db_state.h"
#include "db/json/record.h"

namespace kr::db {

struct PriceListItem {
  std::string product_id;
  double price = 0;
  bool operator==(const PriceListItem&) const = default;
};

struct PriceList {
  std::string id;
  std::string name;
  std::int64_t priority = 0;
  std::optional<std::string> effective_from;  // "%Y-%m-%d"
  std::optional<std::string> effective_to;
  bool active = true;
  std::vector<PriceListItem> items;
  std::vector<std::string> customer_ids;
  bool operator==(const PriceList&) const = default;
};

// Lists not archived, highest priority first then by name, with their items
// (by product id) and customers (by id). Inactive or out-of-date lists are
// listed too: choosing one is the reader's business.
std::vector<PriceList> load_price_lists(DbState& db);

// Normalises and checks, writes in one transaction, records
// pricing/price-list-saved after the commit (a failure only logged). Returns
// the list as stored (customers sorted, each once; a blank id replaced by a
// new "price-list-…" id). Refusals, in this order: kTooManyPriceListLines
// past 100,000 items, "Le nom du tarif est obligatoire", "Les dates du tarif
// doivent être valides", "La date de fin doit suivre la date de début", "Un
// article du tarif contient un prix invalide", "Un article apparaît deux
// fois dans le tarif"; then inside the transaction "Un client assigné est
// introuvable" and the database's texts
// (an unknown product fails on its foreign key). A new list (blank id) sent
// again under the same request id (db/requests) writes nothing and answers
// the list it made, as stored now ("Tarif introuvable" once archived).
//
// Who the list comes from. A user's save is checked as above. A phone's copy
// of its shop's tariffs is the PC's list as the PC holds it: a name, dates
// (in their written form when they have one) and prices stored before their
// checks, and customers the shop has since moved to the suppliers' side, are
// taken as they stand; ids, finite prices of 0 or more (the table's own
// rule) and each article once are still checked. Refusing them kept the
// phone on the list's older version for good.
enum class PriceListSource { User, ShopCopy };
PriceList store_price_list(DbState& db, PriceList list, PriceListSource source = PriceListSource::User,
                           const std::optional<std::string>& request_id = std::nullopt);

// Sets active false and the archiving time; an unknown id changes nothing.
// Records pricing/price-list-archived after the update.
void archive_price_list_row(DbState& db, const std::string& id);

}  // namespace kr::db

template <>
struct kr::json::Schema<kr::db::PriceListItem> {
  using R = kr::db::PriceListItem;
  static constexpr std::string_view name = "PriceListItem";
  static constexpr std::array fields = {
      field<&R::product_id>("productId"),
      field<&R::price>("price"),
  };
};

template <>
struct kr::json::Schema<kr::db::PriceList> {
  using R = kr::db::PriceList;
  static constexpr std::string_view name = "PriceList";
  static constexpr std::array fields = {
      field<&R::id>("id"),
      field<&R::name>("name"),
      field<&R::priority>("priority", {.absent = Absent::Keep}),
      field<&R::effective_from>("effectiveFrom"),
      field<&R::effective_to>("effectiveTo"),
      field<&R::active>("active", {.absent = Absent::Keep}),
      field<&R::items>("items", {.absent = Absent::Keep}),
      field<&R::customer_ids>("customerIds", {.absent = Absent::Keep}),
  };
};
