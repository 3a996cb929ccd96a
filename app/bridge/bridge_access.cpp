/*
 * Decides from raw text where the bridge may listen and who may call it. The configured address
 * goes through parse_bind_address first; AccessPolicy is built only after binding, because its
 * cookie name, hosts and origins carry the real port. Requests are then compared with those lists
 * and the secret, with the parsers below taking the headers and query apart. cookie_value and
 * bearer_token return views into the header given, which must outlive the result.
 */
#include "app/bridge/bridge_access.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>

#include <boost/asio/ip/address.hpp>
#include <fmt/format.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include "db/error.h"

namespace kr::app::bridge {

namespace {

constexpr std::string_view kSecretChars =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._~-";

[[noreturn]] void refuse_address(std::string_view text) {
  throw Error(fmt::format("refusing to serve on {}: the bridge listens on loopback addresses only (127.0.0.1:PORT)",
                          text));
}

}  // namespace

BindAddress parse_bind_address(std::string_view text) {
  // The last colon splits host from port, so "[::1]:8080" gives "[::1]" and "8080".
  auto colon = text.rfind(':');
  if (colon == std::string_view::npos || colon + 1 >= text.size()) refuse_address(text);
  std::string_view host = text.substr(0, colon);
  std::string_view port_text = text.substr(colon + 1);
  unsigned port = 0;
  auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  // The port must be digits to the end: "80a" and "65536" are refused, while "0" passes and asks
  // for any free port. The range check keeps the casts below lossless.
  if (ec != std::errc() || end != port_text.data() + port_text.size() || port > 65535) refuse_address(text);

  // make_address reads numeric addresses only, so this name is mapped by hand.
  if (host == "localhost") return BindAddress{"127.0.0.1", static_cast<std::uint16_t>(port)};
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  boost::system::error_code bad;
  auto addr = boost::asio::ip::make_address(std::string(host), bad);
  if (bad || !addr.is_loopback()) refuse_address(text);
  return BindAddress{addr.to_string(), static_cast<std::uint16_t>(port)};
}

BridgeSecret bridge_secret_from_env() {
  // An empty variable counts as unset and leads to the random secret; a malformed one throws.
  if (const char* v = std::getenv("KR_BRIDGE_SECRET"); v && *v) {
    std::string s(v);
    bool ok = s.size() >= 16 && s.size() <= 256 &&
              s.find_first_not_of(kSecretChars) == std::string::npos;
    if (!ok) throw Error("KR_BRIDGE_SECRET must be 16 to 256 characters among A-Z a-z 0-9 . _ ~ -");
    return BridgeSecret{std::move(s), true};
  }
  unsigned char raw[32];
  if (RAND_bytes(raw, sizeof raw) != 1) throw Error("cannot draw the bridge secret");
  std::string hex;
  hex.reserve(64);
  for (unsigned char b : raw) hex += fmt::format("{:02x}", b);
  return BridgeSecret{std::move(hex), false};
}

AccessPolicy::AccessPolicy(std::string ip, std::uint16_t port, std::string secret)
    : secret_(std::move(secret)), cookie_name_(fmt::format("kr_bridge_{}", port)) {
  // Cookies are shared between ports of one host, so the name carries the port.
  bool v6 = ip.find(':') != std::string::npos;
  // Brackets keep the colons of an IPv6 address apart from the port: ::1 and 8080 give
  // "[::1]:8080".
  canonical_host_ = v6 ? fmt::format("[{}]:{}", ip, port) : fmt::format("{}:{}", ip, port);
  hosts_ = {canonical_host_};
  if (ip == "127.0.0.1" || ip == "::1") hosts_.push_back(fmt::format("localhost:{}", port));
  for (const auto& h : hosts_) origins_.push_back("http://" + h);
}

bool AccessPolicy::own_address(std::string_view host, std::optional<std::string_view> origin) const {
  if (std::find(hosts_.begin(), hosts_.end(), host) == hosts_.end()) return false;
  // Without an origin the host alone decides; a given one must equal a whole entry, scheme and
  // port included.
  if (origin && std::find(origins_.begin(), origins_.end(), *origin) == origins_.end()) return false;
  return true;
}

bool AccessPolicy::secret_matches(std::string_view shown) const {
  // CRYPTO_memcmp takes the same time wherever the first difference lies, so timing does not show
  // how much matched. It needs equal lengths, hence the size test first.
  return shown.size() == secret_.size() && CRYPTO_memcmp(shown.data(), secret_.data(), shown.size()) == 0;
}

std::string AccessPolicy::set_cookie_header() const {
  return fmt::format("{}={}; Path=/; HttpOnly; SameSite=Strict", cookie_name_, secret_);
}

std::string AccessPolicy::address_url() const { return fmt::format("http://{}/", canonical_host_); }
std::string AccessPolicy::open_url() const { return fmt::format("http://{}/?kr_secret={}", canonical_host_, secret_); }

std::optional<std::string_view> cookie_value(std::string_view header, std::string_view name) {
  while (!header.empty()) {
    auto semi = header.find(';');
    std::string_view part = header.substr(0, semi);
    header = semi == std::string_view::npos ? std::string_view() : header.substr(semi + 1);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
    // Only the first "=" splits, so a value may contain others. The first cookie with the name
    // wins.
    auto eq = part.find('=');
    if (eq != std::string_view::npos && part.substr(0, eq) == name) return part.substr(eq + 1);
  }
  return std::nullopt;
}

std::optional<std::string_view> bearer_token(std::string_view authorization) {
  constexpr std::string_view scheme = "Bearer ";
  // "Bearer " with nothing after it is refused here, so a returned token is never empty.
  if (authorization.size() <= scheme.size()) return std::nullopt;
  auto head = authorization.substr(0, scheme.size());
  if (!std::equal(head.begin(), head.end(), scheme.begin(), scheme.end(),
                  [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b)); }))
    return std::nullopt;
  return authorization.substr(scheme.size());
}

std::optional<std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Two characters must follow the "%": "%41" gives "A", while "%4" at the end is malformed.
    if (i + 2 >= text.size()) return std::nullopt;
    unsigned v = 0;
    auto [end, ec] = std::from_chars(text.data() + i + 1, text.data() + i + 3, v, 16);
    if (ec != std::errc() || end != text.data() + i + 3) return std::nullopt;
    out += static_cast<char>(v);
    i += 2;
  }
  return out;
}

std::string query_without(std::string_view query, std::string_view name) {
  std::string kept;
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view part = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    // Without an "=", find gives npos and the whole part is compared, so a bare name is dropped
    // too. Taking "b" out of "a=1&b=2&c=3" leaves "a=1&c=3".
    if (part.empty() || part.substr(0, part.find('=')) == name) continue;
    if (!kept.empty()) kept += '&';
    kept += part;
  }
  return kept;
}

}  // namespace kr::app::bridge
