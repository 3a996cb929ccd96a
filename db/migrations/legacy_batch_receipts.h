#pragma once
// One-time step "legacy-batch-receipts-v1": stock batches that older
// versions created without a purchase receipt get one ('legacy-batch-' + the
// batch id, note 'Import historique'), with its purchase line and the batch
// link, so that every purchased batch traces to a receipt. Batches that never
// were purchases (stock adjustments, stocktake surpluses, assembly builds and
// breaks) are left alone, and so are batches of a day that is closed or
// closing, which the day guard would refuse. Runs inside the schema
// transaction of the opening and records its id there.
#include "db/frame/connection.h"

namespace kr::db {

void legacy_batch_receipts_migration(Connection& c);

}  // namespace kr::db
