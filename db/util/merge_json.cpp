/*
 * Merges in place by recursion: one call handles one level of nesting.
 */
#include "db/util/merge_json.h"

namespace kr {

void merge_json_objects(nlohmann::json& target, const nlohmann::json& overlay) {
  if (!target.is_object() || !overlay.is_object()) return;
  for (const auto& [key, value] : overlay.items()) {
    auto it = target.find(key);
    if (it != target.end() && it->is_object() && value.is_object()) {
      // it points into target, so the nested merge changes target directly.
      merge_json_objects(*it, value);
    } else {
      target[key] = value;
    }
  }
}

}  // namespace kr
