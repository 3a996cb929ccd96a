/*
 * Wraps the Brotli library's one-shot encoder and its streaming decoder behind plain strings.
 * Compression fails by throwing, decompression by returning nothing.
 */
#include "app/assets/brotli.h"

#include <brotli/decode.h>
#include <brotli/encode.h>

#include <memory>
#include <stdexcept>

namespace kr::app::assets {

std::string brotli_compress(std::string_view bytes) {
  std::string out(BrotliEncoderMaxCompressedSize(bytes.size()), '\0');
  if (out.empty()) out.resize(16);  // the bound is 0 only on overflow of a huge input
  // The encoder reads out_size as the room available and overwrites it with the length produced,
  // which the resize below trims to.
  std::size_t out_size = out.size();
  const bool ok = BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                                        reinterpret_cast<const uint8_t*>(bytes.data()), &out_size,
                                        reinterpret_cast<uint8_t*>(out.data()));
  if (!ok) throw std::runtime_error("brotli compression failed");
  out.resize(out_size);
  return out;
}

std::optional<std::string> brotli_decompress(std::string_view stored, std::size_t size_hint) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!state) return std::nullopt;

  std::string out;
  // The buffer must never start empty, because it grows by doubling. Without a hint, 100 stored
  // bytes start with 464 bytes of room.
  out.resize(size_hint > 0 ? size_hint : stored.size() * 4 + 64);
  std::size_t available_in = stored.size();
  const uint8_t* next_in = reinterpret_cast<const uint8_t*>(stored.data());
  std::size_t written = 0;
  for (;;) {
    std::size_t available_out = out.size() - written;
    // Worked out afresh on each round, since growing the string can move its storage and leave an
    // older pointer dangling.
    uint8_t* next_out = reinterpret_cast<uint8_t*>(out.data()) + written;
    const BrotliDecoderResult result =
        BrotliDecoderDecompressStream(state.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    // The decoder lowers available_out by what it wrote, so this is the total over all rounds.
    written = out.size() - available_out;
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        if (available_in != 0) return std::nullopt;  // bytes after the end of the stream
        out.resize(written);
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        out.resize(out.size() * 2);
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:  // truncated
      case BROTLI_DECODER_RESULT_ERROR:
        return std::nullopt;
    }
  }
}

}  // namespace kr::app::assets
