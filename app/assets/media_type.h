#pragma once
// Media types of served front-end files: first from the content's leading
// bytes, then from the request path's extension.
#include <optional>
#include <string_view>

namespace kr::app::assets {

// The type recognised from well-known leading bytes (images, fonts, HTML,
// archives...), or nothing. Never answers "text/plain".
std::optional<std::string_view> sniff_media_type(std::string_view bytes);

// The type for the last extension of the path's final segment, with
// "text/html" for any extension not in the table (and for none).
std::string_view media_type_for_extension(std::string_view path);

// The type served for `bytes` answering `request_path`: a path ending in
// ".svg" goes by its extension alone; otherwise the content decides when it
// can, and the extension when it cannot.
std::string_view media_type(std::string_view request_path, std::string_view bytes);

}  // namespace kr::app::assets
