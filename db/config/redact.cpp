#include "db/config/redact.h"

#include <cctype>

namespace kr::db {

namespace {

constexpr std::string_view kMask = "***";

bool is_secret_keyword(std::string_view key) {
  std::string k(key);
  for (char& c : k) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return k == "password" || k == "sslpassword";
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decoding, as the client applies it to query keywords.
std::string percent_decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hex_digit(s[i + 1]) >= 0 && hex_digit(s[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_digit(s[i + 1]) << 4 | hex_digit(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// Length of "scheme://" at the start of `text`, or 0 when it has none.
std::size_t url_scheme_length(std::string_view text) {
  const std::size_t sep = text.find("://");
  if (sep == std::string_view::npos || sep == 0 || !std::isalpha(static_cast<unsigned char>(text[0]))) return 0;
  for (std::size_t i = 1; i < sep; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return 0;
  }
  return sep + 3;
}

std::string redact_url(std::string_view text, std::size_t scheme_len) {
  std::string out(text.substr(0, scheme_len));
  std::string_view rest = text.substr(scheme_len);

  // The user part ends at an "@". A well-formed URL has one; a password
  // typed with a raw "@" has more, so the part runs to the last "@" before
  // the path or query that follows the first one.
  if (std::size_t at = rest.find('@'); at != std::string_view::npos) {
    const std::size_t path = rest.find_first_of("/?#", at);
    at = rest.substr(0, path).rfind('@');
    const std::string_view user = rest.substr(0, at);
    const std::size_t colon = user.find(':');
    out.append(colon == std::string_view::npos ? user : user.substr(0, colon));
    if (colon != std::string_view::npos) out.append(":").append(kMask);
    rest.remove_prefix(at);  // from the "@" on
  }

  const std::size_t query = rest.find('?');
  if (query == std::string_view::npos) return out.append(rest);
  out.append(rest.substr(0, query + 1));
  std::string_view params = rest.substr(query + 1);
  bool first = true;
  while (true) {
    const std::size_t amp = params.find('&');
    const std::string_view param = params.substr(0, amp);
    if (!first) out.push_back('&');
    first = false;
    const std::size_t eq = param.find('=');
    if (eq != std::string_view::npos && is_secret_keyword(percent_decode(param.substr(0, eq)))) {
      out.append(param.substr(0, eq + 1)).append(kMask);
    } else {
      out.append(param);
    }
    if (amp == std::string_view::npos) break;
    params.remove_prefix(amp + 1);
  }
  return out;
}

bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// "key = value" pairs separated by white space; a value is either quoted
// ('...', with backslash escapes) or runs to the next white space (backslash
// escapes too).
std::string redact_keyword_text(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  const auto skip_spaces = [&] {
    const std::size_t from = i;
    while (i < text.size() && is_space(text[i])) ++i;
    out.append(text.substr(from, i - from));
  };
  while (true) {
    skip_spaces();
    if (i >= text.size()) return out;
    const std::size_t key_start = i;
    while (i < text.size() && text[i] != '=' && !is_space(text[i])) ++i;
    const std::string_view key = text.substr(key_start, i - key_start);
    std::size_t j = i;
    while (j < text.size() && is_space(text[j])) ++j;
    if (j >= text.size() || text[j] != '=') {
      // Unreadable from here on: whatever follows may be a password.
      return out.append(kMask);
    }
    ++j;
    while (j < text.size() && is_space(text[j])) ++j;
    out.append(text.substr(key_start, j - key_start));
    i = j;
    const std::size_t value_start = i;
    if (i < text.size() && text[i] == '\'') {
      ++i;
      bool closed = false;
      while (i < text.size()) {
        if (text[i] == '\\' && i + 1 < text.size()) {
          i += 2;
        } else if (text[i++] == '\'') {
          closed = true;
          break;
        }
      }
      if (!closed) return out.append(kMask);
    } else {
      while (i < text.size() && !is_space(text[i])) i += (text[i] == '\\' && i + 1 < text.size()) ? 2 : 1;
    }
    const std::string_view value = text.substr(value_start, i - value_start);
    if (is_secret_keyword(key)) {
      out.append(kMask);
    } else if (value.find("://") != std::string_view::npos || value.find('=') != std::string_view::npos) {
      // The client reads a dbname holding a URL or keywords as a connection
      // text of its own, password included.
      const bool quoted = value.size() >= 2 && value.front() == '\'';
      if (quoted) {
        out.append("'").append(redact_connection_text(value.substr(1, value.size() - 2))).append("'");
      } else {
        out.append(redact_connection_text(value));
      }
    } else {
      out.append(value);
    }
  }
}

}  // namespace

std::string redact_connection_text(std::string_view text) {
  std::size_t lead = 0;
  while (lead < text.size() && is_space(text[lead])) ++lead;
  if (const std::size_t scheme = url_scheme_length(text.substr(lead))) {
    return std::string(text.substr(0, lead)) + redact_url(text.substr(lead), scheme);
  }
  if (text.find('=') != std::string_view::npos) return redact_keyword_text(text);
  // Not a URL the client would read, nor keywords: a "://" found further in
  // is still treated the way a URL is, so a user part keeps its mask.
  if (const std::size_t sep = text.find("://"); sep != std::string_view::npos) return redact_url(text, sep + 3);
  return std::string(text);
}

std::string redact_database_url(const DatabaseTarget& target) {
  if (const auto* pg = std::get_if<PostgresTarget>(&target)) return redact_connection_text(pg->url);
  return std::get<SqliteTarget>(target).path.string();
}

}  // namespace kr::db
