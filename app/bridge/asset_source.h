#pragma once
// Where the bridge finds the front end's files: a lookup by request path
// that returns the file's bytes and media type, or throws kr::Error
// ("asset not found: /x") when there is none. The program wires it to the
// embedded file table.
#include <functional>
#include <string>
#include <string_view>

namespace kr::app::bridge {

struct ServedAsset {
  std::string bytes;
  std::string mime;
};

using AssetSource = std::function<ServedAsset(std::string_view request_path)>;

}  // namespace kr::app::bridge
