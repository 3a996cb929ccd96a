#pragma once
// The table of front-end files built into the program: every file of the
// built front end, brotli-compressed, keyed by its path ("/index.html",
// "/assets/index-1a2b3c4d.js"), plus the script hash list. It is generated
// at build time from web/dist and never changes while the program runs.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kr::app::assets {

struct EmbeddedFile {
  std::string_view path;        // leading "/", forward slashes, compared byte for byte
  std::string_view compressed;  // brotli stream of the file's bytes
  std::size_t size = 0;         // decompressed size
};

struct FrontEndFiles {
  // Sorted by path in byte order, so a lookup is a binary search.
  std::span<const EmbeddedFile> files;
  // One "'sha256-<base64>'" text per script file (".js", ".mjs"), in the
  // order of `files`: the sources a content security policy could list.
  std::span<const std::string_view> script_hashes;
  // Inline scripts per page: none, since the build emits none.
};

// The table linked into this program.
const FrontEndFiles& embedded_front_end();

// The entry stored under `key`, or nullptr.
const EmbeddedFile* find_file(const FrontEndFiles& files, std::string_view key);

// The decompressed bytes under `key`, or nothing when the key is absent or
// its bytes do not decompress.
std::optional<std::string> read_file(const FrontEndFiles& files, std::string_view key);

}  // namespace kr::app::assets
