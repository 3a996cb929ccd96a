/*
 * Finds an entry of the embedded table by binary search and decompresses it, with the recorded
 * size as both allocation hint and check.
 */
#include "app/assets/front_end_files.h"

#include <algorithm>

#include "app/assets/brotli.h"

namespace kr::app::assets {

const EmbeddedFile* find_file(const FrontEndFiles& files, std::string_view key) {
  const auto it = std::lower_bound(files.files.begin(), files.files.end(), key,
                                   [](const EmbeddedFile& f, std::string_view k) { return f.path < k; });
  // lower_bound gives the first path not below the key, which may be a later neighbour, so
  // equality is tested too.
  if (it == files.files.end() || it->path != key) return nullptr;
  return &*it;
}

std::optional<std::string> read_file(const FrontEndFiles& files, std::string_view key) {
  const EmbeddedFile* file = find_file(files, key);
  if (file == nullptr) return std::nullopt;
  auto bytes = brotli_decompress(file->compressed, file->size);
  if (bytes && bytes->size() != file->size) return std::nullopt;  // the table and its data disagree
  return bytes;
}

}  // namespace kr::app::assets
