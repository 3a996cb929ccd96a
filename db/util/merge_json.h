#pragma once
// A deep merge of two JSON objects, used to upgrade stored documents with
// members added by a newer program without losing what the shop changed.
#include <nlohmann/json.hpp>

namespace kr {

// Nothing happens unless both values are objects. Otherwise each member of
// the overlay, in key order, is merged into the target's member of the same
// name when both are objects, and replaces it (or is added) in every other
// case: arrays and scalars are replaced whole. Members the overlay lacks
// stay.
void merge_json_objects(nlohmann::json& target, const nlohmann::json& overlay);

}  // namespace kr
