/*
 * Puts the application's build-time constants together into one AppContext, with the version text
 * parsed into numbers on the way. A malformed version throws, and then no context is returned at
 * all. The parser and the updater's JSON writer depend on nothing but their inputs, so they can be
 * used apart from the context.
 */
#include "app/context/app_context.h"

#include <charconv>
#include <nlohmann/json.hpp>

#include "app/version.h"
#include "db/error.h"

// The vendor's update manifest and the public key of its package signatures.
// They are build settings (-DKR_UPDATE_ENDPOINT=..., -DKR_UPDATE_PUBKEY=...);
// the defaults point nowhere and match no signing key anyone holds, so an
// unconfigured build can never accept an update.
#ifndef KR_UPDATE_ENDPOINT
#define KR_UPDATE_ENDPOINT "https://updates.kavrelo.invalid/latest.json"
#endif
#ifndef KR_UPDATE_PUBKEY
#define KR_UPDATE_PUBKEY \
  "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMDU5MzczRUQ1NEZCQkUzQwpS" \
  "V1E4dnZ0VTdYT1RCVDlXby9BVDJUc2IrNS84WUNKUnJiZ3dnd3ppVDl6U20zbDNxaWxSZWRaZgo="
#endif

namespace kr::app::context {
namespace {

// Accepts plain digits only. "0" passes; "01", "", "-1" and "3a" are refused, as is a number too
// large for 64 bits. `whole` serves only to show the full version in the message.
std::uint64_t parse_number(std::string_view part, std::string_view whole) {
  const bool leading_zero = part.size() > 1 && part.front() == '0';
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
  if (part.empty() || leading_zero || ec != std::errc() || end != part.data() + part.size()) {
    throw Error("invalid version: " + std::string(whole));
  }
  return value;
}

}  // namespace

std::string Version::text() const {
  return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

Version parse_version(std::string_view text) {
  const std::size_t a = text.find('.');
  const std::size_t b = a == std::string_view::npos ? a : text.find('.', a + 1);
  if (b == std::string_view::npos) throw Error("invalid version: " + std::string(text));
  return Version{parse_number(text.substr(0, a), text), parse_number(text.substr(a + 1, b - a - 1), text),
                 parse_number(text.substr(b + 1), text)};
}

std::string UpdaterSettings::json() const {
  // Written by hand so the keys keep their documented order.
  return "{\"endpoints\":" + nlohmann::json(endpoints).dump() + ",\"pubkey\":" + nlohmann::json(pubkey).dump() +
         ",\"windows\":{\"installMode\":" + nlohmann::json(install_mode).dump() + "}}";
}

// The pointer leads into `windows`: it is good only while the context lives and that vector is not
// changed.
const WindowConfig* AppContext::main_window() const {
  for (const WindowConfig& w : windows) {
    if (w.label == "main") return &w;
  }
  return nullptr;
}

AppContext generate_context(assets::FrontEndFiles front_end) {
  AppContext ctx;
  ctx.product_name = kProductName;
  // Must come before the package information, which copies ctx.version.
  ctx.version = parse_version(kVersion);
  ctx.identifier = kIdentifier;
  ctx.development_url = kDevelopmentUrl;
  ctx.built_front_end = kBuiltFrontEnd;
  // A default WindowConfig already carries the label "main" that main_window() looks for.
  ctx.windows.push_back(WindowConfig{});
  ctx.icon = make_window_icon();
  ctx.updater = UpdaterSettings{{KR_UPDATE_ENDPOINT}, KR_UPDATE_PUBKEY, "passive"};
  ctx.package = PackageInfo{kProductName, ctx.version, "",
                            "Kavrelo point of sale, a web front end in a GTK and WebKit desktop shell", "kavrelo"};
  ctx.permissions = build_permission_table();
  ctx.front_end = front_end;
  return ctx;
}

}  // namespace kr::app::context
