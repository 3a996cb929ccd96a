#pragma once
// What every catalogue write command does around its operation: the session
// check before, the "inventory-update" notice after success.
#include <optional>
#include <string>

#include "app/command/app_handle.h"
#include "db/catalog/product_write.h"

namespace kr::app {

// Catalogue writes act for a signed-in user who may change products; the
// actor of the journal and the events is that user, whatever the payload
// says. "Authentification requise" without a token, "Modification du
// catalogue refusée" without the permission.
db::ProductActor require_catalogue_writer(App& app, const std::optional<std::string>& token);

// Tells every window the catalogue changed (payload null); a lost notice is
// not the write's failure.
void inventory_update(App& app);

}  // namespace kr::app
