#pragma once
// The supplier catalogue: for each supplier and product, the supplier's
// reference, pack size, minimum order in packs, lead time, unit cost and its
// validity, a target stock, whether this supplier is the product's
// preferred one, and whether the entry is in use. Archiving switches an
// entry off; nothing deletes one.
//
// On PostgreSQL a save first takes the product's catalogue key, so two
// managers making two suppliers preferred for one product queue and leave
// exactly one preferred entry (row locks alone end in two, or a deadlock).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/frame/db_state.h"
#include "db/json/record.h"

namespace kr::purchase_orders {

struct SupplierCatalogInput {
  std::optional<std::string> id;  // none or blank: the pair's row, or a new "sci-" id
  std::string supplier_id;
  std::string product_id;
  std::string supplier_sku;
  double units_per_pack = 0;
  double minimum_order_packs = 0;
  std::int64_t lead_time_days = 0;
  double unit_cost = 0;
  std::optional<std::string> price_valid_until;
  double target_stock = 0;
  bool preferred = false;
  bool active = true;
};

struct SupplierCatalogItem {
  std::string id;
  std::string supplier_id;
  std::string supplier_name;
  std::string product_id;
  std::string product_name;
  std::string supplier_sku;
  double units_per_pack = 1;
  double minimum_order_packs = 1;
  std::int64_t lead_time_days = 0;
  double unit_cost = 0;
  std::optional<std::string> price_valid_until;
  double target_stock = 0;
  bool preferred = false;
  bool active = true;
  std::string updated_at;
};

SupplierCatalogInput read_supplier_catalog_input(const nlohmann::json& value);
std::string write_supplier_catalog_item(const SupplierCatalogItem& item);
std::string write_supplier_catalog_items(const std::vector<SupplierCatalogItem>& items);

// Every entry, archived ones included, by supplier name then product name.
std::vector<SupplierCatalogItem> supplier_catalog_load(db::DbState& db);

// Stores the entry of the input's pair (creating it, or overwriting every
// term of the existing one, whose id stays) and answers it as stored. With
// `preferred`, every other entry of the product loses the mark. Refusals:
// "Le fournisseur et le produit sont obligatoires", "Pack, minimum, délai,
// coût et stock cible doivent être valides", the quantity and amount
// bounds, "Fournisseur ou produit introuvable"; an id naming another pair's
// entry fails on the table's key.
SupplierCatalogItem supplier_catalog_upsert(db::DbState& db, const SupplierCatalogInput& input);

// Archives one entry (not in use, not preferred). Refusal: "Référence
// fournisseur introuvable".
void supplier_catalog_deactivate(db::DbState& db, const std::string& id);

}  // namespace kr::purchase_orders

namespace kr::json {

template <>
struct Schema<purchase_orders::SupplierCatalogInput> {
  using R = purchase_orders::SupplierCatalogInput;
  static constexpr std::string_view name = "SupplierCatalogInput";
  static constexpr FieldOptions kKeep{.absent = Absent::Keep};
  static constexpr std::array fields = {
      field<&R::id>("id"),
      field<&R::supplier_id>("supplierId"),
      field<&R::product_id>("productId"),
      field<&R::supplier_sku>("supplierSku", {.absent = Absent::KeepInObject}),
      field<&R::units_per_pack>("unitsPerPack"),
      field<&R::minimum_order_packs>("minimumOrderPacks"),
      field<&R::lead_time_days>("leadTimeDays"),
      field<&R::unit_cost>("unitCost"),
      field<&R::price_valid_until>("priceValidUntil", {.absent = Absent::KeepInObject}),
      field<&R::target_stock>("targetStock"),
      field<&R::preferred>("preferred", kKeep),
      field<&R::active>("active", kKeep),
  };
};

template <>
struct Schema<purchase_orders::SupplierCatalogItem> {
  using R = purchase_orders::SupplierCatalogItem;
  static constexpr std::string_view name = "SupplierCatalogItem";
  static constexpr std::array fields = {
      field<&R::id>("id"),
      field<&R::supplier_id>("supplierId"),
      field<&R::supplier_name>("supplierName"),
      field<&R::product_id>("productId"),
      field<&R::product_name>("productName"),
      field<&R::supplier_sku>("supplierSku"),
      field<&R::units_per_pack>("unitsPerPack"),
      field<&R::minimum_order_packs>("minimumOrderPacks"),
      field<&R::lead_time_days>("leadTimeDays"),
      field<&R::unit_cost>("unitCost"),
      field<&R::price_valid_until>("priceValidUntil"),
      field<&R::target_stock>("targetStock"),
      field<&R::preferred>("preferred"),
      field<&R::active>("active"),
      field<&R::updated_at>("updatedAt"),
  };
};

}  // namespace kr::json
