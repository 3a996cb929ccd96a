// The word-at-a-time step over a string's plain bytes: whatever byte ends the
// run and wherever it falls in a word, the run ends exactly where a byte by
// byte reading ends it, and the text reader built on it reads what the
// library reads.
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "db/json/plain_run.h"
#include "db/error.h"
#include "db/json/text_reader.h"

namespace kr::json {
namespace {

std::size_t run_end_bytewise(std::string_view text, std::size_t from, bool& high) {
  std::size_t i = from;
  for (; i < text.size(); ++i) {
    const auto u = static_cast<unsigned char>(text[i]);
    if (u == '"' || u == '\\' || u < 0x20) break;
    if (u >= 0x80) high = true;
  }
  return i;
}

// Fillers of ASCII, of two-byte UTF-8 and of bytes just around the limits,
// with each stopping byte put at every place of the first three words.
TEST(PlainRun, EndsWhereAByteByByteReadingEnds) {
  const std::string fillers[] = {std::string(40, 'A'), "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
                                                       "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
                                                       "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9",
                                 std::string(20, ' ') + std::string(20, '\x7f'), std::string(40, '\xa0'),
                                 std::string(40, '#') /* one below the quote */, std::string(40, ']')};
  const char stops[] = {'"', '\\', '\x1f', '\0', '\n', '\x01'};
  for (const std::string& filler : fillers) {
    for (std::size_t from = 0; from < 4; ++from) {
      bool high_ref = false, high = false;
      EXPECT_EQ(plain_run_end(filler, from, high), run_end_bytewise(filler, from, high_ref));
      EXPECT_EQ(high, high_ref);
      for (char stop : stops) {
        for (std::size_t at = from; at < 26; ++at) {
          std::string text = filler;
          text[at] = stop;
          bool want_high = false, got_high = false;
          const std::size_t want = run_end_bytewise(text, from, want_high);
          ASSERT_EQ(plain_run_end(text, from, got_high), want) << "stop " << int(stop) << " at " << at << " from " << from;
          EXPECT_EQ(got_high, want_high) << "stop " << int(stop) << " at " << at;
        }
      }
    }
  }
}

// Long strings with an escape or a bad byte at every place of a word, read by
// the text reader against the library.
TEST(PlainRun, ReadersReadLongStringsAsTheLibraryDoes) {
  const std::string inserts[] = {"\\\"", "\\\\", "\\n", "\\u00e9", "\\ud83d\\ude00", "\xC3\xA9", "\xE2\x82\xAC", "\x1f", "\xC3",
                                 "\xFF"};
  for (const std::string& insert : inserts) {
    for (std::size_t at = 0; at < 20; ++at) {
      const std::string content = std::string(at, 'x') + insert + std::string(33, 'y');
      const std::string text = "\"" + content + "\"";
      const auto want = nlohmann::json::parse(text, nullptr, false);
      std::string got_text;
      bool text_ok = true;
      try {
        TextReader r(text);
        got_text = r.read_string();
        r.end();
      } catch (const kr::Error&) {
        text_ok = false;
      }
      ASSERT_EQ(text_ok, !want.is_discarded()) << text;
      if (text_ok) {
        EXPECT_EQ(got_text, want.get<std::string>()) << text;
      }
    }
  }
}

}  // namespace
}  // namespace kr::json
