#pragma once
// Answering the windows' (and the browser bridge's) requests for front-end
// files from the table built into the program. Nothing is read from disk.
#include <optional>
#include <string>
#include <string_view>

#include "app/assets/front_end_files.h"

namespace kr::app::assets {

struct Asset {
  std::string bytes;
  std::string mime;
};

// Finds the file for a request path, with the fallbacks that let the front
// end's own routes ("/login", "/m/pair") reach the entry document:
//   1. drop one trailing "/", percent-decode (ill-formed UTF-8 becomes U+FFFD);
//   2. "" wants "index.html", anything else the path without its leading "/";
//   3. try "/" + wanted, then wanted + ".html", wanted + "/index.html", and
//      finally "index.html"; a file that does not decompress counts as absent;
//   4. HTML files are passed through lossy UTF-8; the media type comes from
//      media_type() on the request path and the bytes.
// Decompresses afresh on every call. Throws kr::Error("asset not found: " +
// request_path) when nothing matches.
Asset lookup_in(const FrontEndFiles& files, std::string_view request_path);

// lookup_in() on the table linked into this program.
Asset lookup(std::string_view request_path);

// The content security policy sent with every served file: only the page's
// own origin may provide scripts, styles, fonts, images and connections;
// every remote origin is refused, and no plug-in, frame or base rewrite is
// allowed. Inline styles stay allowed (the entry document's body carries one);
// inline and evaluated scripts do not.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data: blob:; font-src 'self' data:; connect-src 'self'; "
    "media-src 'self' data: blob:; worker-src 'self' blob:; object-src 'none'; "
    "frame-src 'none'; frame-ancestors 'none'; base-uri 'none'; form-action 'self'";

// The window's policy: kContentSecurityPolicy, with connections also to the
// program's own LAN server (`lan_origin`, "http://127.0.0.1:8080", and its
// WebSocket form), whose origin differs from the window's. A phone reaches
// whichever PC it is linked to, so its window may connect to any http(s)
// and ws(s) address.
std::string window_content_security_policy(const std::optional<std::string>& lan_origin, bool phone);

}  // namespace kr::app::assets
