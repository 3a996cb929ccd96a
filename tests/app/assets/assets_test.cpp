// Serving front-end files from a table: the fallbacks that let the front
// end's routes reach the entry document, percent-decoding, media types and
// the error when nothing matches. Runs on a small fixture table.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/assets/assets.h"
#include "app/assets/brotli.h"
#include "app/assets/media_type.h"
#include "app/assets/request_path.h"
#include "db/error.h"

namespace kr::app::assets {
namespace {

// Most fallbacks end on this document, so its bytes tell the tests that a path was answered by the
// entry document and not by a file of its own.
const std::string kIndex = "<!DOCTYPE html>\n<html lang=\"fr\"><body><div id=\"root\"></div></body></html>";
// The explicit length keeps the zero bytes, at which a plain literal would be cut: four of "RIFF",
// four of size and eight of "WEBPVP8 ".
const std::string kWebp = std::string("RIFF\x24\x00\x00\x00WEBPVP8 ", 16) + "pixels";
const std::string kWoff2 = std::string("wOF2\x00\x01\x00\x00", 8) + std::string(64, '\x7f');

// A table built the way the build step builds it, plus one entry whose
// stored bytes are not brotli.
class Fixture {
 public:
  // The order of steps matters: stored_ is filled and sorted before entries_ is built from it, and
  // the table is set last, so the entries follow the sorted keys. Strings compare by byte, which
  // puts a key with "\xC3" after one with an ASCII letter in that place.
  Fixture(std::vector<std::pair<std::string, std::string>> files, bool with_corrupt = true) {
    for (auto& [key, bytes] : files) {
      stored_.push_back({key, brotli_compress(bytes), bytes.size()});
    }
    // 18 is the length of this very text, so the entry fails because its bytes are not a brotli
    // stream.
    if (with_corrupt) stored_.push_back({"/corrupt.js", "this is not brotli", 18});
    std::sort(stored_.begin(), stored_.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
    for (const auto& s : stored_) entries_.push_back({s.key, s.compressed, s.size});
    table_.files = entries_;
  }
  const FrontEndFiles& table() const { return table_; }

 private:
  struct Stored {
    std::string key, compressed;
    std::size_t size;
  };
  std::vector<Stored> stored_;
  std::vector<EmbeddedFile> entries_;
  FrontEndFiles table_;
};

const Fixture& shop_fixture() {
  // Built and compressed on the first call, then shared unchanged by later callers.
  static const Fixture f({
      {"/index.html", kIndex},
      {"/about.html", "<html><body>about</body></html>"},
      {"/docs/index.html", "<!doctype html><p>docs</p>"},
      {"/assets/app-Ab12_-xy.js", "export const a = 1;\n"},
      {"/assets/app-Ab12_-xy.css", "body{margin:0}"},
      {"/favicon.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>"},
      {"/odd.svg", "\x89PNG\r\n\x1a\nnot really"},
      {"/tutorial/fr/cash-in.webp", kWebp},
      {"/assets/plex-400.woff2", kWoff2},
      {"/manifest.webmanifest", "{\"name\":\"VE Vevozi\"}"},
      {"/with space.txt", "plain words"},
      {"/caf\xC3\xA9.json", "{}"},
      {"/bad\xEF\xBF\xBD.txt", "replacement in the key"},
      {"/broken.html", "<html>caf\xC3(</html>"},
  });
  return f;
}

// The bytes are a std::string so that contents with zero bytes, such as kWebp, are compared whole.
struct Case {
  const char* request;
  std::string bytes;
  const char* mime;
};

// Each row checks bytes and type together, since a fallback can give the right type with the wrong
// document. The manifest shows the difference: it is served with its own bytes, yet as
// "text/html", because its extension is not a known one.
TEST(AssetLookup, AnswersEveryPathFromTheTableOrItsFallbacks) {
  // Two rows depend on replacement. "/bad%FF.txt" decodes to the lone byte FF, which becomes EF BF
  // BD and so matches the fixture's key. In "/broken.html" the C3 before "(" is replaced in the
  // content, so the answer is two bytes longer than the stored file.
  const std::vector<Case> cases = {
      // The entry document under its three names.
      {"/", kIndex, "text/html"},
      {"", kIndex, "text/html"},
      {"/index.html", kIndex, "text/html"},
      // Routes of the front end and missing scripts get the entry document.
      {"/m/pair", kIndex, "text/html"},
      {"/management/products", kIndex, "text/html"},
      {"/assets/Missing-00000000.js", kIndex, "text/html"},
      // Keys are case-sensitive: only the last fallback reaches index.html.
      {"/INDEX.HTML", kIndex, "text/html"},
      // ".html" and "/index.html" fallbacks, with and without a trailing "/".
      {"/about", "<html><body>about</body></html>", "text/html"},
      {"/about/", "<html><body>about</body></html>", "text/html"},
      {"/docs", "<!doctype html><p>docs</p>", "text/html"},
      {"/docs/", "<!doctype html><p>docs</p>", "text/html"},
      // Types by extension when the content has no signature.
      {"/assets/app-Ab12_-xy.js", "export const a = 1;\n", "text/javascript"},
      {"/assets/app-Ab12_-xy.css", "body{margin:0}", "text/css"},
      {"/manifest.webmanifest", "{\"name\":\"VE Vevozi\"}", "text/html"},
      // ".svg" is never sniffed, even when its bytes look like a PNG.
      {"/favicon.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>", "image/svg+xml"},
      {"/odd.svg", "\x89PNG\r\n\x1a\nnot really", "image/svg+xml"},
      // Types by content.
      {"/tutorial/fr/cash-in.webp", kWebp, "image/webp"},
      {"/assets/plex-400.woff2", kWoff2, "font/woff2"},
      // Percent-decoding, with ill-formed UTF-8 replaced.
      {"/with%20space.txt", "plain words", "text/plain"},
      {"/caf%C3%A9.json", "{}", "application/json"},
      {"/caf%c3%a9.json", "{}", "application/json"},
      {"/bad%FF.txt", "replacement in the key", "text/plain"},
      // Stored bytes that do not decompress count as absent.
      {"/corrupt.js", kIndex, "text/html"},
      // HTML goes through lossy UTF-8.
      {"/broken.html", "<html>caf\xEF\xBF\xBD(</html>", "text/html"},
  };
  for (const Case& c : cases) {
    // A failed EXPECT does not stop the loop, so the trace names the request it belongs to.
    SCOPED_TRACE(c.request);
    const Asset asset = lookup_in(shop_fixture().table(), c.request);
    EXPECT_EQ(asset.bytes, c.bytes);
    EXPECT_EQ(asset.mime, c.mime);
  }
}

TEST(AssetLookup, WithoutAnEntryDocumentAMissingPathIsAnError) {
  // The fixture adds "/corrupt.js" by default, so this table holds an entry that exists but cannot
  // be read; the loop expects it to fail just like a path that is absent.
  const Fixture no_index({{std::string("/assets/app.js"), std::string("1;")}});
  for (const char* path : {"/x", "/", "/corrupt.js"}) {
    try {
      lookup_in(no_index.table(), path);
      // Reached only when the lookup returned instead of throwing.
      ADD_FAILURE() << "no error for " << path;
    } catch (const Error& e) {
      // The message quotes the path as requested, not the last fallback tried: "/" stays "/".
      EXPECT_EQ(e.text(), std::string("asset not found: ") + path);
    }
  }
  // A missing entry document does not keep the table's own files from being served.
  EXPECT_EQ(lookup_in(no_index.table(), "/assets/app.js").bytes, "1;");
}

TEST(AssetLookup, ReadFileRejectsAnEntryWhoseSizeDisagreesWithItsData) {
  const std::string compressed = brotli_compress("abc");
  // "abc" is three bytes but the entry claims four. The stream itself is sound, so only the size
  // check can refuse it, and the answer is the same nullopt as for the absent "/b.txt".
  const EmbeddedFile files[] = {{"/a.txt", compressed, 4}};
  FrontEndFiles table;
  table.files = files;
  EXPECT_EQ(read_file(table, "/a.txt"), std::nullopt);
  EXPECT_EQ(read_file(table, "/b.txt"), std::nullopt);
}

TEST(Brotli, RoundTripsAndRefusesDamagedStreams) {
  std::string big;
  // Gives "0", "919", "838", "757" and so on. The numbers repeat every 1000 steps, making 144500
  // characters that compress well, and the largest product still fits an int.
  for (int i = 0; i < 50000; ++i) big += std::to_string(i * 7919 % 1000);
  // Covers the empty input, a single byte, a long text and a string whose first byte is zero, kept
  // by its explicit length.
  for (const std::string& input : {std::string(), std::string("x"), big, std::string("\0\1\2", 3)}) {
    const std::string c = brotli_compress(input);
    EXPECT_EQ(brotli_decompress(c, input.size()), input);
    EXPECT_EQ(brotli_decompress(c), input);  // no size hint: the buffer grows
  }
  // The damaged streams are read without a size hint, so it is the stream that is refused and not
  // a length that disagrees. Bytes after a complete stream are refused too, not ignored.
  const std::string c = brotli_compress(big);
  EXPECT_EQ(brotli_decompress(c.substr(0, c.size() / 2)), std::nullopt);  // truncated
  EXPECT_EQ(brotli_decompress(c + "trailing"), std::nullopt);
  EXPECT_EQ(brotli_decompress("\xff\xff\xff\xff"), std::nullopt);
}

TEST(RequestPath, DecodesPercentEscapesAndReplacesIllFormedUtf8) {
  // Decoding is a single pass. In "%%41" the first "%" is not followed by two hex digits and
  // stays, then "%41" gives "A"; the resulting "%A" is not read again. UTF-8 is judged after
  // decoding, so "%C3%A9" forms one character while "%C3" alone is replaced.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/a%20b", "/a b"},
      {"%41%4a%4A", "AJJ"},
      {"/plus+stays", "/plus+stays"},
      {"%", "%"},
      {"%2", "%2"},
      {"%G1", "%G1"},
      {"%%41", "%A"},
      {"%2F", "/"},
      {"%FF", "\xEF\xBF\xBD"},
      {"%C3%A9", "\xC3\xA9"},
      {"%C3", "\xEF\xBF\xBD"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(percent_decode_lossy(in), out) << in;
}

TEST(RequestPath, LossyUtf8ReplacesEachMaximalIllFormedPart) {
  const std::string r = "\xEF\xBF\xBD";
  // The number of replacements depends on how far a sequence could still be valid. E2 82 is a
  // proper start of a character and counts once; ED cannot be followed by A0, so ED, A0 and 80 are
  // replaced one by one. The literal "a\xFF" "b" is split because "b" would otherwise be read as
  // another hex digit of the escape.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain", "plain"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},   // a 4-byte character
      {"a\xFF" "b", "a" + r + "b"},               // a byte that never starts a character
      {"\xE2\x82", r},                            // truncated 3-byte character: one replacement
      {"\xE2\x82z", r + "z"},
      {"\xC0\xAF", r + r},                        // overlong form
      {"\xED\xA0\x80", r + r + r},                // surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},        // above U+10FFFF
      {"\x80", r},                                // stray continuation byte
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(utf8_lossy(in), out);
}

TEST(MediaType, RecognisesContentSignatures) {
  // Signatures holding zero bytes are given with their length. The HTML rows show that a byte
  // order mark and white space before the tag are skipped and that letter case is ignored.
  const std::vector<std::pair<std::string, const char*>> cases = {
      {kWebp, "image/webp"},
      {std::string("\x00\x00\x01\x00\x01\x00", 6), "image/vnd.microsoft.icon"},
      {"\x89PNG\r\n\x1a\n....", "image/png"},
      {"wOFF....", "font/woff"},
      {kWoff2, "font/woff2"},
      {std::string("\x00\x01\x00\x00\x00\x10", 6), "font/ttf"},
      {"\xEF\xBB\xBF  \n<!DOCTYPE HTML>", "text/html"},
      {"<html lang=fr>", "text/html"},
      {"<body>", "text/html"},
  };
  for (const auto& [bytes, type] : cases) EXPECT_EQ(sniff_media_type(bytes), type);
  // Near misses: "<header>" starts like "<head", and the last one is a RIFF container of another
  // kind than WebP. Its size bytes are non-zero because a zero would end the literal early.
  for (const std::string bytes : {"", "<header>", "export default 1", "{\"a\":1}", "RIFF\x01\x02\x03\x04WAVE"}) {
    EXPECT_EQ(sniff_media_type(bytes), std::nullopt) << bytes;
  }
}

TEST(MediaType, FallsBackOnTheLastExtensionOfTheFileName) {
  // Only what follows the last dot of the last path segment counts: "/a.min.js" is a script, while
  // "/a.js.map" and "/dir.js/file" are not. Matching is case-sensitive, and an unknown or absent
  // extension gives "text/html". That includes ".webp", which is recognised by its content
  // instead.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"/a.css", "text/css"},       {"/a.less", "text/css"},         {"/a.sass", "text/css"},
      {"/a.styl", "text/css"},      {"/a.csv", "text/csv"},          {"/a.html", "text/html"},
      {"/a.ico", "image/vnd.microsoft.icon"}, {"/a.js", "text/javascript"}, {"/a.mjs", "text/javascript"},
      {"/a.json", "application/json"}, {"/a.jsonld", "application/ld+json"}, {"/a.mp4", "video/mp4"},
      {"/a.rtf", "application/rtf"}, {"/a.svg", "image/svg+xml"},   {"/a.txt", "text/plain"},
      {"/a.bin", "application/octet-stream"}, {"/a.min.js", "text/javascript"}, {"/a.js.map", "text/html"},
      {"/a.webp", "text/html"},     {"/noext", "text/html"},         {"/dir.js/file", "text/html"},
      {"/a.JS", "text/html"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(media_type_for_extension(path), type) << path;
}

TEST(MediaType, PlainTextGuessesGiveWayToTheExtension) {
  // "body{}" has no signature, so the extension decides. For ".svg" the extension decides even
  // against content that would be recognised as HTML.
  EXPECT_EQ(media_type("/x.css", "body{}"), "text/css");
  EXPECT_EQ(media_type("/x.js", "<html>"), "text/html");  // content wins when it has a signature
  EXPECT_EQ(media_type("/x.svg", "<html>"), "image/svg+xml");
}

}  // namespace
}  // namespace kr::app::assets
