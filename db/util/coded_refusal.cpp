#include "db/util/coded_refusal.h"

#include "db/json/write.h"

namespace kr {

std::string coded_refusal(std::string_view code, const nlohmann::json& details) {
  std::string out = "kr:";
  out.append(code);
  if (details.is_object() && !details.empty()) {
    out.push_back(' ');
    // A detail text that is not UTF-8 is written with U+FFFD in place of the
    // bad bytes rather than failing the refusal it explains.
    kr::json::write_json_value(out, details, kr::json::BadUtf8::Replace);
  }
  return out;
}

}  // namespace kr
