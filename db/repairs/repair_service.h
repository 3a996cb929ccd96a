#pragma once
// The article a repair is sold under at the till: a service with the repair
// plan. The shop's first repair handed to the till makes it; the caller has
// checked the session and the "canManageRepairs" right, and nothing else is
// asked of that person for this one article.
#include "db/catalog/product_record.h"
#include "db/catalog/product_write.h"
#include "db/frame/db_state.h"

namespace kr::repairs {

inline constexpr const char* kRepairServiceName = "Réparation";

struct RepairService {
  db::Product product;
  bool created = false;  // made by this call
};

// The shop's repair service: an active service article whose plan (the
// setting "service-plans-v1") is "repair", the one named "Réparation" first.
// With none, one is made in the same transaction, as a new article
// "Réparation" (a service of no code, price, cost or VAT) whose plan entry
// is added beside the stored ones, `actor` recorded as its author. Under the
// catalogue's save key, so two tills making it at once make one.
RepairService repair_service_ensure(db::DbState& db, const db::ProductActor& actor);

}  // namespace kr::repairs
