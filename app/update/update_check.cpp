/*
 * Decides whether the server offers a newer release and writes the JSON replies for the check and
 * for download progress. The check validates the address and any configured key before it fetches
 * the manifest, then hands the text to the reader, which compares versions and picks this
 * machine's entry. An empty result means that nothing is offered, while a broken manifest or a
 * failed request throws. The version helpers follow semantic versioning's order, with pre-releases
 * below their release.
 */
#include "app/update/update_check.h"

#include <sys/utsname.h>

#include <charconv>
#include <regex>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/update/minisign.h"
#include "app/update/update_http.h"
#include "app/update/update_settings.h"
#include "app/command/reply.h"
#include "db/error.h"

namespace kr::app::update {
namespace {

// A manifest above 1 MiB makes the fetch fail instead of being cut short.
constexpr std::size_t kManifestCap = 1024 * 1024;

// An empty `pre` marks a full release. Build metadata after "+" is not kept, since it has no part
// in precedence.
struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;
};

bool numeric(const std::string& s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

// Empty parts are kept, so "1..2" gives three parts and the caller can refuse the middle one.
std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    auto at = s.find(sep, start);
    parts.push_back(s.substr(start, at - start));
    if (at == std::string::npos) return parts;
    start = at + 1;
  }
}

SemVer parse_semver(const std::string& text) {
  auto bad = [&] { fail("invalid version \"" + text + "\""); };
  // The "+" part goes first because it may hold a dash itself: "1.2.0-rc.1+b-5" becomes
  // "1.2.0-rc.1", then core "1.2.0" and pre-release "rc.1".
  std::string core = text.substr(0, text.find('+'));
  std::string pre;
  if (auto dash = core.find('-'); dash != std::string::npos) {
    pre = core.substr(dash + 1);
    core = core.substr(0, dash);
    if (pre.empty()) bad();
  }
  auto nums = split(core, '.');
  if (nums.size() != 3) bad();
  SemVer v;
  std::uint64_t* out[3] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    const auto& n = nums[i];
    // Refuses leading zeros such as "1.02.0". As only digits remain, from_chars cannot stop
    // halfway, and its error can only mean a number too large for 64 bits.
    if (!numeric(n) || (n.size() > 1 && n[0] == '0')) bad();
    auto [p, ec] = std::from_chars(n.data(), n.data() + n.size(), *out[i]);
    if (ec != std::errc()) bad();
  }
  if (!pre.empty()) {
    v.pre = split(pre, '.');
    for (const auto& id : v.pre)
      if (id.empty() || id.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-") !=
                            std::string::npos)
        bad();
  }
  return v;
}

// <0, 0, >0 as semantic-version precedence orders them.
int compare(const SemVer& a, const SemVer& b) {
  if (a.major != b.major) return a.major < b.major ? -1 : 1;
  if (a.minor != b.minor) return a.minor < b.minor ? -1 : 1;
  if (a.patch != b.patch) return a.patch < b.patch ? -1 : 1;
  // With equal numbers a full release outranks its pre-releases: 1.0.0 is above 1.0.0-rc.1.
  if (a.pre.empty() || b.pre.empty()) return a.pre.empty() == b.pre.empty() ? 0 : (a.pre.empty() ? 1 : -1);
  for (std::size_t i = 0; i < a.pre.size() && i < b.pre.size(); ++i) {
    const auto &x = a.pre[i], &y = b.pre[i];
    if (x == y) continue;
    bool nx = numeric(x), ny = numeric(y);
    // Digit strings are compared by length first, so "10" ranks above "9" and no length can
    // overflow.
    if (nx && ny) return x.size() != y.size() ? (x.size() < y.size() ? -1 : 1) : (x < y ? -1 : 1);
    // A numeric identifier ranks below one with letters: 1.0.0-1 comes before 1.0.0-alpha.
    if (nx != ny) return nx ? -1 : 1;
    return x < y ? -1 : 1;
  }
  // When all shared identifiers match, the longer list is higher: alpha comes before alpha.1.
  return a.pre.size() == b.pre.size() ? 0 : (a.pre.size() < b.pre.size() ? -1 : 1);
}

// A missing key and a null both give an empty result; a value of another type is an error.
std::optional<std::string> optional_text(const nlohmann::json& m, const char* key) {
  auto it = m.find(key);
  if (it == m.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) fail(std::string("\"") + key + "\" is not a text");
  return it->get<std::string>();
}

const std::regex& rfc3339() {
  static const std::regex re(
      R"(\d{4}-\d{2}-\d{2}[Tt ]\d{2}:\d{2}:\d{2}(\.\d+)?([Zz]|[+-]\d{2}:\d{2}))");
  return re;
}

}  // namespace

std::string update_platform_key() {
  struct utsname u {};
  uname(&u);
  return std::string("linux-") + u.machine;
}

bool version_newer(const std::string& a, const std::string& b) { return compare(parse_semver(a), parse_semver(b)) > 0; }

std::optional<OfferedUpdate> read_update_manifest(const std::string& text, const std::string& current) {
  // With exceptions turned off, broken JSON comes back as a discarded value, which the next line
  // tests.
  nlohmann::json m = nlohmann::json::parse(text, nullptr, false);
  if (m.is_discarded() || !m.is_object()) fail("the update manifest is not a JSON object");
  auto version = optional_text(m, "version");
  if (!version) fail("the update manifest has no \"version\"");
  std::string v = *version;
  bool newer = version_newer(v, current);
  auto notes = optional_text(m, "notes");
  auto date = optional_text(m, "pub_date");
  if (date && !std::regex_match(*date, rfc3339())) fail("invalid \"pub_date\" \"" + *date + "\"");
  auto platforms = m.find("platforms");
  if (platforms == m.end() || !platforms->is_object()) fail("the update manifest has no \"platforms\"");
  // Tested only after the date and "platforms", so faults in those are reported even when the
  // version is not newer.
  if (!newer) return std::nullopt;
  auto entry = platforms->find(update_platform_key());
  // A release without a package for this machine counts as no update, not as an error.
  if (entry == platforms->end()) return std::nullopt;
  if (!entry->is_object()) fail("the platform entry is not an object");
  auto url = optional_text(*entry, "url");
  auto signature = optional_text(*entry, "signature");
  if (!url || !signature) fail("the platform entry needs \"url\" and \"signature\"");
  return OfferedUpdate{v, notes, date, *url, *signature};
}

std::optional<OfferedUpdate> check_for_update(const std::string& current_version) {
  std::string address = update_endpoint_url();
  if (!address.starts_with("https://")) fail(kInsecureEndpoint);
  // The updater cannot be set up with a key it cannot read.
  if (std::string key = update_pubkey(); !key.empty()) parse_minisign_key(key);
  // Failures in this block, a malformed manifest included, get the kUnreachable prefix. The
  // address and key errors above are thrown without it.
  try {
    HttpText reply = http_get_text(address, kManifestCap);
    // Status 204 is the server's answer for "nothing to offer" and has no manifest to read.
    if (reply.status == 204) return std::nullopt;
    if (reply.status < 200 || reply.status > 299)
      fail("the server answered with status " + std::to_string(reply.status));
    return read_update_manifest(reply.body, current_version);
  } catch (const Error& e) {
    fail(kUnreachable + e.text());
  }
}

// All five keys are written each time, with null for what is absent, so a reader need not test for
// missing keys.
std::string write_update_check_result(const UpdateCheckResult& r) {
  nlohmann::ordered_json j;
  j["currentVersion"] = r.current_version;
  j["available"] = r.update.has_value();
  auto opt = [](const std::optional<std::string>& s) { return s ? nlohmann::ordered_json(*s) : nlohmann::ordered_json(); };
  j["version"] = r.update ? nlohmann::ordered_json(r.update->version) : nlohmann::ordered_json();
  j["notes"] = r.update ? opt(r.update->notes) : nlohmann::ordered_json();
  j["date"] = r.update ? opt(r.update->date) : nlohmann::ordered_json();
  return write_json(j);
}

std::string write_update_progress(std::uint64_t downloaded, std::optional<std::uint64_t> total) {
  nlohmann::ordered_json j;
  j["downloaded"] = downloaded;
  j["total"] = total ? nlohmann::ordered_json(*total) : nlohmann::ordered_json();
  return j.dump();
}

}  // namespace kr::app::update
