#pragma once
// Brotli (RFC 7932) for the embedded front-end files: compressed once at build
// time, decompressed on every request.
#include <optional>
#include <string>
#include <string_view>

namespace kr::app::assets {

// Best compression; used by the build step and by tests that make fixtures.
std::string brotli_compress(std::string_view bytes);

// The decompressed bytes, or nothing when `stored` is not a complete, valid
// brotli stream (truncated, corrupt, or followed by stray bytes).
// `size_hint` only sizes the first allocation.
std::optional<std::string> brotli_decompress(std::string_view stored, std::size_t size_hint = 0);

}  // namespace kr::app::assets
