/*
 * Normalizes in two passes: white space is collapsed first, then the result is lower-cased as one
 * text, because rules such as the Greek final sigma depend on neighbouring letters.
 */
#include "db/util/normalize_name.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/stringpiece.h>

#include "db/util/utf8.h"

namespace kr {

namespace {

std::string collapse_white_space(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool pending_blank = false;
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Char c = decode_utf8(text, i);
    if (c.valid && is_unicode_white_space(c.code)) {
      // Only notes the gap: a leading one is dropped because out is still empty, a trailing one
      // because no character follows to write it. "  Red \t Tea " gives "Red Tea".
      pending_blank = !out.empty();
    } else {
      if (pending_blank) out.push_back(' ');
      pending_blank = false;
      out.append(text.substr(i, c.length));
    }
    i += c.length;
  }
  return out;
}

}  // namespace

std::string normalize_name(std::string_view text) {
  const std::string words = collapse_white_space(text);
  std::string lower;
  lower.reserve(words.size());
  icu::StringByteSink<std::string> sink(&lower);
  UErrorCode status = U_ZERO_ERROR;
  // The root locale: the language-neutral Unicode mappings.
  icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(words.data(), static_cast<int32_t>(words.size())), sink, nullptr,
                            status);
  if (U_FAILURE(status)) return words;  // only on allocation failure; the words are still usable
  return lower;
}

}  // namespace kr
