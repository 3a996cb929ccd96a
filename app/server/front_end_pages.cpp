#include "app/server/front_end_pages.h"

#include "app/assets/assets.h"
#include "app/assets/front_end_files.h"
#include "app/assets/media_type.h"
#include "db/error.h"

namespace kr::app::server {

namespace {

bool page_path(std::string_view path) { return path == "/m" || path.starts_with("/m/"); }

bool file_path(std::string_view path) {
  return path.starts_with("/assets/") || path == "/favicon.svg" || path == "/manifest.webmanifest";
}

LanResponse served(std::string bytes, std::string mime, bool page) {
  LanResponse r;
  r.body = std::move(bytes);
  r.content_type = std::move(mime);
  r.headers.emplace_back("content-security-policy", std::string(assets::kContentSecurityPolicy));
  r.headers.emplace_back("x-content-type-options", "nosniff");
  r.headers.emplace_back("referrer-policy", "no-referrer");
  // The file names of the built assets change with their content; the entry
  // document does not, so it is never kept.
  r.headers.emplace_back("cache-control", page ? "no-store" : "public, max-age=31536000, immutable");
  return r;
}

}  // namespace

std::optional<LanResponse> front_end_page(std::string_view method, std::string_view path) {
  if (method != "GET" && method != "HEAD") return std::nullopt;
  if (page_path(path)) {
    try {
      // Every phone page is the one entry document: the front end's router
      // draws the page the path names.
      assets::Asset entry = assets::lookup("/index.html");
      // Marked as the LAN server's, so the page does not ask here for the
      // local bridge it is not served by.
      if (const auto at = entry.bytes.find("<head>"); at != std::string::npos)
        entry.bytes.insert(at + 6, "<meta name=\"kr-lan-page\" content=\"1\">");
      return served(std::move(entry.bytes), std::move(entry.mime), true);
    } catch (const Error&) {
      return std::nullopt;
    }
  }
  if (file_path(path)) {
    auto bytes = assets::read_file(assets::embedded_front_end(), path);
    if (!bytes) return std::nullopt;
    std::string mime(assets::media_type(path, *bytes));
    return served(std::move(*bytes), std::move(mime), false);
  }
  return std::nullopt;
}

}  // namespace kr::app::server
