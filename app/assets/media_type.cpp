/*
 * Chooses the media type of a served file. media_type() asks the leading bytes first, through the
 * signature table and an HTML check, and falls back to the extension table. The types returned are
 * views of string literals, so they stay valid for the whole run.
 */
#include "app/assets/media_type.h"

#include <array>
#include <cctype>
#include <utility>

namespace kr::app::assets {
namespace {

bool starts_with_at(std::string_view bytes, std::size_t offset, std::string_view magic) {
  return bytes.size() >= offset + magic.size() && bytes.substr(offset, magic.size()) == magic;
}

// Only the text is lowered, so the prefix must be given in lower case.
bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

bool looks_like_html(std::string_view bytes) {
  // A UTF-8 byte order mark and leading white space may stand before the first tag and are
  // skipped.
  if (starts_with_at(bytes, 0, "\xEF\xBB\xBF")) bytes.remove_prefix(3);
  std::size_t i = 0;
  while (i < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[i]))) ++i;
  bytes.remove_prefix(i);
  for (std::string_view tag : {"<!doctype html", "<html", "<head", "<body"}) {
    if (!starts_with_nocase(bytes, tag)) continue;
    // The tag name must end here ("<header" is not "<head").
    if (bytes.size() == tag.size()) return true;
    const char next = bytes[tag.size()];
    if (next == '>' || std::isspace(static_cast<unsigned char>(next))) return true;
  }
  return false;
}

struct Signature {
  std::size_t offset;
  std::string_view magic;
  std::string_view type;
};

// Takes the length from the literal itself. A plain conversion from a char pointer would stop at
// the first zero byte and leave some signatures empty.
constexpr std::string_view operator""_b(const char* s, std::size_t n) { return {s, n}; }

// The wasm entry is written as two literals because a hex escape takes every hex digit after it,
// and the "a" of "asm" is one.
constexpr std::array kSignatures = {
    Signature{0, "\x89PNG\r\n\x1A\n"_b, "image/png"},
    Signature{0, "\xFF\xD8\xFF"_b, "image/jpeg"},
    Signature{0, "GIF87a"_b, "image/gif"},
    Signature{0, "GIF89a"_b, "image/gif"},
    Signature{0, "\x00\x00\x01\x00"_b, "image/vnd.microsoft.icon"},
    Signature{0, "wOFF"_b, "font/woff"},
    Signature{0, "wOF2"_b, "font/woff2"},
    Signature{0, "\x00\x01\x00\x00\x00"_b, "font/ttf"},
    Signature{0, "OTTO"_b, "font/otf"},
    Signature{0, "%PDF-"_b, "application/pdf"},
    Signature{0, "\x00" "asm"_b, "application/wasm"},
    Signature{0, "PK\x03\x04"_b, "application/zip"},
    Signature{0, "\x1F\x8B"_b, "application/gzip"},
    Signature{4, "ftyp"_b, "video/mp4"},
};

constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kByExtension = {{
    {"css", "text/css"},
    {"less", "text/css"},
    {"sass", "text/css"},
    {"styl", "text/css"},
    {"csv", "text/csv"},
    {"html", "text/html"},
    {"ico", "image/vnd.microsoft.icon"},
    {"js", "text/javascript"},
    {"mjs", "text/javascript"},
    {"json", "application/json"},
    {"jsonld", "application/ld+json"},
    {"mp4", "video/mp4"},
    {"rtf", "application/rtf"},
    {"svg", "image/svg+xml"},
    {"txt", "text/plain"},
    {"bin", "application/octet-stream"},
}};

}  // namespace

// WebP is tested apart because a Signature holds one text at one offset, and "RIFF" alone also
// opens other formats.
std::optional<std::string_view> sniff_media_type(std::string_view bytes) {
  // WebP is a RIFF container: "RIFF", a 4-byte size, then "WEBP".
  if (starts_with_at(bytes, 0, "RIFF") && starts_with_at(bytes, 8, "WEBP")) return "image/webp";
  for (const Signature& s : kSignatures) {
    if (starts_with_at(bytes, s.offset, s.magic)) return s.type;
  }
  if (looks_like_html(bytes)) return "text/html";
  return std::nullopt;
}

std::string_view media_type_for_extension(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  // Cutting at the last slash first keeps a dot in a directory name from counting: "/v1.2/login"
  // has no extension, while "/assets/app.min.js" gives "js".
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return "text/html";
  const std::string_view ext = name.substr(dot + 1);
  for (const auto& [known, type] : kByExtension) {
    // The match is exact and case-sensitive.
    if (ext == known) return type;
  }
  return "text/html";
}

std::string_view media_type(std::string_view request_path, std::string_view bytes) {
  // For a route such as "/login" answered with the entry document, the bytes give the type.
  if (!request_path.ends_with(".svg")) {
    if (const auto sniffed = sniff_media_type(bytes); sniffed && *sniffed != "text/plain") return *sniffed;
  }
  return media_type_for_extension(request_path);
}

}  // namespace kr::app::assets
