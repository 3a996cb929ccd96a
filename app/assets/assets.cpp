/*
 * Turns a request path into the bytes and media type of one embedded front-end file, and builds
 * the content security policy for a window. A lookup decodes the path, tries four keys in turn
 * through read_file(), and repairs and types the first file that can be read.
 */
#include "app/assets/assets.h"

#include <array>

#include "app/assets/media_type.h"
#include "app/assets/request_path.h"
#include "db/error.h"

namespace kr::app::assets {

Asset lookup_in(const FrontEndFiles& files, std::string_view request_path) {
  std::string_view trimmed = request_path;
  if (trimmed.ends_with('/')) trimmed.remove_suffix(1);
  const std::string path = percent_decode_lossy(trimmed);

  std::string wanted = path.empty() ? std::string("index.html") : path;
  if (!path.empty() && wanted.front() == '/') wanted.erase(0, 1);

  // The order decides ties, as the first readable key wins: "/m/pair/" tries "/m/pair",
  // "/m/pair.html", "/m/pair/index.html", then the entry document.
  const std::array<std::string, 4> keys = {
      "/" + wanted,
      "/" + wanted + ".html",
      "/" + wanted + "/index.html",
      "/index.html",
  };
  for (const std::string& key : keys) {
    auto bytes = read_file(files, key);
    if (!bytes) continue;
    if (key.ends_with(".html")) *bytes = utf8_lossy(*bytes);
    std::string mime(media_type(path, *bytes));
    return Asset{std::move(*bytes), std::move(mime)};
  }
  throw Error("asset not found: " + std::string(request_path));
}

Asset lookup(std::string_view request_path) { return lookup_in(embedded_front_end(), request_path); }

std::string window_content_security_policy(const std::optional<std::string>& lan_origin, bool phone) {
  std::string extra;
  if (phone) {
    extra = " http: https: ws: wss:";
  } else if (lan_origin) {
    std::string socket = *lan_origin;
    if (socket.starts_with("https://")) socket.replace(0, 5, "wss");
    else if (socket.starts_with("http://")) socket.replace(0, 4, "ws");
    extra = " " + *lan_origin + " " + socket;
  }
  std::string policy(kContentSecurityPolicy);
  constexpr std::string_view kConnect = "connect-src 'self'";
  const auto at = policy.find(kConnect);
  // Inserting right after 'self' keeps the new sources inside connect-src, before its semicolon.
  if (at != std::string::npos) policy.insert(at + kConnect.size(), extra);
  return policy;
}

}  // namespace kr::app::assets
