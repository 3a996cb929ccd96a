#include "db/repairs/repair_service.h"

#include <nlohmann/json.hpp>

#include "db/catalog/product_codes.h"
#include "db/catalog/product_listing.h"
#include "db/error.h"
#include "db/json/write.h"
#include "db/settings/app_settings.h"
#include "db/util/ids.h"
#include "db/util/json_text.h"
#include "db/util/utf8.h"

namespace kr::repairs {
namespace {

constexpr const char* kPlansKey = "service-plans-v1";

// The stored plans, an unreadable or non-object value counting as none.
nlohmann::json plans_of(const std::optional<std::string>& text) {
  if (!text) return nlohmann::json::object();
  nlohmann::json j = parse_json_or_discarded(*text);
  return j.is_object() ? j : nlohmann::json::object();
}

nlohmann::json stored_plans(db::Connection& c) {
  return plans_of(c.optional(c.render("SELECT value_json FROM app_settings WHERE key = {p1}"),
                             {std::string(kPlansKey)}, [](const db::Row& r) { return r.text(0); }));
}

bool is_repair_plan(const nlohmann::json& plans, const std::string& id) {
  auto it = plans.find(id);
  if (it == plans.end() || !it->is_object()) return false;
  auto kind = it->find("kind");
  return kind != it->end() && kind->is_string() && kind->get<std::string>() == "repair";
}

// The article as the till has always made it.
db::Product new_repair_service() {
  db::Product p;
  p.id = new_id("prod");
  p.product_type = "service";
  p.name = kRepairServiceName;
  p.unit = "pcs";
  p.scale_enabled = false;
  p.tare_weight = 0;
  p.label_format = "standard";
  p.shelf = "";
  p.status = "active";
  p.note = "";
  p.sku = "";
  p.pack_variants = std::vector<db::PackVariant>{};
  p.tags = std::vector<std::string>{};
  return p;
}

}  // namespace

RepairService repair_service_ensure(db::DbState& db, const db::ProductActor& actor) {
  RepairService out;
  db.transact([&](db::Connection& c) {
    out = RepairService{};
    // The key every article save takes: a second till making the service
    // waits here, then finds the first one's.
    db::lock_product_codes(c);
    nlohmann::json plans = stored_plans(c);
    std::optional<std::string> named, first;
    c.each(c.render("SELECT id, name FROM products WHERE product_type = 'service' AND is_active = {p1} "
                    "ORDER BY name, id"),
           {true}, [&](const db::Row& r) {
             const std::string id = r.text(0);
             if (!is_repair_plan(plans, id)) return;
             if (!first) first = id;
             if (!named && trim_unicode_white_space(r.text(1)) == kRepairServiceName) named = id;
           });
    if (const auto id = named ? named : first) {
      auto stored = db::stored_product(c, *id);
      if (!stored) fail("Le service « Réparation » est introuvable");
      out.product = std::move(*stored);
      return;
    }
    db::Product p = new_repair_service();
    db::save_product_in(c, p, actor);
    // The repair's plan goes beside the plans stored now, read under their
    // lock: the ones read above may predate another till's save of an
    // article's plan, which a write of them would take away.
    const std::string now = now_timestamp_text();
    plans = plans_of(db::app_setting_read_to_write(c, kPlansKey, now));
    plans[p.id] = nlohmann::json{{"kind", "repair"}};
    db::settings_put(c, kPlansKey, kr::json::json_value_text(plans), now);
    auto stored = db::stored_product(c, p.id);
    out.product = stored ? std::move(*stored) : std::move(p);
    out.created = true;
  });
  if (out.created) db::record_product_saved(db, out.product, actor);
  return out;
}

}  // namespace kr::repairs
