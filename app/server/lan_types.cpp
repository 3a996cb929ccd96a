#include "app/server/lan_types.h"

#include <boost/beast/core/string.hpp>

namespace kr::app::server {

std::optional<std::string_view> LanRequest::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (boost::beast::iequals(k, name)) return std::string_view(v);
  return std::nullopt;
}

LanResponse json_reply(std::string json_text) { return {200, std::move(json_text), "application/json", {}}; }

LanResponse text_reply(unsigned status, std::string text) {
  return {status, std::move(text), "text/plain; charset=utf-8", {}};
}

LanResponse empty_reply(unsigned status) { return {status, {}, {}, {}}; }

bool visible_ascii(std::string_view v) {
  for (unsigned char c : v)
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
  return true;
}

}  // namespace kr::app::server
